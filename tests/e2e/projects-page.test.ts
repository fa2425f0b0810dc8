/** The projects page driven by pointer and keyboard: routes, cards, search, sorts, rename, moving pages. */
import type { Locator, Page } from '@playwright/test';
import { expect, test } from './support/fixtures';
import { folder, item, labels, seedTree, treeNow, treeReady, treeLines } from './tree-helpers';
import { ceiling } from '../../scripts/machine.mjs';

test.describe.configure({ timeout: ceiling(60_000) });

const projectCards = (page: Page) => page.locator('.pp-card');
const projectCard = (page: Page, label: string) => page.locator('.pp-card', { has: page.locator('.ft-title', { hasText: new RegExp(`^${label}$`) }) });
const pageCard = (page: Page, label: string) => page.locator('.pp-item-card', { has: page.locator('.pp-item-label', { hasText: new RegExp(`^${label}$`) }) });
const search = (page: Page) => page.getByRole('textbox', { name: '搜索' });
const ctx = (page: Page) => page.locator('.pp-ctx');

async function open(page: Page, path: string) {
  await page.goto(path);
  await treeReady(page);
  await page.locator('.pp-page').waitFor();
}

/** Opens the context menu of a card through its more button. */
async function moreMenu(page: Page, card: Locator) {
  await card.hover();
  await card.getByRole('button', { name: '更多' }).click();
  await expect(ctx(page)).toBeVisible();
  return ctx(page);
}

test('routes by id and by path open a project; an unknown id shows the list', async ({ page }) => {
  await seedTree(page);
  for (const path of ['/projects/f1', '/projects/folder-tutorial']) {
    await open(page, path);
    await expect(page.locator('.pp-crumb-current')).toHaveText('项目新手指引');
    await expect(page.locator('.pp-title')).toHaveText('创作页');
    await expect(page.getByRole('tab')).toHaveText(['创作页', '项目资产']);
    await expect(page.locator('.pp-item-label')).toHaveText(['detail-page-skill-course', '123']);
    await expect(page.locator('.pp-item-line').first()).toHaveText('创作页');
  }
  // the breadcrumb goes back to the list
  await page.getByRole('link', { name: '项目库' }).click();
  await expect(page).toHaveURL(/\/projects$/);
  await expect(page.locator('.pp-title')).toHaveText('项目库');
  await expect(page.locator('.pp-desc')).toHaveText('整理创作页面、管理项目资产，集中呈现项目内容');

  await open(page, '/projects/no-such-project');
  await expect(page.locator('.pp-title')).toHaveText('项目库');
  await expect(page.locator('.ft-title')).toHaveText(['项目新手指引', 'Q']);
});

test('project cards: badge and look by page count, today as subtitle; a click opens, a page card opens its canvas', async ({ page }) => {
  await seedTree(page);
  await open(page, '/projects');
  const tutorial = projectCard(page, '项目新手指引');
  await expect(tutorial.locator('.ft-badge')).toHaveText('2');
  await expect(tutorial.locator('.ft-thumb')).toHaveClass(/is-filled/);
  const q = projectCard(page, 'Q');
  await expect(q.locator('.ft-badge')).toHaveCount(0);
  await expect(q.locator('.ft-thumb')).not.toHaveClass(/is-filled/);
  const today = await page.evaluate(() => {
    const d = new Date();
    return `${d.getFullYear()}.${d.getMonth() + 1}.${d.getDate()}`;
  });
  await expect(page.locator('.ft-subtitle')).toHaveText([today, today]);

  // the more button shows on hover only
  await expect(tutorial.locator('.ft-action')).toHaveCSS('opacity', '0');
  await tutorial.hover();
  await expect(tutorial.locator('.ft-action')).toHaveCSS('opacity', '1');

  await tutorial.click();
  await expect(page).toHaveURL(/\/projects\/f1$/);
  await pageCard(page, '123').click();
  await expect(page).toHaveURL(/\/canvas\/3$/);
});

test('search filters projects, and inside a project its pages, with the empty texts', async ({ page }) => {
  await seedTree(page);
  await open(page, '/projects');
  await search(page).fill('新手');
  await expect(page.locator('.ft-title')).toHaveText(['项目新手指引']);
  await search(page).fill('  q ');
  await expect(page.locator('.ft-title')).toHaveText(['Q']);
  await search(page).fill('不存在');
  await expect(projectCards(page)).toHaveCount(0);
  await expect(page.locator('.pp-empty')).toHaveText('暂无项目，点击"新建项目"创建');

  await search(page).fill('');
  await projectCard(page, '项目新手指引').click();
  // The project is shown once its pages are: typed sooner, the search would still be the list's.
  await expect(page.locator('.pp-item-label')).toHaveText(['detail-page-skill-course', '123']);
  await expect(search(page)).toHaveValue('');
  await search(page).fill('DETAIL');
  await expect(page.locator('.pp-item-label')).toHaveText(['detail-page-skill-course']);
  await search(page).fill('xyz');
  await expect(page.locator('.pp-empty')).toHaveText('暂无创作页，点击"新建创作页"创建');

  // a project without pages shows the same empty text
  await page.goto('/projects/folder-q');
  await expect(page.locator('.pp-empty')).toHaveText('暂无创作页，点击"新建创作页"创建');
});

