/**
 * Runs that overlap, undo and redo in the middle of a run, kept video jobs run
 * again, and runs whose page is no longer shown: no result the user paid for
 * is lost, and no credit hold outlives its run. The harness checks the credit
 * ledger after every test.
 */
import { describe, expect, it, vi } from 'vitest';
import { hasRunningTask } from '../../../gateway/taskRegistry';
import { useNoticeStore } from '../../../core/noticeStore';
import { ledgerProblems } from '../creditLedger';
import { useCreditsStore } from '../creditsStore';
import { registerMaterialDeposit } from '../seams';
import { edge, node } from '../testFixtures';
import type { NodeData } from '../types';
import { chatPrompts, data, harness, ledgerInput, open, settled, slow, st, useRunHarness } from './runHarness';
import { ceiling } from '../../../../scripts/machine.mjs';

useRunHarness();

const credits = () => useCreditsStore.getState();
const chatRequests = () => harness.fake.requestsOf('chat');
const stashed = (page: string, id: string): NodeData => st().pageData[page]!.nodes.find((n) => n.id === id)!.data;
/** Waits for a condition; generous, as the machine may be busy. */
const until = (check: () => void) => vi.waitFor(check, { timeout: ceiling(10_000) });
const waitForJob = (id: string) => until(() => expect(data(id).jobId).toBeTruthy());

/** Calls `then` once, synchronously, the first time the node's data matches. */
function onceNode(id: string, when: (d: NodeData) => boolean, then: () => void) {
  const unsubscribe = harness.store.subscribe((s) => {
    const n = s.nodes.find((x) => x.id === id);
    if (n && when(n.data)) {
      unsubscribe();
      then();
    }
  });
}

