/** The chat panel beside the canvas: first message, canvas commands, content requests, mentions, uploads. */
import type { Page } from '@playwright/test';
import { startFakeAi, type FakeAiServer } from '../fake-ai/server';
import { goToCanvas } from './composer-helpers';
import { conversationsOf, liveNodes, openDiscover, pageIdOf } from './discover-helpers';
import { layOut, openWithFake } from './engine-helpers';
import { installTestHooks } from './support/shellHelpers';
import { expect, test } from './support/fixtures';
import { ceiling } from '../../scripts/machine.mjs';

test.describe.configure({ timeout: ceiling(90_000) });

const box = (page: Page) => page.getByRole('textbox', { name: '描述你要生成的内容，输入 @ 可引用画布节点...' });
const bubbles = (page: Page) => page.locator('.cp-bubble');

async function say(page: Page, text: string) {
  await box(page).click();
  await page.keyboard.type(text);
  await page.keyboard.press('Enter');
}

const select = (page: Page, ids: string[]) =>
  page.evaluate((ids) => (window as any).__debugCanvasStore.getState().setSelectedNodes(ids), ids);

let fake: FakeAiServer;
test.beforeEach(async () => {
  fake = await startFakeAi();
  fake.always('chat', { delayMs: 100, json: { model: 'deepseek-chat', choices: [{ message: { content: '<b>好的</b>，已经安排' } }] } });
});
test.afterEach(async () => {
  await fake.close();
});

test('the start page request is the first message of its own page only, once, and survives a reload', async ({ page }) => {
  await openWithFake(page, fake);
  await openDiscover(page);
  await page.getByRole('textbox', { name: '描述你要生成的内容' }).fill('做一个咖啡品牌的15秒宣传片，要有电影感');
  await page.getByRole('button', { name: '发送' }).click();
  await expect(page).toHaveURL(/\/canvas\/c-/);
  const pageId = pageIdOf(page);
  await expect(bubbles(page)).toHaveText(['做一个咖啡品牌的15秒宣传片，要有电影感']);
  await expect(page.locator('.cp-conv-title')).toHaveText('做一个咖啡品牌的15秒宣…');
  const convs = await conversationsOf(page, pageId);
  expect(convs.map((c) => [c.title, c.messages.map((m) => m.role)])).toEqual([['做一个咖啡品牌的15秒宣…', ['user']]]);

  // Another page gets none of it.
  await goToCanvas(page, 'c-other');
  await expect(page.locator('.cp-empty')).toHaveText('开始对话，AI 将根据你的描述生成内容');
  await page.goBack();
  await expect(bubbles(page)).toHaveCount(1);
  await expect.poll(async () => (await liveNodes(page))[0]?.status, { timeout: ceiling(20_000) }).toBe('done');
  await page.reload();
  await expect(bubbles(page)).toHaveText(['做一个咖啡品牌的15秒宣传片，要有电影感']);
  // the task did not run again and the copilot was never asked
  expect(fake.requestsOf('chat')).toHaveLength(1);
});

