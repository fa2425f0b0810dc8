/** A text node runs with its upstream's result folded into its prompt, in the built interface against the fake endpoint. */
import { startFakeAi, type FakeAiServer } from '../fake-ai/server';
import { expectLedgerBalanced, layOut, nodeData, openWithFake } from './engine-helpers';
import { expect, test } from './support/fixtures';
import { ceiling } from '../../scripts/machine.mjs';

let fake: FakeAiServer;
test.describe.configure({ timeout: ceiling(60_000) });
test.beforeEach(async () => {
  fake = await startFakeAi();
});
test.afterEach(async () => {
  await fake.close();
});

const run = (page: import('@playwright/test').Page, id: string) =>
  page.evaluate(
    (id) =>
      (window as unknown as { __debugCanvasStore: { getState(): { simulateNodeGeneration(id: string): Promise<void> } } }).__debugCanvasStore
        .getState()
        .simulateNodeGeneration(id),
    id,
  );

test('A then B: B sends A\'s result cut at 4,000 characters, then the separator and its own prompt', async ({ page }) => {
  await openWithFake(page, fake);
  const long = '长'.repeat(5000);
  fake.script('chat', { json: { model: 'deepseek-chat', choices: [{ message: { content: long } }] } });
  await layOut(page, [{ id: 'A', prompt: '' }, { id: 'B', prompt: '接着写' }], ['A>B']);
  await run(page, 'A');
  expect(await nodeData(page, 'A')).toMatchObject({ status: 'done', result: long, stageText: '完成' });
  await run(page, 'B');
  const sent = fake.requestsOf('chat').map((r) => (r.json as { messages: Array<{ content: string }> }).messages.at(-1)!.content);
  expect(sent).toEqual(['请继续生成', `【上游 A 输出】\n${'长'.repeat(4000)}\n…（已截断）\n\n———\n\n接着写`]);
  const b = await nodeData(page, 'B');
  expect(b).toMatchObject({ status: 'done', dependsOn: ['A'] });
  expect((b.history as Array<{ prompt: string }>)[0].prompt).toBe(sent[1]);
  await expectLedgerBalanced(page);
});
