/**
 * The generation slice on the real store and the real gateway, against the
 * in-process fake AI endpoint over real HTTP.
 */
import { describe, expect, it, vi } from 'vitest';
import { startFakeAi, type FakeReply } from '../../../../tests/fake-ai/server';
import { storeBlob } from '../../../gateway/mediaStore';
import { hasRunningTask } from '../../../gateway/taskRegistry';
import { useSettingsStore } from '../../../settings/settingsStore';
import { useNoticeStore } from '../../../core/noticeStore';
import { useCreditsStore } from '../creditsStore';
import { edge, node } from '../testFixtures';
import type { HistoryEntry, NodeData } from '../types';
import { chatPrompts, configure, data, harness, open, slow, st, useRunHarness } from './runHarness';
import { ceiling } from '../../../../scripts/machine.mjs';

useRunHarness();

/** Waits until the node's video job has its id. */
const waitForJob = (id: string) => vi.waitFor(() => expect(data(id).jobId).toBeTruthy(), { timeout: ceiling(10_000) });

describe('one run', () => {
  it('folds the upstream results into the prompt: blocks in edge order, the cut, the picture placeholder, the separator', async () => {
    open(
      [
        node('a', { label: '大纲', result: 'x'.repeat(5000), status: 'done' }),
        node('i', { kind: 'image', label: '图', result: 'data:image/png;base64,AAAA', status: 'done' }),
        node('b', { label: 'B', prompt: '写第二段', modelConfigId: 'chat-1' }),
      ],
      [edge('a', 'b'), edge('i', 'b')],
    );
    await st().simulateNodeGeneration('b');
    expect(chatPrompts()).toEqual([
      `【上游 大纲 输出】\n${'x'.repeat(4000)}\n…（已截断）\n\n【上游引用 image】已作为输入附件传给模型\n\n———\n\n写第二段`,
    ]);
    expect(data('b')).toMatchObject({ status: 'done', result: expect.stringContaining('收到：'), dependsOn: ['a', 'i'] });
  });

  it('a node without prompt and upstream sends "请继续生成"; A then B sends A\'s result to B', async () => {
    open([node('a', { prompt: '' }), node('b', { prompt: '续写' })], [edge('a', 'b')]);
    await st().simulateNodeGeneration('a');
    await st().simulateNodeGeneration('b');
    expect(chatPrompts()).toEqual(['请继续生成', '【上游 a 输出】\n收到：请继续生成\n\n———\n\n续写']);
  });

  it('moves through the progress and stage texts in order', async () => {
    open([node('a', { prompt: 'hi' })]);
    harness.fake.script('chat', slow(700));
    const seen: Array<[number | undefined, string | undefined]> = [];
    harness.store.subscribe((s) => {
      const d = s.nodes[0].data;
      const last = seen.at(-1);
      if (d.progress === undefined && d.stageText === undefined) return;
      if (!last || last[0] !== d.progress || last[1] !== d.stageText) seen.push([d.progress, d.stageText]);
    });
    await st().simulateNodeGeneration('a');
    const head = seen.slice(0, 4);
    expect(head).toEqual([
      [0, '准备中…'],
      [5, '准备生成…'],
      [20, '准备生成…'],
      [22, '调用文本模型…'],
    ]);
    const ticks = seen.slice(4, -3);
    expect(ticks.length).toBeGreaterThan(0);
    for (const [p] of ticks) expect(p).toBeGreaterThan(22);
    for (const [p] of ticks) expect(p).toBeLessThanOrEqual(55);
    expect(seen.slice(-3)).toEqual([
      [55, '处理结果中…'],
      [85, '收尾中…'],
      [100, '完成'],
    ]);
  });

  it('four pictures: candidates, history capped at 20, credit record, four harness.materials, a notice', async () => {
    const old: HistoryEntry[] = Array.from({ length: 20 }, (_, i) => ({ at: i, prompt: 'p', params: {}, resultRef: `r${i}` }));
    open([node('img', { kind: 'image', label: '海报', prompt: '猫', quantity: '4', ratio: '1:1', history: old })]);
    await st().simulateNodeGeneration('img');
    const d = data('img');
    const pic = harness.fake.mediaUrl('image.png');
    expect(d).toMatchObject({ status: 'done', progress: 100, stageText: '完成', result: pic, candidates: [pic, pic, pic, pic] });
    expect(d.history).toHaveLength(20);
    expect(d.history![0]).toMatchObject({ prompt: '猫', resultRef: pic, candidates: [pic, pic, pic, pic], thumbnailUrl: pic });
    expect(d.history![1].resultRef).toBe('r0');
    expect(harness.fake.requestsOf('images')[0].json).toMatchObject({ n: 4, size: '1024x1024' });
    expect(useCreditsStore.getState()).toMatchObject({ balance: 20000 - 320, pending: [], records: [{ kind: 'image', cost: 320, label: '海报' }] });
    expect(harness.materials.map((m) => m.name.slice(-2))).toEqual(['#1', '#2', '#3', '#4']);
    expect(harness.materials[0]).toMatchObject({ type: 'image', url: pic, tags: ['画布', '海报'] });
    expect(useNoticeStore.getState().notices[0]).toMatchObject({ title: '海报已完成', tone: 'success', nodeId: 'img' });
  });

  it.each<[string, FakeReply, string, string]>([
    ['401', { status: 401, json: { error: 'no' } }, '账号未授权', '请到「设置 → 密钥」检查 API Key 是否正确、是否已开通该模型。'],
    ['429', { status: 429, json: {} }, '排队中 / 额度不足', '稍等 30 秒再试，或到服务商后台确认余额与限流。'],
    ['400 with a reason', { status: 400, body: 'bad size' }, '参数不被支持', '当前模型不支持该参数组合：bad size'],
    ['500', { status: 500, body: '' }, '服务端异常', '上游服务异常，请稍后重试。'],
    ['an empty answer', { json: { choices: [] } }, '生成失败', '模型返回内容为空'],
  ])('failure %s: title and detail on the node, a notice naming it, the hold released', async (_name, reply, title, detail) => {
    harness.fake.always('chat', reply);
    open([node('a', { label: '文案', prompt: 'x', result: 'old', status: 'done' })]);
    await st().simulateNodeGeneration('a');
    const d = data('a');
    expect(d).toMatchObject({ status: 'error', progress: 0, stageText: title, error: detail });
    expect(d).not.toHaveProperty('result');
    expect(useNoticeStore.getState().notices[0]).toMatchObject({ title: '文案失败', detail: title, tone: 'error' });
    expect(useCreditsStore.getState()).toMatchObject({ balance: 20000, pending: [], records: [] });
  });

  it.each<[string, FakeReply, string]>([
    ['a JSON error', { json: { error: { message: 'voice quota exceeded' } } }, 'voice quota exceeded'],
    ['an HTML page', { body: '<html><title>维护中</title></html>', contentType: 'text/html' }, '维护中'],
  ])('a speech answer with status 200 that is %s fails the node with its message and charges nothing', async (_name, reply, detail) => {
    harness.fake.script('speech', reply);
    open([node('s', { kind: 'audio', label: '配音', prompt: '你好' })]);
    await st().simulateNodeGeneration('s');
    expect(data('s')).toMatchObject({ status: 'error', stageText: '生成失败', error: detail });
    expect(data('s')).not.toHaveProperty('result');
    expect(useCreditsStore.getState()).toMatchObject({ balance: 20000, pending: [], records: [] });
    expect(useNoticeStore.getState().notices[0]).toMatchObject({ title: '配音失败', detail: '生成失败' });
  });

  it('a style reference kept in the browser database is read back before it is sent', async () => {
    const picture = `data:image/png;base64,${'A'.repeat(64)}`;
    const ref = (await storeBlob(picture))!;
    expect(ref).toMatch(/^asset:/);
    open([node('i', { kind: 'image', result: ref, status: 'done' }), node('j', { kind: 'image', prompt: '同款' })], [edge('i', 'j')]);
    await st().simulateNodeGeneration('j');
    expect(data('j').sref).toBe(ref);
    expect(harness.fake.requestsOf('images')[0].json).toMatchObject({ sref: picture });
  });

  it('an endpoint nobody answers is a network failure', async () => {
    const closed = await startFakeAi();
    const address = closed.baseUrl;
    await closed.close();
    useSettingsStore.setState({
      modelConfigs: { chat: [{ id: 'chat-1', name: 'c', useGlobal: false, baseUrl: address, apiKey: 'k', modelId: 'm', enabled: true }] },
    } as never);
    open([node('a', { prompt: 'x' })]);
    await st().simulateNodeGeneration('a');
    expect(data('a')).toMatchObject({ status: 'error', stageText: '网络无法连接', error: '请检查网络或代理设置后重试。' });
  });

  it('demo mode: a text run succeeds with the demo stage text and no credits; a video run is refused as unconfigured', async () => {
    useSettingsStore.setState({ modelConfigs: { chat: [], image: [], video: [], audio: [] } } as never);
    open([node('t', { prompt: '你好' }), node('v', { kind: 'video', label: '片', prompt: 'p' })]);
    await st().simulateNodeGeneration('t');
    expect(data('t')).toMatchObject({ status: 'done', stageText: '完成（演示模式，未调用真实模型）' });
    await st().simulateNodeGeneration('v');
    expect(data('v')).toMatchObject({ status: 'error', stageText: '模型未配置' });
    expect(useCreditsStore.getState()).toMatchObject({ balance: 20000, pending: [], records: [] });
    expect(harness.fake.requests).toEqual([]);
  });

  it('refuses a run the balance cannot pay before any request', async () => {
    useCreditsStore.setState({ balance: 1000 });
    open([node('s', { result: 'r', status: 'done' }), node('v', { kind: 'video', duration: 10, prompt: 'p' })], [edge('s', 'v')]);
    await st().simulateNodeGeneration('v');
    expect(data('v')).toMatchObject({
      status: 'error',
      progress: 0,
      stageText: '积分不足',
      error: '本次生成需要 2338 积分，当前余额 1000。可在右上角积分面板重置。',
    });
    expect(harness.fake.requests.filter((r) => r.route !== 'preflight')).toEqual([]);
    expect(st().activeRunningEdgeId).toBeNull();
    expect(useNoticeStore.getState().notices).toEqual([]);
  });

  it('restoring a history entry without a result leaves status and progress', () => {
    open([node('a', { status: 'error', progress: 0, prompt: 'now', error: 'e' })]);
    st().restoreNodeHistory('a', { at: 1, prompt: '', params: { ratio: '1:1', duration: 5 }, resultRef: '' });
    expect(data('a')).toMatchObject({ status: 'error', progress: 0, prompt: 'now', ratio: '1:1', duration: 5 });
    expect(data('a')).not.toHaveProperty('error');
    st().restoreNodeHistory('a', { at: 1, prompt: 'then', params: {}, resultRef: 'R', candidates: ['R', 'S'] });
    expect(data('a')).toMatchObject({ status: 'done', progress: 100, prompt: 'then', result: 'R', candidates: ['R', 'S'] });
  });
});

