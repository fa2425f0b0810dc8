/** Pending tasks left for a canvas page become running nodes once, when the page opens. */
import { goToCanvas, nodeData } from './composer-helpers';
import { expect, test } from './support/fixtures';
import { ceiling } from '../../scripts/machine.mjs';

test.setTimeout(ceiling(90_000));

test('two pending tasks become two running nodes at their places; reopening adds nothing', async ({ page }) => {
  await page.addInitScript(() => {
    (window as unknown as { __quillmarkTestHooks?: object }).__quillmarkTestHooks ??= {};
  });
  await page.goto('/discover');
  await page.waitForFunction(() => !!(window as any).__debugCanvasStore);
  await page.evaluate(() => {
    const s = (window as any).__debugCanvasStore.getState();
    s.pushPendingTask('c-tasks', { id: 't1', prompt: '写一段开场白', kind: 'text', modelId: 'GPT-4o' });
    s.pushPendingTask('c-tasks', { id: 't2', prompt: '再写一段结尾' });
  });

  await goToCanvas(page, 'c-tasks');
  const nodes = () =>
    page.evaluate(() =>
      (window as any).__debugCanvasStore.getState().nodes.map((n: any) => ({ id: n.id, type: n.type, position: n.position })),
    );
  const made = await nodes();
  expect(made.map((n: any) => [n.type, n.position])).toEqual([
    ['text', { x: -200, y: -140 }],
    ['text', { x: 220, y: -140 }],
  ]);
  const [first, second] = made.map((n: any) => n.id as string);
  expect(await nodeData(page, first!)).toMatchObject({ prompt: '写一段开场白', model: 'GPT-4o' });
  const secondData = await nodeData(page, second!);
  expect(secondData.prompt).toBe('再写一段结尾');
  expect(secondData.model).toBeUndefined();
  expect(await page.evaluate(() => (window as any).__debugCanvasStore.getState().pendingTasks)).toEqual({});

  // Both run (in demo mode here) and finish with their own prompts.
  for (const [id, prompt] of [
    [first!, '写一段开场白'],
    [second!, '再写一段结尾'],
  ]) {
    await expect.poll(async () => (await nodeData(page, id)).status, { timeout: ceiling(20_000) }).toBe('done');
    expect((await nodeData(page, id)).result).toContain(prompt);
  }

  // Away and back: the same two nodes, no more.
  await page.evaluate(() => {
    history.pushState({}, '', '/discover');
    dispatchEvent(new PopStateEvent('popstate'));
  });
  await expect(page.locator('.canvas-wrapper')).toHaveCount(0);
  await goToCanvas(page, 'c-tasks');
  expect((await nodes()).map((n: any) => n.id)).toEqual([first, second]);
});