test.describe('canvas commands answer with their reports', () => {
  test('each command, with and without something to do', async ({ page }) => {
    await openWithFake(page, fake);
    await goToCanvas(page, 'c-cmds');
    await expect(page.locator('.cp-empty')).toBeVisible();
    // Empty canvas first.
    const cases: Array<[string, string, (() => Promise<void>)?]> = [
      ['全部重新生成', '画布上还没有节点。'],
      ['整理一下画布', '画布上至少需要 2 个节点才能整理。'],
      ['重新生成', '请先在画布上选中要重新生成的节点；想全部重跑可以直接说「全部重新生成」。'],
      ['删除所有空节点', '没有找到空节点。'],
      ['把选中的节点连起来', '请至少选中 2 个节点再连线。'],
      ['改成竖屏', '请先选中要调整画幅比例的节点。'],
      ['时长改成 8 秒', '请先选中要调整时长的节点。'],
      ['优化一下提示词', '请先选中要优化提示词的节点；想整张画布一起优化可以说「优化所有节点的提示词」。'],
      ['优化所有节点的提示词', '画布上还没有带提示词的节点。'],
    ];
    for (const [text, reply] of cases) {
      await say(page, text);
      await expect(bubbles(page).last()).toHaveText(reply);
    }

    // Three nodes at x 300, 100, 200 (placed below), one of them empty with a blank prompt.
    await page.evaluate(() => {
      const s = (window as any).__debugCanvasStore;
      const mk = (id: string, x: number, prompt: string, extra: object = {}) => ({
        id, type: 'text', position: { x, y: 0 }, data: { kind: 'text', label: id, status: 'idle', prompt, ...extra },
      });
      s.setState({
        nodes: [mk('n300', 300, '三'), mk('n100', 100, '一'), mk('n200', 200, '二'), mk('blank', 600, '   '), mk('busy', 700, '', { status: 'generating' }), mk('made', 800, '', { result: '有结果' })],
        edges: [],
      });
    });
    await say(page, '帮我删除所有空节点');
    await expect(bubbles(page).last()).toHaveText('已删除 1 个空节点。');
    expect((await liveNodes(page)).map((n) => n.id)).toEqual(['n300', 'n100', 'n200', 'busy', 'made']);

    await select(page, ['n300', 'n100', 'n200']);
    await say(page, '把选中的节点连起来');
    await expect(bubbles(page).last()).toHaveText('已按从左到右的顺序连接 2 对选中节点。');
    const edges = await page.evaluate(() => (window as any).__debugCanvasStore.getState().edges.map((e: any) => `${e.source}>${e.target}`));
    expect(edges).toEqual(['n100>n200', 'n200>n300']);
    await say(page, '这几个连一下');
    await expect(bubbles(page).last()).toHaveText('选中的节点之间已经连好了。');

    await say(page, '改成竖屏');
    await expect(bubbles(page).last()).toHaveText('已将 3 个节点的画幅比例改为 9:16。');
    await select(page, ['n100', 'n200']);
    await say(page, '把时长设置为2.5s');
    await expect(bubbles(page).last()).toHaveText('已将 2 个节点的时长改为 2.5 秒。');
    const data = await page.evaluate(() => (window as any).__debugCanvasStore.getState().nodes.filter((n: any) => n.id.startsWith('n')).map((n: any) => [n.id, n.data.ratio, n.data.duration]));
    expect(data).toEqual([
      ['n300', '9:16', undefined],
      ['n100', '9:16', 2.5],
      ['n200', '9:16', 2.5],
    ]);

    await say(page, '整理一下画布');
    await expect(bubbles(page).last()).toHaveText('已按依赖关系重新整理画布布局，可用 Ctrl/Cmd+Z 撤销。');
    await say(page, '重跑一下');
    await expect(bubbles(page).last()).toHaveText('已开始重新生成 2 个选中节点（含下游级联），进度可在节点卡片上查看。');
    // No copilot call for any command.
    expect(fake.requestsOf('chat').filter((r) => JSON.stringify(r.json).includes('你是一个创意 AI 助手'))).toHaveLength(0);
  });
});

test('a content request creates a running text node, asks the copilot with its system prompt and limit, and shows the answer as text', async ({ page }) => {
  await openWithFake(page, fake);
  await goToCanvas(page, 'c-create');
  await layOut(page, [{ id: 'img', kind: 'image', status: 'done', result: 'data:image/png;base64,AAAA' }, { id: 'gone', prompt: '被删' }]);
  // "@" mentions: the list opens, filters, Enter picks the first row.
  await box(page).click();
  await page.keyboard.type('参考@');
  const list = page.locator('.cp-mention');
  await expect(list.locator('.cp-mention-head')).toHaveText('引用画布节点');
  await expect(list.locator('.cp-mention-row')).toHaveCount(2);
  await page.keyboard.type('im');
  await expect(list.locator('.cp-mention-row')).toHaveCount(1);
  await expect(list.locator('.cp-mention-row')).toContainText(['图片img已完成']);
  await page.keyboard.press('Enter');
  await expect(list).toHaveCount(0);
  await expect(box(page)).toHaveValue('参考@img ');
  await page.keyboard.type('和@');
  await list.locator('.cp-mention-row', { hasText: 'gone' }).click();
  await expect(page.locator('.cp-ref-chip')).toHaveText(['@img×', '@gone×']);
  await expect(box(page)).toBeFocused();
  // One of the two nodes goes before the send.
  await page.evaluate(() => (window as any).__debugCanvasStore.getState().deleteNode('gone'));
  await page.keyboard.type('写一首关于秋天的诗');
  await page.keyboard.press('Enter');

  await expect(bubbles(page).last()).toHaveText('已参考 2 个画布节点。\n<b>好的</b>，已经安排', { timeout: ceiling(30_000) });
  await expect(page.locator('.cp-bubble b')).toHaveCount(0);
  await expect(page.locator('.cp-msg-ref')).toHaveText(['@img', '@gone']);
  await expect(page.locator('.cp-bubble.is-user')).toHaveCSS('border-radius', '8px');
  await expect(page.locator('.cp-bubble.is-user')).toHaveCSS('background-color', 'rgba(75, 63, 227, 0.12)');
  await expect(page.locator('.cp-role')).toHaveText(['我', 'AI']);
  await page.screenshot({ path: test.info().outputPath('chat-conversation.png') });
  const nodes = await liveNodes(page);
  const made = nodes.find((n) => !['img'].includes(n.id))!;
  expect(made.type).toBe('text');
  expect(made.prompt).toBe('【引用节点：img（图片）】\n（二进制附件，已作为参考图/素材传入）\n\n———\n\n参考@img 和@gone 写一首关于秋天的诗');
  expect(made.status).toBe('done');
  const copilot = fake.requestsOf('chat').map((r) => r.json as any).find((j) => j.messages[0].content === '你是一个创意 AI 助手，回答要简洁、专业、有画面感。');
  expect(copilot.max_tokens).toBe(512);
  expect(copilot.messages).toEqual([
    { role: 'system', content: '你是一个创意 AI 助手，回答要简洁、专业、有画面感。' },
    { role: 'user', content: '参考@img 和@gone 写一首关于秋天的诗' },
  ]);
});