describe('video jobs', () => {
  it('an image upstream fills the three picture fields of the submit; the job id is saved at once; success settles', async () => {
    const pic = harness.fake.mediaUrl('image.png');
    harness.fake.nextJob({ steps: [{ status: 'succeeded', url: harness.fake.mediaUrl('clip.mp4') }] });
    open([node('i', { kind: 'image', result: pic, status: 'done' }), node('v', { kind: 'video', label: '成片', prompt: '跑' })], [edge('i', 'v')]);
    const jobs: Array<Partial<NodeData>> = [];
    harness.store.subscribe((s) => {
      const d = s.nodes[1].data;
      if (d.jobId && jobs.length === 0) jobs.push({ ...d });
    });
    await st().simulateNodeGeneration('v');
    expect(harness.fake.requestsOf('video.submit')[0].json).toMatchObject({ image_url: pic, first_frame_image: pic, reference_image: pic, model: 'hailuo' });
    expect(jobs[0]).toMatchObject({ jobProvider: 'seedance', jobPath: harness.fake.baseUrl, jobTxnId: expect.stringMatching(/^v-\d+$/), sref: pic, thumbnailUrl: pic });
    expect(harness.saves).toBeGreaterThan(0);
    const d = data('v');
    expect(d).toMatchObject({ status: 'done', result: harness.fake.mediaUrl('clip.mp4') });
    for (const k of ['jobId', 'jobProvider', 'jobPath', 'jobTxnId', 'jobStartedAt']) expect(d).not.toHaveProperty(k);
    expect(useCreditsStore.getState()).toMatchObject({ pending: [], records: [{ kind: 'video', cost: 1169 }] });
  });

  it('a cancelled job returns the node to idle "已取消" and releases the hold, without a notice', async () => {
    harness.fake.nextJob({ steps: [{ status: 'processing', progress: 10 }] });
    open([node('v', { kind: 'video', prompt: 'p' })]);
    const run = st().simulateNodeGeneration('v');
    await waitForJob('v');
    expect(useCreditsStore.getState().balance).toBe(20000 - 1169);
    st().cancelNodeGeneration('v');
    await run;
    expect(data('v')).toMatchObject({ status: 'idle', progress: 0, stageText: '已取消' });
    expect(data('v')).not.toHaveProperty('jobId');
    expect(useCreditsStore.getState()).toMatchObject({ balance: 20000, pending: [] });
    expect(useNoticeStore.getState().notices).toEqual([]);
  });

  it('a Kling job goes to the Kling path and succeeds', async () => {
    configure('kling-v1');
    open([node('v', { kind: 'video', prompt: 'p', modelConfigId: 'video-1' })]);
    harness.fake.nextJob({ steps: [{ task_status: 'succeed', task_result: { videos: [{ url: harness.fake.mediaUrl('clip.mp4') }] } }] });
    let provider: string | undefined;
    harness.store.subscribe((s) => {
      provider ??= s.nodes[0].data.jobProvider;
    });
    await st().simulateNodeGeneration('v');
    expect(harness.fake.requestsOf('kling.submit')[0].path).toBe('/kling/v1/videos/text2video');
    expect(provider).toBe('kling');
    expect(data('v')).toMatchObject({ status: 'done', result: harness.fake.mediaUrl('clip.mp4') });
  });

  it.each([
    ['generic', 'hailuo', { status: 'processing' }],
    ['Kling', 'kling-v1', { task_status: 'processing' }],
  ])('a %s job that times out with its id keeps the job and the hold: "等待结果超时"', async (_name, model, step) => {
    configure(model);
    harness.fake.nextJob({ steps: [step] });
    open([node('v', { kind: 'video', prompt: 'p' })]);
    const realNow = Date.now;
    // Once the job id is stored, every reading of the clock lies ten minutes further on.
    const unsub = harness.store.subscribe((s) => {
      if (s.nodes[0].data.jobId) {
        let jumps = 0;
        vi.spyOn(Date, 'now').mockImplementation(() => realNow() + ++jumps * 700_000);
        unsub();
      }
    });
    await st().simulateNodeGeneration('v');
    const d = data('v');
    expect(d).toMatchObject({
      status: 'error',
      stageText: '等待结果超时',
      error: '任务可能仍在服务商后台生成。下次打开应用会继续重连；也可到服务商后台查看结果。',
      jobProvider: model === 'kling-v1' ? 'kling' : 'seedance',
    });
    expect(d.jobId).toBeTruthy();
    expect(useCreditsStore.getState().pending.map((p) => p.id)).toEqual([d.jobTxnId]);
    expect(useNoticeStore.getState().notices).toEqual([]);
  }, 10_000);
});

