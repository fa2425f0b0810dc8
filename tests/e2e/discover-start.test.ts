/** The start page: a typed request or a showcase card becomes a running canvas page. */
import { startFakeAi, type FakeAiServer } from '../fake-ai/server';
import { openWithFake } from './engine-helpers';
import { liveNodes, materials, openDiscover, pageIdOf, storedTree } from './discover-helpers';
import { installTestHooks } from './support/shellHelpers';
import { expect, test } from './support/fixtures';
import { ceiling } from '../../scripts/machine.mjs';

test.describe.configure({ timeout: ceiling(90_000) });

const REQUEST = '做一个咖啡品牌的15秒宣传片，要有电影感';
const LABEL = '做一个咖啡品牌的15秒宣…';

test.describe('a typed request against the endpoint', () => {
  let fake: FakeAiServer;
  test.beforeEach(async () => {
    fake = await startFakeAi();
    fake.always('chat', { delayMs: 400, json: { model: 'deepseek-chat', choices: [{ message: { content: '咖啡宣传片的文案' } }] } });
  });
  test.afterEach(async () => {
    await fake.close();
  });

  test('becomes a page in the tree, a running text node and a material, and a reload runs nothing again', async ({ page }) => {
    await openWithFake(page, fake);
    await openDiscover(page);
    const box = page.getByRole('textbox', { name: '描述你要生成的内容' });
    const send = page.getByRole('button', { name: '发送' });

    // Blank: the send button looks disabled and does nothing.
    await expect(send).not.toHaveClass(/is-ready/);
    await expect(send).toHaveCSS('cursor', 'not-allowed');
    await box.click();
    await page.keyboard.type('   ');
    // a real click on the button that only looks disabled
    await send.click({ force: true });
    await expect(page).toHaveURL(/\/discover$/);

    // Enter adds a line; it does not send.
    await box.fill('');
    await page.keyboard.type('第一行');
    await page.keyboard.press('Enter');
    await page.keyboard.type('第二行');
    await expect(box).toHaveValue('第一行\n第二行');
    await expect(page).toHaveURL(/\/discover$/);
    await expect(send).toHaveClass(/is-ready/);
    await expect(send).toHaveClass(/is-glow/);

    await box.fill('');
    await page.keyboard.type(REQUEST);
    await send.click();

    await expect(page).toHaveURL(/\/canvas\/c-[A-Za-z0-9_-]{10}$/);
    const pageId = pageIdOf(page);
    const tree = await storedTree(page);
    expect(tree.ungrouped.at(-1)).toMatchObject({ label: LABEL, path: `/canvas/${pageId}` });
    await expect(page.locator('.al-item-name', { hasText: LABEL })).toBeVisible();

    // One text node with the whole request, running, then done with the endpoint's answer.
    await expect.poll(async () => (await liveNodes(page)).map((n) => [n.type, n.prompt]), { timeout: ceiling(20_000) }).toEqual([['text', REQUEST]]);
    const [node] = await liveNodes(page);
    await expect(page.locator(`.react-flow__node[data-id="${node!.id}"]`)).toBeVisible();
    await expect.poll(async () => (await liveNodes(page))[0]!.status, { timeout: ceiling(20_000) }).toBe('done');
    expect(fake.requestsOf('chat')).toHaveLength(1);
    expect(JSON.stringify(fake.requestsOf('chat')[0]!.json)).toContain(REQUEST);
    await expect.poll(async () => (await materials(page)).filter((m) => m.type === 'prompt').map((m) => m.url)).toEqual(['咖啡宣传片的文案']);

    // A reload keeps the page, its node and its tree entry, and sends nothing again.
    await expect.poll(() => page.evaluate(() => localStorage.getItem('varnel-canvas-state-v1')?.includes('咖啡宣传片的文案') ?? false)).toBe(true);
    await page.reload();
    await expect(page.locator(`.react-flow__node[data-id="${node!.id}"]`)).toBeVisible();
    expect((await liveNodes(page)).map((n) => [n.id, n.status])).toEqual([[node!.id, 'done']]);
    expect((await storedTree(page)).ungrouped.filter((i) => i.label === LABEL)).toHaveLength(1);
    // give a wrongly queued task every chance to start
    await expect(page.locator('.react-flow__node')).toHaveCount(1);
    expect(fake.requestsOf('chat')).toHaveLength(1);
  });

  test('into a chosen project, then, after clearing the choice, into the ungrouped list', async ({ page }) => {
    await openWithFake(page, fake);
    await openDiscover(page);
    await page.getByRole('button', { name: '选择项目' }).click();
    const menu = page.getByRole('menu');
    await expect(menu.getByRole('menuitem')).toHaveText(['项目新手指引', 'Q', '新建项目']);
    await menu.getByRole('menuitem', { name: '项目新手指引' }).click();
    await expect(menu).toHaveCount(0);
    await expect(page.locator('.dp-proj-label')).toHaveText('项目新手指引');

    await page.getByRole('textbox', { name: '描述你要生成的内容' }).click();
    await page.keyboard.type('十二个字的请求正好十二字');
    await page.getByRole('button', { name: '发送' }).click();
    await expect(page).toHaveURL(/\/canvas\/c-/);
    await page.locator('.canvas-wrapper').waitFor();
    let tree = await storedTree(page);
    expect(tree.folders[0]!.children.at(-1)).toMatchObject({ label: '十二个字的请求正好十二字', path: `/canvas/${pageIdOf(page)}` });

    // Back on the start page the choice starts afresh; choose, clear, send.
    await page.goBack();
    await openDiscover(page);
    await expect(page.locator('.dp-proj-label')).toHaveText('选择项目');
    await page.getByRole('button', { name: '选择项目' }).click();
    await page.getByRole('menuitem', { name: 'Q', exact: true }).click();
    await page.getByRole('button', { name: '不选择项目' }).click();
    await expect(page.locator('.dp-proj-label')).toHaveText('选择项目');
    await page.getByRole('textbox', { name: '描述你要生成的内容' }).click();
    await page.keyboard.type('未分组的请求');
    await page.getByRole('button', { name: '发送' }).click();
    await expect(page).toHaveURL(/\/canvas\/c-/);
    tree = await storedTree(page);
    expect(tree.ungrouped.at(-1)!.label).toBe('未分组的请求');
    expect(tree.folders[1]!.children).toEqual([]);
  });
});