test('in the box Shift+Enter starts a new line and sends nothing; Enter sends the lines as one message and takes the reference chips away', async ({ page }) => {
  await openWithFake(page, fake);
  await goToCanvas(page, 'c-box');
  await layOut(page, [{ id: 'img', kind: 'image', status: 'done', result: 'data:image/png;base64,AAAA' }]);
  await box(page).click();
  await page.keyboard.type('第一行');
  await page.keyboard.press('Shift+Enter');
  await page.keyboard.type('第二行 参考@');
  await expect(page.locator('.cp-mention-row')).toHaveCount(1);
  await page.keyboard.press('Enter');
  await expect(page.locator('.cp-ref-chip')).toHaveText(['@img×']);
  await expect(box(page)).toHaveValue('第一行\n第二行 参考@img ');
  await expect(page.locator('.cp-empty')).toBeVisible();
  expect(await conversationsOf(page, 'c-box').then((c) => c.flatMap((x) => x.messages))).toEqual([]);

  await page.keyboard.press('Enter');
  await expect(bubbles(page).first().locator('.cp-msg-ref')).toHaveText(['@img']);
  await expect
    .poll(() => conversationsOf(page, 'c-box').then((c) => c.flatMap((x) => x.messages).map((m) => m.content)[0]))
    .toBe('第一行\n第二行 参考@img');
  await expect(box(page)).toHaveValue('');
  await expect(page.locator('.cp-ref-chip')).toHaveCount(0);
  await expect(bubbles(page)).toHaveCount(2, { timeout: ceiling(30_000) });
  // still none after the answer
  await expect(page.locator('.cp-ref-chip')).toHaveCount(0);
});

test('a failing copilot call is answered with the failure text; a failing send is logged, shown and leaves the panel usable', async ({ page }) => {
  await openWithFake(page, fake);
  await goToCanvas(page, 'c-fail');
  // the node's run succeeds, the copilot's call fails
  fake.script('chat', { json: { choices: [{ message: { content: '节点文本' } }] } }, { status: 401, json: { error: { message: 'bad key' } } });
  await say(page, '写一段开场白');
  await expect(bubbles(page).last()).toContainText('（模型调用失败：', { timeout: ceiling(30_000) });
  await expect(bubbles(page).last()).toContainText('。节点内容仍已创建在画布上，可在节点卡片内查看生成结果。）');

  const errors: string[] = [];
  page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
  await page.evaluate(() => {
    (window as any).__debugCanvasStore.setState({ createNodesFromPrompt: () => Promise.reject(new Error('画布拒绝了')) });
  });
  await say(page, '再写一段');
  await expect(page.locator('.nc-item.nc-error', { hasText: '发送失败' })).toBeVisible();
  await expect(bubbles(page).last()).toHaveText('再写一段');
  expect(errors.some((e) => e.includes('[chat] send failed'))).toBe(true);
  // usable again: the next message goes through
  await say(page, '自动布局');
  await expect(bubbles(page).last()).toHaveText('画布上至少需要 2 个节点才能整理。');
});