describe('two runs of one node', () => {
  it('a second run takes the node over: the first request is aborted and its hold returned', async () => {
    harness.fake.script('chat', slow(3000, '第一次'), slow(50, '第二次'));
    open([node('a', { prompt: 'p' })]);
    const first = st().simulateNodeGeneration('a');
    await until(() => expect(chatRequests()).toHaveLength(1));
    const second = st().simulateNodeGeneration('a');
    await Promise.all([first, second]);
    await until(() => expect(chatRequests()[0].aborted).toBe(true));
    expect(data('a')).toMatchObject({ status: 'done', result: '第二次' });
    expect(data('a').history!.map((e) => [e.resultRef, e.cost])).toEqual([['第二次', 10]]);
    expect(credits()).toMatchObject({ balance: 20000 - 10, pending: [], records: [{ cost: 10 }] });
  });

  it('a result that arrived before the takeover stays in the history with its cost', async () => {
    harness.fake.script('chat', slow(10, '先到'), slow(10, '后到'));
    open([node('a', { prompt: 'p' })]);
    let second: Promise<void> | undefined;
    // The first answer is in (the run is finishing) when the second run starts.
    onceNode('a', (d) => d.progress === 85, () => {
      second = st().simulateNodeGeneration('a');
    });
    await st().simulateNodeGeneration('a');
    await second;
    expect(data('a').result).toBe('后到');
    expect(data('a').history!.map((e) => [e.resultRef, e.cost])).toEqual([
      ['后到', 10],
      ['先到', 10],
    ]);
    expect(credits().records).toHaveLength(2);
  });

  it('a cascade over a running node aborts that run and runs the node once, after its upstream', async () => {
    harness.fake.script('chat', slow(3000, 'b 旧'), slow(20, 'a 新'), slow(20, 'b 新'));
    open([node('a', { prompt: 'A', status: 'error' }), node('b', { prompt: 'B' })], [edge('a', 'b')]);
    const running = st().simulateNodeGeneration('b');
    await until(() => expect(chatRequests()).toHaveLength(1));
    await st().regenerateNodeCascade('a');
    await running;
    expect(chatRequests().map((r) => r.aborted ?? false)).toEqual([true, false, false]);
    expect(data('b')).toMatchObject({ status: 'done', result: 'b 新' });
    expect(data('b').history!.map((e) => e.resultRef)).toEqual(['b 新']);
    expect(credits().records).toHaveLength(2);
  });

  it.each([false, true])('run-all (force %s) during a cascade waits for it and charges each node once', async (force) => {
    harness.fake.always('chat', slow(150));
    open(
      [node('a', { prompt: 'A', status: 'error' }), node('b', { prompt: 'B' }), node('c', { prompt: 'C', status: 'done', result: 'old' })],
      [edge('a', 'b'), edge('b', 'c')],
    );
    const cascade = st().regenerateNodeCascade('a');
    await until(() => expect(chatRequests()).toHaveLength(1));
    await Promise.all([cascade, st().runAllNodes({ force })]);
    expect(chatPrompts().map((p) => p.at(-1))).toEqual(['A', 'B', 'C']);
    // Each ran after its upstream's new result.
    expect(chatPrompts()[1]).toMatch(/^【上游 a 输出】\n慢答 150/);
    expect(chatPrompts()[2]).toMatch(/^【上游 b 输出】\n慢答 150/);
    expect(credits().records).toHaveLength(3);
    for (const id of 'abc') expect(data(id).status).toBe('done');
  });

  it.each([
    ['b → c, a alone', [edge('b', 'c')], ['B', 'A', 'C']],
    ['a → b → c', [edge('a', 'b'), edge('b', 'c')], ['B', 'A', 'B', 'C']],
  ])('a forced run-all while a plain one runs re-runs what the force asks for (%s)', async (_name, edges, order) => {
    harness.fake.always('chat', slow(200));
    open([node('a', { prompt: 'A', status: 'done', result: 'ra' }), node('b', { prompt: 'B' }), node('c', { prompt: 'C' })], edges);
    const plain = st().runAllNodes();
    await until(() => expect(chatRequests()).toHaveLength(1));
    const forced = st().runAllNodes({ force: true });
    expect(forced).not.toBe(plain);
    // A plain call now joins the forced pass.
    expect(st().runAllNodes()).toBe(forced);
    let requestsWhenPlainEnded = -1;
    void plain.then(() => {
      requestsWhenPlainEnded = chatRequests().length;
    });
    await Promise.all([plain, forced]);
    // The first caller's promise resolves only when the forced pass has ended too.
    expect(requestsWhenPlainEnded).toBe(order.length);
    // The plain pass had b in flight when the force came: that run counts
    // unless something upstream of b got a newer result meanwhile; a, which
    // the plain pass skipped, runs again; c runs once, after b.
    expect(chatPrompts().map((p) => p.at(-1))).toEqual(order);
    expect(chatRequests().every((r) => !r.aborted)).toBe(true);
    for (const id of 'abc') expect(data(id).status).toBe('done');
  });

  it('run-all runs a node left "generating" that no run owns', async () => {
    open([node('a', { prompt: 'A', status: 'generating', progress: 40 })]);
    await st().runAllNodes();
    expect(chatPrompts()).toEqual(['A']);
    expect(data('a').status).toBe('done');
  });

  it('deleting a node whose run is in flight aborts the request and returns the hold', async () => {
    harness.fake.script('chat', slow(3000));
    open([node('a', { prompt: 'p' })]);
    const run = st().simulateNodeGeneration('a');
    await until(() => expect(chatRequests()).toHaveLength(1));
    st().deleteNode('a');
    await run;
    await until(() => expect(chatRequests()[0].aborted).toBe(true));
    expect(credits()).toMatchObject({ balance: 20000, pending: [], records: [] });
  });
});

