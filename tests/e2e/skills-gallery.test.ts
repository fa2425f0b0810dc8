/** The skill gallery: pills and search through the real controls, and each card and button opening its page. */
import type { Page } from '@playwright/test';
import { openWithFake, useFakeAi } from './engine-helpers';
import { expect, test } from './support/fixtures';
import { installTestHooks } from './support/shellHelpers';
import { dialog, panelTitle, skillCards, typeInto } from './settings-helpers';
import { labels, treeNow, treeReady } from './tree-helpers';

const ai = useFakeAi(90_000);

const cardTitles = (page: Page) => page.locator('.sk-card .sk-card-title');
const bubbles = (page: Page) => page.locator('.cp-messages .cp-bubble');
const pageNodes = (page: Page) =>
  page.evaluate(() =>
    (window as unknown as { __debugCanvasStore: { getState(): { nodes: Array<{ id: string; type?: string; data: { label?: string; prompt?: string } }> } } }).__debugCanvasStore
      .getState()
      .nodes.map((n) => ({ kind: n.type, label: n.data.label, prompt: n.data.prompt })),
  );

async function openGallery(page: Page) {
  await openWithFake(page, ai.fake);
  await page.getByRole('button', { name: '帮助' }).click();
  await page.getByRole('menuitem', { name: 'Skill 中心' }).click();
  await expect(page).toHaveURL(/\/skills$/);
  await treeReady(page);
}

const T = {
  c1: '3D动画短片',
  c2: '品牌宣传短片生成器',
  c4: '纸拼贴讲解动画',
  c5: '音乐MV动态字幕生成器',
  c6: '手绘实拍融合视频生成器',
  c8: '第一视角 FPV 穿越生成',
  c9: '短剧角色一致性生成',
  c11: '教育科普动画',
};

test('pills and search choose the cards, the section title and the empty text', async ({ page }) => {
  await openGallery(page);
  await expect(page.locator('.sk-cat')).toHaveText(['全部', '精选', '短剧漫剧', '专业影视', '动画', '商业广告', '电商', '教育', '创意实验', '音乐音乐', '平台工具']);
  const cases: Array<{ pill: string; search: string; title: string; cards: string[]; empty?: string }> = [
    { pill: '全部', search: '', title: '官方精选', cards: [T.c1, T.c2, '极简产品广告生成器', T.c4, T.c5, T.c6, '人物微表情视频生成', T.c8, T.c9, '智能配音与音效', T.c11] },
    { pill: '精选', search: '', title: '精选', cards: [T.c1, T.c2, T.c5, T.c9] },
    { pill: '动画', search: '', title: '动画', cards: [T.c1, T.c4] },
    { pill: '音乐音乐', search: '', title: '音乐音乐', cards: [T.c5] },
    { pill: '全部', search: 'mv', title: '官方精选', cards: [T.c5] },
    { pill: '全部', search: 'FPV', title: '官方精选', cards: [T.c8] },
    { pill: '全部', search: '动画', title: '官方精选', cards: [T.c1, T.c4, T.c6, T.c11] },
    { pill: '教育', search: ' XyZ ', title: '教育', cards: [], empty: '没有匹配「XyZ」的 Skill' },
  ];
  const search = page.getByPlaceholder('搜索 Skill...');
  for (const c of cases) {
    await page.locator('.sk-cat', { hasText: new RegExp(`^${c.pill}$`) }).click();
    await search.fill(c.search);
    await expect(page.locator('.sk-cat.is-active')).toHaveText(c.pill);
    await expect(page.locator('.sk-section-title'), JSON.stringify(c)).toHaveText(c.title);
    await expect(cardTitles(page), JSON.stringify(c)).toHaveText(c.cards);
    if (c.empty) await expect(page.locator('.sk-empty')).toHaveText(c.empty);
    else await expect(page.locator('.sk-empty')).toHaveCount(0);
  }

  // the own tab: no own skills yet; the pills stay but do not filter
  await search.fill('');
  await page.getByRole('tab', { name: '我的 Skill' }).click();
  await expect(page.locator('.sk-section-title')).toHaveText('我的 Skill');
  await expect(page.locator('.sk-empty')).toHaveText('还没有自建 Skill，点击右上角「安装Skill」在设置里创建');
  await expect(page.locator('.sk-cat')).toHaveCount(11);
});