describe('reconnection', () => {
  it('reconnecting to a stored job: done, the result in the history with its cost, one material, a "重连恢复" notice', async () => {
    harness.fake.addJob('job-9', { steps: [{ status: 'succeeded', url: harness.fake.mediaUrl('clip.mp4') }] });
    useCreditsStore.getState().hold({ id: 'v-1', kind: 'video', cost: 1169, label: '片' });
    const stored = node('v', { kind: 'video', label: '片', prompt: '海浪', status: 'generating', progress: 70, jobId: 'job-9', jobProvider: 'seedance', jobPath: harness.fake.baseUrl, jobTxnId: 'v-1', candidates: ['c'] });
    open([stored]);
    await st().resumeVideoPolling(stored);
    const d = data('v');
    const clip = harness.fake.mediaUrl('clip.mp4');
    expect(d).toMatchObject({ status: 'done', progress: 100, stageText: '完成', result: clip, candidates: ['c'] });
    // A later run clears the result; the history keeps the paid video.
    expect(d.history).toEqual([expect.objectContaining({ prompt: '海浪', resultRef: clip, cost: 1169 })]);
    expect(d).not.toHaveProperty('jobId');
    expect(useCreditsStore.getState()).toMatchObject({ pending: [], records: [{ cost: 1169 }] });
    expect(harness.materials).toHaveLength(1);
    expect(harness.materials[0]).toMatchObject({ type: 'video', tags: ['画布', '片'] });
    expect(useNoticeStore.getState().notices[0]).toMatchObject({ title: '片已完成（重连恢复）', tone: 'success' });
  });

  it('a reconnection that fails releases the hold and names the node', async () => {
    useCreditsStore.getState().hold({ id: 'v-1', kind: 'video', cost: 1169, label: '片' });
    const stored = node('v', { kind: 'video', label: '片', status: 'error', jobId: 'job-x', jobPath: harness.fake.baseUrl.replace('127.0.0.1', 'localhost'), jobTxnId: 'v-1' });
    open([stored]);
    await st().resumeVideoPolling(stored);
    expect(data('v')).toMatchObject({ status: 'error', progress: 0, stageText: '模型未配置' });
    expect(data('v')).not.toHaveProperty('jobId');
    expect(useCreditsStore.getState()).toMatchObject({ balance: 20000, pending: [] });
    expect(useNoticeStore.getState().notices[0]).toMatchObject({ title: '片重连失败', detail: '模型未配置' });
  });
});