describe('undo and redo in the middle of a run', () => {
  it('a text run undone while in flight goes on writing to its node: the result lands with its cost', async () => {
    harness.fake.script('chat', slow(300, '新的'));
    open([node('a', { prompt: 'p', result: 'old', status: 'done' })]);
    const run = st().simulateNodeGeneration('a');
    await until(() => expect(chatRequests()).toHaveLength(1));
    st().undo();
    expect(data('a').status).toBe('generating');
    await run;
    expect(data('a')).toMatchObject({ status: 'done', result: '新的' });
    expect(data('a').history!.map((e) => [e.resultRef, e.cost])).toEqual([['新的', 10]]);
  });

  it('a video job stays on its node through undo and redo, stays cancellable, and its result lands', async () => {
    const clip = harness.fake.mediaUrl('clip.mp4');
    harness.fake.nextJob({ steps: [{ status: 'processing' }, { status: 'processing' }, { status: 'succeeded', url: clip }] });
    open([node('v', { kind: 'video', label: '片', prompt: '海' })]);
    const run = st().simulateNodeGeneration('v');
    await waitForJob('v');
    const job = data('v').jobId;
    while (st().past.length > 0) st().undo();
    expect(data('v')).toMatchObject({ status: 'generating', jobId: job, jobTxnId: expect.stringMatching(/^v-/) });
    expect(hasRunningTask('v')).toBe(true);
    st().redo();
    expect(data('v')).toMatchObject({ status: 'generating', jobId: job });
    await run;
    expect(data('v')).toMatchObject({ status: 'done', result: clip });
    expect(data('v').history!.map((e) => [e.resultRef, e.cost])).toEqual([[clip, 1169]]);
  });

  it('a video job undone in flight can still be cancelled from its node, and its hold goes back', async () => {
    harness.fake.nextJob({ steps: [{ status: 'processing' }] });
    open([node('v', { kind: 'video', prompt: '海' })]);
    const run = st().simulateNodeGeneration('v');
    await waitForJob('v');
    st().undo();
    st().cancelNodeGeneration('v');
    await run;
    expect(data('v')).toMatchObject({ status: 'idle', stageText: '已取消' });
    expect(credits()).toMatchObject({ balance: 20000, pending: [] });
  });

  it('undoing the creation of a running node stops its run', async () => {
    harness.fake.script('chat', slow(3000));
    open([]);
    const id = st().addNode('text', { x: 0, y: 0 }, { prompt: 'p' });
    const run = st().simulateNodeGeneration(id);
    await until(() => expect(chatRequests()).toHaveLength(1));
    while (st().nodes.length > 0) st().undo();
    await run;
    await until(() => expect(chatRequests()[0].aborted).toBe(true));
    expect(credits()).toMatchObject({ balance: 20000, pending: [] });
  });
});

describe('a video job kept after a status time-out', () => {
  const kept = () =>
    node('v', {
      kind: 'video',
      label: '片',
      prompt: '海',
      status: 'error',
      stageText: '等待结果超时',
      jobId: 'old-job',
      jobProvider: 'seedance',
      jobPath: harness.fake.baseUrl,
      jobTxnId: 'v-1',
    });

  it('running the node again returns the kept hold first; the new run takes its own', async () => {
    credits().hold({ id: 'v-1', kind: 'video', cost: 1169, label: '片' });
    const clip = harness.fake.mediaUrl('clip.mp4');
    harness.fake.nextJob({ steps: [{ status: 'succeeded', url: clip }] });
    open([kept()]);
    await st().regenerateNode('v');
    expect(data('v')).toMatchObject({ status: 'done', result: clip });
    expect(data('v')).not.toHaveProperty('jobId');
    expect(credits().pending).toEqual([]);
    expect(credits().balance).toBe(20000 - 1169);
    expect(harness.fake.requestsOf('video.status').map((r) => r.jobId)).not.toContain('old-job');
  });

  it('a run again that fails leaves no hold pending', async () => {
    credits().hold({ id: 'v-1', kind: 'video', cost: 1169, label: '片' });
    harness.fake.script('video.submit', { status: 500, body: '' });
    open([kept()]);
    await st().simulateNodeGeneration('v');
    expect(data('v')).toMatchObject({ status: 'error', stageText: '服务端异常' });
    expect(data('v')).not.toHaveProperty('jobTxnId');
    expect(credits()).toMatchObject({ balance: 20000, pending: [] });
  });
});