test.describe('demo mode', () => {
  test('a showcase card opens its page with its prompt; the page starts afresh on return', async ({ page }) => {
    await installTestHooks(page);
    await openDiscover(page);
    await page.getByRole('textbox', { name: '描述你要生成的内容' }).click();
    await page.keyboard.type('留在框里的字');
    await page.locator('.dp-card[data-card="6"]').click();
    await expect(page).toHaveURL(/\/canvas\/c-/);
    const prompt = '参考「极简产品展示」的风格创作：纯净背景下的产品旋转展示，光影流转间尽显品质。';
    expect((await storedTree(page)).ungrouped.at(-1)!.label).toBe('极简产品展示');
    await expect.poll(async () => (await liveNodes(page)).map((n) => n.prompt)).toEqual([prompt]);
    await expect.poll(async () => (await liveNodes(page))[0]!.status, { timeout: ceiling(20_000) }).toBe('done');
    expect((await liveNodes(page))[0]!.result).toContain('极简产品展示');

    await page.goBack();
    await openDiscover(page);
    // The start page's state is not kept between visits.
    await expect(page.getByRole('textbox', { name: '描述你要生成的内容' })).toHaveValue('');
  });
});

test.describe('pills', () => {
  const table: Array<[string, string[]]> = [
    ['Skill', ['19', '20']],
    ['MV', ['3', '4', '15']],
    ['红人带货', ['16', '17', '18']],
    ['特效包装', ['1', '10']],
    ['精选', Array.from({ length: 20 }, (_, i) => String(i + 1))],
  ];
  test('each pill shows its cards, in order', async ({ page }) => {
    await installTestHooks(page);
    await openDiscover(page);
    const pills = page.locator('.dp-cat');
    await expect(pills).toHaveText(['精选', '特效包装', '红人带货', '影视片头', 'MV', '二次元PV', '品牌广告', 'UI动效', 'Skill']);
    await expect(page.locator('.dp-cat.is-active')).toHaveText('精选');
    for (const [pill, ids] of table) {
      await page.locator('.dp-filter').getByRole('button', { name: pill, exact: true }).click();
      await expect(page.locator('.dp-cat.is-active')).toHaveText(pill);
      await expect.poll(() => page.locator('.dp-card').evaluateAll((els) => els.map((e) => e.getAttribute('data-card')))).toEqual(ids);
    }
    // Enter on a focused pill chooses it too.
    await page.locator('.dp-filter').getByRole('button', { name: 'UI动效', exact: true }).focus();
    await page.keyboard.press('Enter');
    await expect.poll(() => page.locator('.dp-card').evaluateAll((els) => els.map((e) => e.getAttribute('data-card')))).toEqual(['7', '11', '14']);
  });
});