describe('runs that lost their node', () => {
  it('a late cancel path writes nothing over the run that followed it', async () => {
    harness.fake.nextJob({ steps: [{ status: 'processing' }] });
    harness.fake.nextJob({ steps: [{ status: 'processing' }, { status: 'succeeded', url: harness.fake.mediaUrl('clip.mp4') }] });
    open([node('v', { kind: 'video', prompt: 'p' })]);
    const first = st().simulateNodeGeneration('v');
    await waitForJob('v');
    st().cancelNodeGeneration('v');
    // The user runs the node again before the cancelled run has unwound.
    const second = st().simulateNodeGeneration('v');
    await first;
    expect(data('v')).toMatchObject({ status: 'generating' });
    await waitForJob('v');
    expect(hasRunningTask('v')).toBe(true);
    st().cancelNodeGeneration('v');
    await second;
    expect(useCreditsStore.getState()).toMatchObject({ balance: 20000, pending: [] });
  });

  it('a node whose video job runs is left alone by batch runs; only its explicit run shows the refusal', async () => {
    harness.fake.nextJob({ steps: [{ status: 'processing' }] });
    open([node('v', { kind: 'video', label: '视频一', prompt: 'p' })]);
    const run = st().simulateNodeGeneration('v');
    await waitForJob('v');
    const before = data('v');
    await st().runAllNodes({ force: true });
    await st().simulateNodeGeneration('v');
    expect(data('v')).toBe(before);
    expect(useNoticeStore.getState().notices).toEqual([]);
    await st().regenerateNode('v');
    expect(data('v')).toBe(before);
    expect(useNoticeStore.getState().notices[0]).toMatchObject({
      title: '视频一失败',
      detail: '该节点已有视频任务在运行，请等待完成或先取消',
    });
    expect(harness.fake.requestsOf('video.submit')).toHaveLength(1);
    st().cancelNodeGeneration('v');
    await run;
  });
});

