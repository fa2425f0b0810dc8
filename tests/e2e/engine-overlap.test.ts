/**
 * Runs that overlap on one node, in the built interface against the fake
 * endpoint: a second run, a cascade from a failed card over a running one,
 * Ctrl+Enter during a cascade, a forced run-all during a plain one. No result
 * is charged and dropped; the credit ledger balances after each.
 */
import type { Page } from '@playwright/test';
import { heldGate, type FakeReply } from '../fake-ai/server';
import { cardOf, fitAll, goToCanvas } from './composer-helpers';
import { chatArrivals, creditsOf, expectLedgerBalanced, historyOf, layOut, nodeData, openWithFake, send, useFakeAi } from './engine-helpers';
import { expect, test } from './support/fixtures';
import { ceiling } from '../../scripts/machine.mjs';

const ai = useFakeAi(90_000);

const answer = (content: string, delayMs: number, gate?: Promise<void>): FakeReply => ({
  delayMs,
  gate,
  json: { model: 'deepseek-chat', choices: [{ message: { content } }] },
});

type Store = { getState(): Record<string, (...args: unknown[]) => unknown> };
/** Calls a canvas store action without waiting for it, as the chat panel does. */
const start = (page: Page, action: string, ...args: unknown[]) =>
  page.evaluate(
    ({ action, args }) => {
      void (window as unknown as { __debugCanvasStore: Store }).__debugCanvasStore.getState()[action](...args);
    },
    { action, args },
  );


async function openPage(page: Page, id: string) {
  await openWithFake(page, ai.fake);
  await goToCanvas(page, id);
}

test('a second run of a running node aborts the first request; only the second is charged', async ({ page }) => {
  ai.fake.script('chat', answer('第一次', 20_000), answer('第二次', 300));
  await openPage(page, 'c-twice');
  await layOut(page, [{ id: 'A', prompt: '写' }, { id: 'Z', prompt: '' }]);
  await fitAll(page);
  await send(page, 'A');
  await expect.poll(() => ai.fake.requestsOf('chat').length).toBe(1);
  await start(page, 'simulateNodeGeneration', 'A');
  await expect.poll(async () => (await nodeData(page, 'A')).status, { timeout: ceiling(20_000) }).toBe('done');
  await expect(cardOf(page, 'A')).toContainText('第二次');
  await expect.poll(() => ai.fake.requestsOf('chat')[0]!.aborted ?? false).toBe(true);
  expect(await historyOf(page, 'A')).toEqual([['第二次', 10]]);
  expect(await creditsOf(page)).toMatchObject({ balance: 20000 - 10, pending: [] });
  await expectLedgerBalanced(page);
});

test('retrying a failed card takes its running downstream card over: that run is aborted, the node runs once after its upstream', async ({ page }) => {
  ai.fake.script('chat', answer('B 旧', 20_000), answer('A 新', 300), answer('B 新', 300));
  await openPage(page, 'c-cascade');
  await layOut(page, [{ id: 'A', prompt: '上游', status: 'error', extra: { error: '上次失败', stageText: '生成失败' } }, { id: 'B', prompt: '下游' }], ['A>B']);
  await fitAll(page);
  await send(page, 'B');
  await expect.poll(() => ai.fake.requestsOf('chat').length).toBe(1);
  await cardOf(page, 'A').getByRole('button', { name: '重试' }).click();
  await expect.poll(async () => (await nodeData(page, 'B')).status, { timeout: ceiling(20_000) }).toBe('done');
  expect(ai.fake.requestsOf('chat').map((r) => r.aborted ?? false)).toEqual([true, false, false]);
  expect(chatArrivals(ai.fake).map((a) => a.node)).toEqual(['下游', '上游', '下游']);
  expect((ai.fake.requestsOf('chat')[2]!.json as { messages: Array<{ content: string }> }).messages[0]!.content).toContain('A 新');
  expect(await historyOf(page, 'B')).toEqual([['B 新', 10]]);
  await expectLedgerBalanced(page);
});

test('Ctrl+Enter during a cascade waits for it: each node runs and is charged once', async ({ page }) => {
  // The first answer is held until the keys have come, while the cascade runs.
  const held = heldGate();
  ai.fake.script('chat', answer('好', 0, held.gate)).always('chat', answer('好', 400));
  await openPage(page, 'c-runall');
  await layOut(
    page,
    [
      { id: 'A', prompt: 'a', status: 'error', extra: { error: '上次失败', stageText: '生成失败' } },
      { id: 'B', prompt: 'b' },
      { id: 'C', prompt: 'c', status: 'done', result: '旧结果' },
    ],
    ['A>B', 'B>C'],
  );
  await fitAll(page);
  await cardOf(page, 'A').getByRole('button', { name: '重试' }).click();
  await expect.poll(() => ai.fake.requestsOf('chat').length).toBe(1);
  await page.keyboard.press('Control+Enter');
  held.release();
  await expect.poll(async () => (await nodeData(page, 'C')).status, { timeout: ceiling(20_000) }).toBe('done');
  await expectLedgerBalanced(page);
  expect(chatArrivals(ai.fake).map((a) => a.node)).toEqual(['a', 'b', 'c']);
  // b ran after a's new result, c after b's.
  const sent = ai.fake.requestsOf('chat').map((r) => (r.json as { messages: Array<{ content: string }> }).messages[0]!.content);
  expect(sent.slice(1).map((text) => text.split('\n').slice(0, 2))).toEqual([
    ['【上游 A 输出】', '好'],
    ['【上游 B 输出】', '好'],
  ]);
  expect((await creditsOf(page)).records).toHaveLength(3);
});

test('a forced run-all while a plain one runs re-runs the finished node and runs the rest once', async ({ page }) => {
  // The first answer is held until the force has come, while the plain run-all runs.
  const held = heldGate();
  ai.fake.script('chat', answer('好', 0, held.gate)).always('chat', answer('好', 600));
  await openPage(page, 'c-force');
  await layOut(page, [{ id: 'A', prompt: 'a', status: 'done', result: '旧' }, { id: 'B', prompt: 'b' }, { id: 'C', prompt: 'c' }], ['A>B', 'B>C']);
  await fitAll(page);
  await page.keyboard.press('Control+Enter');
  await expect.poll(() => ai.fake.requestsOf('chat').length).toBe(1);
  // The chat panel asks for a forced run-all.
  await start(page, 'runAllNodes', { force: true });
  held.release();
  await expect.poll(async () => (await nodeData(page, 'C')).status, { timeout: ceiling(20_000) }).toBe('done');
  await expectLedgerBalanced(page);
  // b was in flight when the force came, but a (upstream) got a new result: b runs again after it.
  expect(chatArrivals(ai.fake).map((a) => a.node)).toEqual(['b', 'a', 'b', 'c']);
  expect((await nodeData(page, 'A')).result).toBe('好');
});