test('a skill picked in the picker expands into its chain once; the next request is plain', async ({ page }) => {
  await installTestHooks(page);
  await page.goto('/canvas/c-skill');
  await expect(box(page)).toBeVisible({ timeout: ceiling(20_000) });
  const panel = page.locator('[data-testid="chat-panel"]');
  await panel.getByRole('button', { name: 'Skill' }).click();
  const row = page.locator('.ms-dropdown .ms-row').first();
  const cmd = await page.evaluate(() => (window as any).__quillmarkTestHooks.settings.getState().skills.find((s: any) => s.enabled !== false).cmd as string);
  await row.click();
  await say(page, '做一个新品宣传');
  await expect(bubbles(page).last()).toContainText(`已为 Skill「${cmd}」在画布上创建了 `, { timeout: ceiling(60_000) });
  const chain = (await liveNodes(page)).length;
  expect(chain).toBeGreaterThan(1);
  await expect(bubbles(page).last()).toHaveText(
    `已为 Skill「${cmd}」在画布上创建了 ${chain} 个节点（从左到右预连线），第一个节点已开始生成，后续节点将自动按依赖顺序依次执行。`,
  );
  await say(page, '再来一个');
  await expect(bubbles(page)).toHaveCount(4, { timeout: ceiling(30_000) });
  expect((await liveNodes(page)).length).toBe(chain + 1);
});

test('uploads become finished nodes; a PDF is skipped', async ({ page }) => {
  await installTestHooks(page);
  await page.goto('/canvas/c-up');
  await expect(box(page)).toBeVisible({ timeout: ceiling(20_000) });
  const chooser = page.waitForEvent('filechooser');
  await page.getByRole('button', { name: '上传参考图片/视频/音频到画布' }).click();
  await (await chooser).setFiles([
    { name: 'doc.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4') },
    { name: 'pic.png', mimeType: 'image/png', buffer: Buffer.from('89504e47', 'hex') },
    { name: 'song.mp3', mimeType: 'audio/mpeg', buffer: Buffer.from('ID3') },
  ]);
  await expect.poll(async () => (await liveNodes(page)).map((n) => [n.type, n.prompt, n.status])).toEqual([
    ['image', 'pic.png', 'done'],
    ['audio', 'song.mp3', 'done'],
  ]);
  const [image] = await liveNodes(page);
  expect(image!.result).toMatch(/^data:image\/png;base64,/);
  await expect(bubbles(page)).toHaveCount(0);
  expect(await page.getByTestId('chat-upload').inputValue()).toBe('');
});

test('typing in the box of a long conversation redraws neither the message list nor its messages', async ({ page }) => {
  await page.addInitScript(() => {
    (window as unknown as Record<string, unknown>).__quillmarkTestHooks = { chatRenders: {} };
  });
  await page.goto('/canvas/c-long');
  await expect(page.locator('.cp-empty')).toBeVisible({ timeout: ceiling(20_000) });
  await page.evaluate(() => {
    const hooks = (window as unknown as { __quillmarkTestHooks: Record<string, any> }).__quillmarkTestHooks;
    const messages = Array.from({ length: 200 }, (_, i) => ({ id: `m-${i}`, role: i % 2 ? 'assistant' : 'user', content: `消息 ${i}`, timestamp: 1_760_000_000_000 + i }));
    hooks.chat.setState({
      conversationsByPage: { 'c-long': [{ id: 'conv-long', title: '长对话', createdAt: 1_760_000_000_000, messages }] },
      activeConvByPage: { 'c-long': 'conv-long' },
    });
  });
  // the list opens at its newest message
  await expect(bubbles(page).last()).toHaveText('消息 199');
  await box(page).click();
  const renders = () => page.evaluate(() => ({ ...(window as unknown as { __quillmarkTestHooks: { chatRenders: Record<string, number> } }).__quillmarkTestHooks.chatRenders }));
  const before = await renders();
  await page.keyboard.type('镜头');
  await expect(box(page)).toHaveValue('镜头');
  const after = await renders();
  // the panel itself follows the text; the list and its drawn messages stay as they were
  expect(after.panel).toBeGreaterThan(before.panel ?? 0);
  expect([after.list, after.message]).toEqual([before.list, before.message]);
});