describe('batch runs', () => {
  it('cascade: the start retrying, the rest waiting, results cleared, then each in dependency order', async () => {
    open(
      [
        node('a', { prompt: 'A', result: 'ra', status: 'done', retryCount: 1 }),
        node('b', { prompt: 'B', result: 'rb', status: 'done' }),
        node('c', { prompt: 'C', result: 'rc', status: 'done' }),
        node('d', { prompt: 'D', result: 'rd', status: 'done', candidates: ['x'] }),
        node('u', { prompt: 'U', result: 'ru', status: 'done' }),
      ],
      [edge('u', 'a'), edge('a', 'c'), edge('a', 'b'), edge('b', 'd'), edge('c', 'd')],
    );
    harness.fake.script('chat', slow(100));
    const statuses: string[] = [];
    harness.store.subscribe((s) => {
      const d = s.nodes[0].data;
      if (statuses.at(-1) !== d.status) statuses.push(d.status);
      if (d.status === 'retrying') expect(d).toMatchObject({ stageText: '等待重试中…', retryCount: 2, stale: false });
    });
    const cascade = st().regenerateNodeCascade('a');
    for (const id of ['b', 'c', 'd']) {
      expect(data(id)).toMatchObject({ status: 'waiting', stageText: '等待上游重跑完成…' });
      expect(data(id)).not.toHaveProperty('result');
    }
    expect(data('d').candidates).toEqual(['x']);
    expect(st().pendingCenterNodeId).toBe('a');
    await cascade;
    expect(statuses).toEqual(['retrying', 'generating', 'done']);
    expect(chatPrompts().map((p) => p.at(-1))).toEqual(['A', 'C', 'B', 'D']);
    expect(data('u').result).toBe('ru');
    for (const id of ['a', 'b', 'c', 'd']) expect(data(id).status).toBe('done');
  });

  it('run-all: a second call while one runs joins it; nodes already generating are left to their run', async () => {
    harness.fake.always('chat', slow(150));
    open([node('a', { prompt: 'A' }), node('b', { prompt: 'B' })]);
    const busy = st().simulateNodeGeneration('b');
    const one = st().runAllNodes();
    const two = st().runAllNodes();
    expect(two).toBe(one);
    await Promise.all([one, two, busy]);
    expect(chatPrompts().sort()).toEqual(['A', 'B']);
  });

  it('run-all runs at most three nodes at a time', async () => {
    harness.fake.always('chat', slow(120));
    const ids = ['a', 'b', 'c', 'd', 'e', 'f', 'g'];
    open(ids.map((id) => node(id, { prompt: id.toUpperCase() })));
    let most = 0;
    harness.store.subscribe((s) => {
      most = Math.max(most, s.nodes.filter((n) => n.data.status === 'generating').length);
    });
    await st().runAllNodes();
    expect(most).toBe(3);
    expect(chatPrompts().sort()).toEqual(ids.map((id) => id.toUpperCase()));
  });

  it('run-all without force re-runs a finished node marked stale and leaves a fresh one', async () => {
    open([
      node('fresh', { prompt: 'F', status: 'done', result: 'rf' }),
      node('stale', { prompt: 'S', status: 'done', result: 'rs', stale: true }),
    ]);
    await st().runAllNodes();
    expect(chatPrompts()).toEqual(['S']);
    expect(data('fresh').result).toBe('rf');
    expect(data('stale')).toMatchObject({ status: 'done', result: expect.stringContaining('收到：') });
  });

  it('skill chain: four nodes 600 px apart, violet edges, run in order with upstream context', async () => {
    open([node('x', {}, { position: { x: 100, y: 40 } })]);
    harness.fake.nextJob({ steps: [{ status: 'succeeded', url: harness.fake.mediaUrl('clip.mp4') }] });
    const ids = await st().createNodesFromPrompt({ prompt: '保温杯', skillCmd: '/promo-video' });
    const made = ids.map((id) => st().nodes.find((n) => n.id === id)!);
    expect(made.map((n) => n.type)).toEqual(['text', 'image', 'audio', 'video']);
    expect(made.map((n) => n.position)).toEqual([0, 1, 2, 3].map((i) => ({ x: 600 + i * 600, y: 40 })));
    expect(made[0].data.prompt).toContain('保温杯');
    for (const n of made.slice(1)) expect(n.data.prompt).not.toContain('保温杯');
    const links = st().edges.filter((e) => ids.includes(e.source));
    expect(links.map((e) => [e.source, e.target])).toEqual([[ids[0], ids[1]], [ids[1], ids[2]], [ids[2], ids[3]]]);
    expect(links[0]).toMatchObject({ style: { stroke: '#4b3fe3', strokeWidth: 2 }, markerEnd: { type: 'arrowclosed', color: '#4b3fe3' } });
    expect(st().pendingCenterNodeId).toBe(ids[0]);
    // Each step after the first saw the step before it.
    const imagePrompt = (harness.fake.requestsOf('images')[0].json as { prompt: string }).prompt;
    expect(imagePrompt).toMatch(/^【上游 宣传文案 输出】\n收到：/);
    const speech = harness.fake.requestsOf('speech')[0].json as { input: string };
    expect(speech.input).toMatch(/^【上游引用 image】http/);
    const video = harness.fake.requestsOf('video.submit')[0].json as { prompt: string };
    expect(video.prompt).toMatch(/^【上游引用 audio】已作为输入附件传给模型\n\n———\n\n使用配音/);
    for (const id of ids) expect(data(id).status).toBe('done');
  });

  it('an unknown skill command makes one text node labelled with it', async () => {
    open([]);
    const ids = await st().createNodesFromPrompt({ prompt: '做点什么', skillCmd: '/nope', autoRun: false, originX: 3, originY: 4 });
    expect(ids).toHaveLength(1);
    const n = st().nodes[0];
    expect(n).toMatchObject({ position: { x: 3, y: 4 }, data: { label: '/nope', prompt: '【Skill: /nope】\n\n做点什么' } });
    expect(harness.fake.requests).toEqual([]);
  });

  it('optimising prompts: the first 20 distinct ids, blanks skipped, failures counted', async () => {
    const nodes = Array.from({ length: 25 }, (_, i) => node(`n${i}`, { prompt: i % 5 === 0 ? '  ' : `p${i}` }));
    open(nodes);
    harness.fake.script('chat', { json: { choices: [{ message: { content: '更好的 p1' } }] } }, { status: 500, body: '' });
    const result = await st().optimizeNodePrompts(['n1', 'n1', ...nodes.map((n) => n.id)]);
    expect(result).toEqual({ done: 15, failed: 1 });
    expect(harness.fake.requestsOf('chat')).toHaveLength(16);
    expect(data('n1').prompt).toBe('更好的 p1');
    expect(data('n2').prompt).toBe('p2');
    for (const i of [20, 21, 22, 23, 24]) expect(data(`n${i}`).prompt).toBe(i === 20 ? '  ' : `p${i}`);
  });
});