test('a built-in card opens a new page that runs its request; its label is cut after twelve characters', async ({ page }) => {
  await openGallery(page);
  await page.locator('.sk-card', { hasText: T.c8 }).click();
  await expect(page).toHaveURL(/\/canvas\/[^/]+$/);
  const tree = await treeNow(page);
  expect(labels(tree.ungrouped).at(-1)).toBe('第一视角 FPV 穿越生…');
  const prompt = `【Skill：${T.c8}】\n先确认时长和画幅，再按场景空间设定走线几何，生成连续沉浸的第一人称 FPV 一镜到底穿越视频。`;
  await expect.poll(() => pageNodes(page)).toEqual([expect.objectContaining({ kind: 'text', prompt })]);
  await expect(bubbles(page)).toHaveText([prompt]);
  await expect.poll(() => ai.fake.requestsOf('chat').length).toBeGreaterThan(0);
});

test('"通过 Quillmark 创建" opens an empty page named 新建 Skill and asks nothing of the endpoint', async ({ page }) => {
  await openGallery(page);
  await page.getByRole('button', { name: '通过 Quillmark 创建' }).click();
  await expect(page).toHaveURL(/\/canvas\/[^/]+$/);
  expect(labels((await treeNow(page)).ungrouped).at(-1)).toBe('新建 Skill');
  await expect(bubbles(page)).toHaveText(['我想用 Quillmark 创建一个新的 Skill 工作流，请先帮我梳理它要完成的任务、输入与输出。']);
  await expect(page.locator('.cp-conv-title')).toHaveText('新建 Skill');
  await expect.poll(() => pageNodes(page)).toEqual([]);
  expect(ai.fake.requests.length).toBe(0);
});

test('"安装Skill" opens the keys panel; an own skill added there has a card that starts its chain', async ({ page }) => {
  await installTestHooks(page);
  await openGallery(page);
  await page.getByRole('button', { name: '安装Skill' }).click();
  await expect(dialog(page)).toBeVisible();
  await expect(panelTitle(page)).toContainText('设置密钥');
  await page.locator('.stg-tab', { hasText: 'Skill' }).click();
  await page.locator('.stg-add').click();
  const added = skillCards(page).last();
  await typeInto(added.getByRole('textbox', { name: '命令' }), '/promo-video');
  await page.keyboard.press('Escape');

  await page.getByRole('tab', { name: '我的 Skill' }).click();
  const own = page.locator('.sk-card');
  await expect(own).toHaveCount(1);
  await expect(own.locator('.sk-card-title')).toHaveText('新 Skill');
  await expect(own.locator('.sk-tag')).toHaveText('/promo-video');
  await expect(own.locator('.sk-meta')).toContainText('我');
  await expect(own.locator('.sk-meta')).toContainText('—');

  await own.click();
  await expect(page).toHaveURL(/\/canvas\/[^/]+$/);
  // the command's chain: more than one node, each labelled by its step
  await expect.poll(async () => (await pageNodes(page)).length).toBeGreaterThan(1);
});

test('the gallery at 1440×900', async ({ page }) => {
  await page.setViewportSize({ width: 1440, height: 900 });
  await openGallery(page);
  await expect(cardTitles(page)).toHaveCount(11);
  const grid = await page.locator('.sk-grid').evaluate((el) => getComputedStyle(el).gridTemplateColumns.split(' ').length);
  expect(grid).toBe(4);
  await page.screenshot({ path: test.info().outputPath('skills-gallery.png') });
});
