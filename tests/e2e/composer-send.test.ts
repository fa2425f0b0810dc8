/** Typing a prompt in a node's composer and sending it, against the fake endpoint and in demo mode. */
import { heldGate, startFakeAi, type FakeAiServer } from '../fake-ai/server';
import { openWithFake } from './engine-helpers';
import { addNode, cardOf, fitAll, goToCanvas, nodeData, openFresh } from './composer-helpers';
import { expect, test } from './support/fixtures';
import { ceiling } from '../../scripts/machine.mjs';

test.setTimeout(ceiling(90_000));

let fake: FakeAiServer;
test.beforeEach(async () => {
  fake = await startFakeAi();
});
test.afterEach(async () => {
  await fake.close();
});

test('a text node sends its prompt on Enter, Shift+Enter breaks the line, blanks send nothing', async ({ page }) => {
  fake.always('chat', { json: { model: 'deepseek-chat', choices: [{ message: { content: '收到：一首小诗' } }] } });
  await openWithFake(page, fake);
  await goToCanvas(page, 'c-compose');
  const id = await addNode(page, 'text');
  const node = cardOf(page, id);
  const field = node.locator('textarea.nd-composer-ta');
  const send = node.locator('.nfp-send-mini');

  await expect(field).toHaveAttribute('placeholder', '写下你想讲的故事、场景或角色设定，Enter 生成');
  await expect(send).toBeDisabled();

  // Blanks only: Enter neither sends nor breaks the line.
  await field.click();
  await field.pressSequentially('   ');
  await expect(send).toBeDisabled();
  await field.press('Enter');
  await expect(field).toHaveValue('   ');
  expect(fake.requestsOf('chat')).toHaveLength(0);

  await field.fill('');
  await field.pressSequentially('第一行');
  await field.press('Shift+Enter');
  await field.pressSequentially('第二行');
  await expect(field).toHaveValue('第一行\n第二行');
  expect((await nodeData(page, id)).prompt).toBe('第一行\n第二行');
  await expect(send).toBeEnabled();
  await expect(send).toHaveAttribute('title', '生成');

  await field.press('Enter');
  await expect(field).toHaveValue('第一行\n第二行');
  await expect.poll(() => fake.requestsOf('chat').length).toBe(1);
  const body = fake.requestsOf('chat')[0]!.json as { messages: Array<{ content: string }> };
  expect(body.messages.at(-1)!.content).toContain('第一行\n第二行');

  await expect.poll(async () => (await nodeData(page, id)).status, { timeout: ceiling(10_000) }).toBe('done');
  await expect(node).toContainText('收到：一首小诗');
  expect((await nodeData(page, id)).result).toBe('收到：一首小诗');
  expect(fake.requestsOf('chat')).toHaveLength(1);
});

test('while the node runs the send button says "生成中" and refuses; a click sends', async ({ page }) => {
  // The answer is held until the test has pressed Enter during the run.
  const held = heldGate();
  fake.always('chat', { gate: held.gate, json: { model: 'deepseek-chat', choices: [{ message: { content: '按钮的结果' } }] } });
  await openWithFake(page, fake);
  await goToCanvas(page, 'c-button');
  const id = await addNode(page, 'text', 0, 0, { prompt: '按钮发送' });
  const send = cardOf(page, id).locator('.nfp-send-mini');
  await send.click();
  await expect(send).toHaveAttribute('title', '生成中');
  await expect(send).toBeDisabled();
  await expect.poll(() => fake.requestsOf('chat').length).toBe(1);
  expect((await nodeData(page, id)).status).toBe('generating');
  // Enter in the field while generating sends nothing more.
  await cardOf(page, id).locator('textarea.nd-composer-ta').press('Enter');
  await expect(send).toHaveAttribute('title', '生成中');
  held.release();
  await expect.poll(async () => (await nodeData(page, id)).status, { timeout: ceiling(20_000) }).toBe('done');
  await expect(send).toBeEnabled();
  await expect(send).toHaveAttribute('title', '生成');
  expect(fake.requestsOf('chat')).toHaveLength(1);
});

test('with no endpoint configured the run answers with the demo text', async ({ page }) => {
  await openFresh(page, 'c-demo');
  const id = await addNode(page, 'text');
  const field = cardOf(page, id).locator('textarea.nd-composer-ta');
  await field.click();
  await field.pressSequentially('演示一下');
  await field.press('Enter');
  await expect.poll(async () => (await nodeData(page, id)).status, { timeout: ceiling(10_000) }).toBe('done');
  const expected = [
    '【演示模式】模型「DeepSeek V3」缺少 API Key。',
    '配置真实模型后，这里会显示真实生成结果。',
    '',
    '— 收到的内容 —',
    '演示一下',
  ].join('\n');
  expect((await nodeData(page, id)).result).toBe(expected);
  await expect(cardOf(page, id)).toContainText('【演示模式】模型「DeepSeek V3」缺少 API Key。');
});

test('typing in one composer renders only its own card again', async ({ page }) => {
  await page.addInitScript(() => {
    (window as any).__quillmarkTestHooks = { cardRenders: {} };
  });
  await page.goto('/canvas/c-typing');
  await page.locator('.canvas-wrapper .react-flow__pane').first().waitFor();
  const typed = await addNode(page, 'text', 0, 0);
  const others = [await addNode(page, 'image', 420, 0), await addNode(page, 'video', 840, 0)];
  // The user types into a card in view.
  await fitAll(page);
  await page.evaluate((id) => (window as any).__debugCanvasStore.getState().setSelectedNodes([id]), typed);
  const field = cardOf(page, typed).locator('textarea.nd-composer-ta');
  await expect(field).toBeVisible();
  const renders = () => page.evaluate(() => ({ ...(window as any).__quillmarkTestHooks.cardRenders }) as Record<string, number>);
  await field.focus();
  const before = await renders();
  await field.pressSequentially('一二三四五六七八');
  await expect(field).toHaveValue('一二三四五六七八');
  const after = await renders();
  expect(after[typed]!).toBeGreaterThan(before[typed]!);
  for (const id of others) expect(after[id]).toBe(before[id]);
});