describe('timers of the local helpers', () => {
  it('compliance: "checking", then the verdict 200 ms later', () => {
    vi.useFakeTimers();
    open([node('a', { prompt: '一个赌博场景' }), node('b', { prompt: '风景', result: '晴天' })]);
    st().checkCompliance('a');
    st().checkCompliance('b');
    st().checkCompliance('gone');
    expect([data('a').complianceResult, data('b').complianceResult]).toEqual(['checking', 'checking']);
    vi.advanceTimersByTime(199);
    expect(data('a').complianceResult).toBe('checking');
    vi.advanceTimersByTime(1);
    expect([data('a').complianceResult, data('b').complianceResult]).toEqual(['warning', 'pass']);
    expect(st().past).toEqual([]);
  });

  it('shot list: sample shots and "generating", "done" 1,500 ms later; a filled list stays', () => {
    vi.useFakeTimers();
    const own = [{ id: 's', index: 1, shotType: '近景', description: 'd', character: 'c', cameraMovement: 'm' }];
    open([node('s', { kind: 'script' }), node('t', { kind: 'script', shots: own })]);
    st().generateShots('s');
    st().generateShots('t');
    expect(data('s').status).toBe('generating');
    expect(data('s').shots!.map((x) => x.description)).toEqual(['开场全景', '主角行进', '关键表情特写']);
    expect(data('t').shots).toBe(own);
    vi.advanceTimersByTime(1499);
    expect(data('s').status).toBe('generating');
    vi.advanceTimersByTime(1);
    expect([data('s').status, data('t').status]).toEqual(['done', 'done']);
  });

  it('the ticker stops when a run fails: progress 0 stays', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    harness.fake.script('chat', { status: 401, json: {}, delayMs: 50 });
    open([node('a', { prompt: 'p' })]);
    const run = st().simulateNodeGeneration('a');
    await vi.waitFor(() => expect(harness.fake.requestsOf('chat')).toHaveLength(1), { timeout: ceiling(10_000) });
    vi.advanceTimersByTime(6000);
    await run;
    expect(data('a').progress).toBe(0);
    vi.advanceTimersByTime(6000);
    expect(data('a').progress).toBe(0);
  });
});

describe('pending tasks', () => {
  it('are taken once', () => {
    open([]);
    st().pushPendingTask('c-1', { id: 'abcd1234', prompt: '做个视频', kind: 'text' });
    st().pushPendingTask('c-1', { id: 'efgh5678', prompt: '再来', kind: 'text', modelId: 'm' });
    expect(st().consumePendingTasks('c-1').map((t) => t.id)).toEqual(['abcd1234', 'efgh5678']);
    expect(st().consumePendingTasks('c-1')).toEqual([]);
    expect(st().consumePendingTasks('c-2')).toEqual([]);
    expect(st().pendingTasks).toEqual({});
  });
});