describe('a run whose page is no longer shown', () => {
  it('a text run follows its node into the stashed page: done with its result, the notice posted', async () => {
    harness.fake.script('chat', slow(300, '在别页完成'));
    open([node('a', { label: '文案', prompt: 'p' })]);
    const run = st().simulateNodeGeneration('a');
    await until(() => expect(chatRequests()).toHaveLength(1));
    st().setActivePage('c-other');
    await run;
    expect(stashed('c-page', 'a')).toMatchObject({ status: 'done', progress: 100, result: '在别页完成' });
    expect(stashed('c-page', 'a').history!.map((e) => e.cost)).toEqual([10]);
    expect(useNoticeStore.getState().notices[0]).toMatchObject({ title: '文案已完成', pageId: 'c-page', nodeId: 'a' });
    expect(ledgerProblems(ledgerInput())).toEqual([]);
    st().setActivePage('c-page');
    expect(data('a')).toMatchObject({ status: 'done', result: '在别页完成' });
  });

  it('a video job follows its node: the job is saved and listed while away, its result lands there', async () => {
    const clip = harness.fake.mediaUrl('clip.mp4');
    harness.fake.nextJob({ steps: [{ status: 'processing' }, { status: 'succeeded', url: clip }] });
    open([node('v', { kind: 'video', prompt: '海' })]);
    const run = st().simulateNodeGeneration('v');
    await until(() => expect(harness.fake.requestsOf('video.submit')).toHaveLength(1));
    st().setActivePage('c-other');
    await until(() => expect(stashed('c-page', 'v').jobId).toBeTruthy());
    await run;
    expect(stashed('c-page', 'v')).toMatchObject({ status: 'done', result: clip });
    expect(stashed('c-page', 'v')).not.toHaveProperty('jobId');
  });

  it('a cascade goes on over the stashed page, and its failure ends failed there', async () => {
    harness.fake.script('chat', slow(200, 'a 新'), { status: 401, json: {} });
    open([node('a', { prompt: 'A', status: 'error' }), node('b', { label: 'B', prompt: 'B' })], [edge('a', 'b')]);
    const cascade = st().regenerateNodeCascade('a');
    await until(() => expect(chatRequests()).toHaveLength(1));
    st().setActivePage('c-other');
    await cascade;
    expect(stashed('c-page', 'a')).toMatchObject({ status: 'done', result: 'a 新' });
    expect(stashed('c-page', 'b')).toMatchObject({ status: 'error', stageText: '账号未授权' });
    expect(chatPrompts()[1]).toContain('【上游 a 输出】\na 新');
  });
});

describe('the material deposit', () => {
  it.each([
    ['throws', () => {
      throw new Error('store down');
    }],
    ['rejects', () => Promise.reject(new Error('store down'))],
  ])('that %s never fails the run', async (_name, deposit) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    registerMaterialDeposit(deposit);
    open([node('a', { label: '文案', prompt: 'p' })]);
    await st().simulateNodeGeneration('a');
    await until(() => expect(warn).toHaveBeenCalled());
    expect(data('a').status).toBe('done');
    expect(useNoticeStore.getState().notices[0]).toMatchObject({ title: '文案已完成' });
  });
});

describe('the ledger check', () => {
  it('finds a charge without a kept result, and a hold nobody owns', async () => {
    open([node('a', { history: [{ at: 1, prompt: 'p', params: {}, resultRef: 'r', cost: 10 }] })]);
    credits().hold({ id: 'a-1', kind: 'text', cost: 10, label: 'a' });
    credits().settle('a-1');
    expect(ledgerProblems(ledgerInput())).toEqual([]);
    credits().hold({ id: 'a-2', kind: 'text', cost: 10, label: 'a' });
    credits().settle('a-2');
    credits().hold({ id: 'a-3', kind: 'text', cost: 10, label: 'a' });
    expect(ledgerProblems(ledgerInput())).toEqual([
      'settled 20 credits, but the results kept on nodes cost 10',
      'hold a-3 (10 credits) is pending with no run or job',
    ]);
    expect(ledgerProblems(ledgerInput(), { idle: false })).toHaveLength(1);
    credits().reset();
    open([]);
  });
});

// Keeps the harness's idle wait honest: it really waits for runs in flight.
it('the harness waits for runs in flight before it checks', async () => {
  harness.fake.script('chat', slow(200));
  open([node('a', { prompt: 'p' })]);
  void st().simulateNodeGeneration('a');
  await settled();
  expect(data('a').status).toBe('done');
});