test('the three sorts: alphabetical by the locale, the others in creation order', async ({ page }) => {
  await seedTree(page, { pinned: [], folders: [folder('a', 'beta'), folder('b', 'Alpha'), folder('c', '项目'), folder('d', 'alpha 2')], ungrouped: [] });
  await open(page, '/projects');
  const sortButton = page.locator('.pp-sort-btn');
  await expect(sortButton).toHaveText('最近打开');
  await expect(page.locator('.ft-title')).toHaveText(['beta', 'Alpha', '项目', 'alpha 2']);
  const byLocale = await page.evaluate(() => ['beta', 'Alpha', '项目', 'alpha 2'].sort((a, b) => a.localeCompare(b)));

  for (const [label, order] of [
    ['字母排序', byLocale],
    ['最近创建', ['beta', 'Alpha', '项目', 'alpha 2']],
    ['字母排序', byLocale],
    ['最近打开', ['beta', 'Alpha', '项目', 'alpha 2']],
  ] as const) {
    await sortButton.click();
    const menu = page.locator('.pp-menu');
    await expect(menu.getByRole('menuitemradio')).toHaveText(['最近打开', '最近创建', '字母排序']);
    await menu.getByRole('menuitemradio', { name: label }).click();
    await expect(menu).toHaveCount(0);
    await expect(sortButton).toHaveText(label);
    await expect(page.locator('.ft-title')).toHaveText([...order]);
  }
  // the current sort is ticked; a press outside closes the menu
  await sortButton.click();
  await expect(page.getByRole('menuitemradio', { name: '最近打开' })).toHaveAttribute('aria-checked', 'true');
  await page.locator('.pp-body').click({ position: { x: 5, y: 5 } });
  await expect(page.locator('.pp-menu')).toHaveCount(0);
  // the stored order never changed
  expect(labels((await treeNow(page)).folders)).toEqual(['beta', 'Alpha', '项目', 'alpha 2']);
});

test.describe('rename', () => {
  test('a project from its more menu or right click: Enter or leaving commits, blanks and Escape keep the name', async ({ page }) => {
    await seedTree(page);
    await open(page, '/projects');
    const field = page.locator('.pp-rename-input');

    const menu = await moreMenu(page, projectCard(page, 'Q'));
    await expect(menu.getByRole('menuitem')).toHaveText(['重命名', '移入项目', '移出项目']);
    await menu.getByRole('menuitem', { name: '重命名' }).click();
    await expect(ctx(page)).toHaveCount(0);
    await expect(field).toBeFocused();
    await expect(field).toHaveValue('Q');
    // the more button is gone while the name is edited; a click in the field does not open the project
    await expect(projectCard(page, 'Q').locator('.pp-more')).toHaveCount(0);
    await field.click();
    await expect(page).toHaveURL(/\/projects$/);
    await field.fill('  海边短片 ');
    await field.press('Enter');
    await expect(field).toHaveCount(0);
    expect(labels((await treeNow(page)).folders)).toEqual(['项目新手指引', '海边短片']);

    // right click on the card opens the same menu at the pointer
    const card = projectCard(page, '海边短片');
    const box = (await card.boundingBox())!;
    await card.click({ button: 'right', position: { x: 40, y: 40 } });
    const at = (await ctx(page).boundingBox())!;
    expect(Math.round(at.x)).toBe(Math.round(box.x + 40));
    expect(Math.round(at.y)).toBe(Math.round(box.y + 40));
    await ctx(page).getByRole('menuitem', { name: '重命名' }).click();
    await field.fill('   ');
    await field.press('Enter');
    await field.waitFor({ state: 'detached' });
    await card.click({ button: 'right' });
    await ctx(page).getByRole('menuitem', { name: '重命名' }).click();
    await field.fill('别的名字');
    await field.press('Escape');
    await field.waitFor({ state: 'detached' });
    expect(labels((await treeNow(page)).folders)).toEqual(['项目新手指引', '海边短片']);

    // leaving the field commits
    await card.click({ button: 'right' });
    await ctx(page).getByRole('menuitem', { name: '重命名' }).click();
    await field.fill('宣传片');
    await page.locator('.pp-head').click();
    await expect(projectCard(page, '宣传片')).toBeVisible();
    expect(labels((await treeNow(page)).folders)).toEqual(['项目新手指引', '宣传片']);
    // "移入项目" and "移出项目" on a project change nothing and close the menu
    for (const entry of ['移入项目', '移出项目']) {
      await projectCard(page, '宣传片').click({ button: 'right' });
      await ctx(page).getByRole('menuitem', { name: entry }).click();
      await expect(ctx(page)).toHaveCount(0);
    }
    expect(await treeNow(page)).toMatchObject({ folders: [{ id: 'f1', children: [{ id: 'c1' }, { id: 'c2' }] }, { id: 'f2', label: '宣传片', children: [] }] });
  });

  test('a page card renames its page inline', async ({ page }) => {
    await seedTree(page);
    await open(page, '/projects/f1');
    const menu = await moreMenu(page, pageCard(page, '123'));
    await menu.getByRole('menuitem', { name: '重命名' }).click();
    const field = page.locator('.pp-rename-input');
    await expect(field).toBeFocused();
    await expect(field).toHaveValue('123');
    await field.fill('第二集');
    await field.press('Enter');
    await expect(page.locator('.pp-item-label')).toHaveText(['detail-page-skill-course', '第二集']);
    expect((await treeNow(page)).folders[0]!.children.map((c) => c.label)).toEqual(['detail-page-skill-course', '第二集']);
    // still on the project: the click that ended the edit opened nothing
    await expect(page).toHaveURL(/\/projects\/f1$/);
  });
});

