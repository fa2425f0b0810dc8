/** Run-all through the built interface's canvas store against the fake endpoint: waves, batches of three, skips. */
import { heldGate, startFakeAi, type FakeAiServer } from '../fake-ai/server';
import { chatArrivals, expectLedgerBalanced, layOut, nodeData, openWithFake } from './engine-helpers';
import { expect, test } from './support/fixtures';
import { ceiling } from '../../scripts/machine.mjs';

let fake: FakeAiServer;
// Page start-up dominates on a busy machine; the runs themselves take about a second.
test.describe.configure({ timeout: ceiling(60_000) });
test.beforeEach(async () => {
  fake = await startFakeAi();
  fake.always('chat', { delayMs: 200, json: { model: 'deepseek-chat', choices: [{ message: { content: 'ok' } }] } });
});
test.afterEach(async () => {
  await fake.close();
});

const runAll = (page: import('@playwright/test').Page, force = false) =>
  page.evaluate(
    (force) => (window as unknown as { __debugCanvasStore: { getState(): { runAllNodes(o: object): Promise<void> } } }).__debugCanvasStore.getState().runAllNodes({ force }),
    force,
  );

const groups = (arrivals: Array<{ node: string }>, sizes: number[]) => {
  const out: string[][] = [];
  let at = 0;
  for (const n of sizes) {
    out.push(arrivals.slice(at, at + n).map((a) => a.node).sort());
    at += n;
  }
  return out;
};

/**
 * Runs every node with the chat answers held (`waves`: the wave of each request, in arrival order).
 * Once a wave has arrived, its first answer goes alone, and the rest only once that node is done: an
 * engine that sent the next wave's first request as soon as a request of this one ended would send
 * it while the others are still held. What is in flight at each arrival is the engine's doing alone,
 * however slow the machine.
 */
async function runInWaves(page: import('@playwright/test').Page, waves: number[]) {
  const gates = waves.map(() => heldGate());
  const ok = { json: { model: 'deepseek-chat', choices: [{ message: { content: 'ok' } }] } };
  fake.script('chat', ...gates.map((g) => ({ ...ok, gate: g.gate })));
  const run = runAll(page);
  for (let wave = 0, at = 0; at < waves.length; wave += 1) {
    const size = waves.filter((w) => w === wave).length;
    await expect.poll(() => fake.requestsOf('chat').length).toBe(at + size);
    gates[at]!.release();
    const first = chatArrivals(fake)[at]!.node;
    await expect.poll(async () => (await nodeData(page, first)).status).toBe('done');
    for (let i = at + 1; i < at + size; i += 1) gates[i]!.release();
    at += size;
  }
  await run;
}

test('run-all on a diamond and a loner: {A, E}, then {B, C}, then D', async ({ page }) => {
  await openWithFake(page, fake);
  await layOut(page, ['A', 'B', 'C', 'D', 'E'].map((id) => ({ id })), ['A>B', 'A>C', 'B>D', 'C>D']);
  await runInWaves(page, [0, 0, 1, 1, 2]);
  const arrivals = chatArrivals(fake);
  expect(groups(arrivals, [2, 2, 1])).toEqual([['A', 'E'], ['B', 'C'], ['D']]);
  expect(arrivals.map((a) => a.concurrent)).toEqual([1, 2, 1, 2, 1]);
  expect(fake.maxInFlight).toBe(2);
  for (const id of 'ABCDE') expect((await nodeData(page, id)).status).toBe('done');
  await expectLedgerBalanced(page);
});

test('seven independent nodes run 3 + 3 + 1, never more than three at once', async ({ page }) => {
  await openWithFake(page, fake);
  await layOut(page, 'ABCDEFG'.split('').map((id) => ({ id })));
  await runInWaves(page, [0, 0, 0, 1, 1, 1, 2]);
  const arrivals = chatArrivals(fake);
  expect(arrivals.map((a) => a.concurrent)).toEqual([1, 2, 3, 1, 2, 3, 1]);
  expect(groups(arrivals, [3, 3, 1])).toEqual([['A', 'B', 'C'], ['D', 'E', 'F'], ['G']]);
  expect(fake.maxInFlight).toBe(3);
  await expectLedgerBalanced(page);
});

test('a cycle below A runs A only; finished nodes are skipped unless forced', async ({ page }) => {
  fake.always('chat', { delayMs: 20, json: { model: 'deepseek-chat', choices: [{ message: { content: 'ok' } }] } });
  await openWithFake(page, fake);
  await layOut(page, [{ id: 'A' }, { id: 'B' }, { id: 'C' }], ['A>B', 'B>C', 'C>B']);
  await runAll(page);
  expect(chatArrivals(fake).map((a) => a.node)).toEqual(['A']);
  expect((await nodeData(page, 'B')).status).toBe('idle');

  fake.requests.length = 0;
  await layOut(
    page,
    [
      { id: 'A', status: 'done', result: 'ra' },
      { id: 'B', status: 'done', result: 'rb' },
      { id: 'C', status: 'done', result: 'rc', stale: true },
      { id: 'D' },
    ],
    ['A>B', 'A>C', 'B>D', 'C>D'],
  );
  await runAll(page);
  expect(chatArrivals(fake).map((a) => a.node)).toEqual(['C', 'D']);
  fake.requests.length = 0;
  await runAll(page, true);
  expect(groups(chatArrivals(fake), [1, 2, 1])).toEqual([['A'], ['B', 'C'], ['D']]);
});