test('moving pages into another project and out to 未分组', async ({ page }) => {
  await seedTree(page);
  await open(page, '/projects/f1');
  // into "Q" through the submenu beside the menu
  let menu = await moreMenu(page, pageCard(page, 'detail-page-skill-course'));
  await menu.getByRole('menuitem', { name: '移入项目' }).hover();
  const submenu = page.locator('.al-submenu');
  await expect(submenu.getByRole('menuitem')).toHaveText(['项目新手指引', 'Q']);
  await submenu.getByRole('menuitem', { name: 'Q' }).click();
  await expect(ctx(page)).toHaveCount(0);
  await expect(page.locator('.pp-item-label')).toHaveText(['123']);
  expect((await treeNow(page)).folders.map((f) => f.children.map((c) => c.id))).toEqual([['c2'], ['c1']]);

  // out of the project: gone from the view at once, last under 未分组 in the sidebar
  menu = await moreMenu(page, pageCard(page, '123'));
  await menu.getByRole('menuitem', { name: '移出项目' }).click();
  await expect(page.locator('.pp-item-card')).toHaveCount(0);
  await expect(page.locator('.pp-empty')).toHaveText('暂无创作页，点击"新建创作页"创建');
  expect((await treeNow(page)).ungrouped.map((c) => c.id)).toEqual(['u1', 'c2']);
  expect((await treeLines(page)).slice(-2)).toEqual(['- test-canvas', '- 123']);

  // a press outside closes the menu
  await page.goto('/projects/folder-q');
  menu = await moreMenu(page, pageCard(page, 'detail-page-skill-course'));
  await page.locator('.pp-head').click();
  await expect(ctx(page)).toHaveCount(0);
});

test('Escape closes a card menu: a project card\'s from its more button or a right click, a page card\'s from its more button', async ({ page }) => {
  await seedTree(page);
  for (const [path, card, how] of [
    ['/projects', (p: Page) => projectCard(p, '项目新手指引'), 'more'],
    ['/projects', (p: Page) => projectCard(p, 'Q'), 'right'],
    ['/projects/f1', (p: Page) => pageCard(p, '123'), 'more'],
  ] as const) {
    await open(page, path);
    if (how === 'more') await moreMenu(page, card(page));
    else await card(page).click({ button: 'right' });
    await expect(ctx(page), `${path} ${how}`).toBeVisible();
    await page.keyboard.press('Escape');
    await expect(ctx(page), `${path} ${how}`).toHaveCount(0);
  }
});

test('新建项目 opens the shell dialog; 新建创作页 in a project files the page there and adds its card', async ({ page }) => {
  await seedTree(page, { pinned: [], folders: [folder('p1', '短片', [item('c-aaaaaaaaaa', '第一集')])], ungrouped: [] });
  await open(page, '/projects');
  await expect(page.locator('.pp-btn')).toHaveText('新建项目');
  await page.locator('.pp-btn').click();
  const projectDialog = page.getByRole('dialog', { name: '新建本地项目' });
  await expect(projectDialog).toBeVisible();
  await page.keyboard.type('宣传');
  await page.keyboard.press('Enter');
  await expect(projectDialog).toHaveCount(0);
  await expect(page.locator('.ft-title')).toHaveText(['短片', '宣传']);

  await projectCard(page, '短片').click();
  await expect(page.locator('.pp-btn')).toHaveText('新建创作页');
  await page.locator('.pp-btn').click();
  const dialog = page.getByRole('dialog', { name: '新建创作页' });
  await expect(dialog.locator('.npm-project-name')).toHaveText('项目 短片');
  await page.keyboard.type('第二集');
  await dialog.getByRole('button', { name: '创建' }).click();
  await expect(dialog).toHaveCount(0);
  await expect(page.locator('.pp-item-label')).toHaveText(['第一集', '第二集']);
  expect((await treeNow(page)).folders[0]!.children.map((c) => c.label)).toEqual(['第一集', '第二集']);
});
