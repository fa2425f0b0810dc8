/**
 * Names typed with control and direction-override characters, through the
 * sidebar's rename, the projects page and the library's folder names: they
 * are shown and stored without them.
 */
import type { Page } from '@playwright/test';
import { libraryState, openLibrary, storedFolders } from './library-helpers';
import { expect, test } from './support/fixtures';
import { gotoTree, labels, row, seedTree, tree, treeNow, treeReady } from './tree-helpers';
import { ceiling } from '../../scripts/machine.mjs';

test.describe.configure({ timeout: ceiling(90_000) });

/** [case, typed, kept] */
const names: [string, string, string][] = [
  ['NUL', '空\u0000字符', '空字符'],
  ['BEL and ESC', '\u0007铃\u001b声', '铃声'],
  ['DEL and a C1 control', '片\u007f名\u009b', '片名'],
  ['a right-to-left override', '海报\u202Egpj.exe', '海报gpj.exe'],
  ['an embedding and the isolates', '\u202B分\u2067镜\u2069头\u202C', '分镜头'],
];

const storedTree = (page: Page) =>
  page.evaluate(() => JSON.parse(localStorage.getItem('varnel-projects-v1') ?? 'null')?.state as { folders: { label: string; children: { label: string }[] }[]; ungrouped: { label: string }[] });

/** Replaces the text of the focused field by typing, the typed text going in as the keyboard's input. */
async function retype(page: Page, text: string) {
  await page.keyboard.press('ControlOrMeta+a');
  await page.keyboard.press('Backspace');
  await page.keyboard.insertText(text);
}

test('the sidebar rename stores and shows names without control and override characters', async ({ page }) => {
  await seedTree(page);
  await gotoTree(page, '/discover');
  await treeReady(page);
  const field = tree(page).locator('.al-item-input');
  let current = 'test-canvas';
  for (const [what, typed, kept] of names) {
    await row(page, current).locator('.al-item-name').dblclick();
    await expect(field).toBeFocused();
    await retype(page, typed);
    await expect(field, what).toHaveValue(typed);
    await page.keyboard.press('Enter');
    await expect(field).toHaveCount(0);
    await expect(tree(page).locator('.al-item-name').last(), what).toHaveText(kept);
    expect(labels((await treeNow(page)).ungrouped), what).toEqual([kept]);
    expect(labels((await storedTree(page)).ungrouped), what).toEqual([kept]);
    current = kept;
  }
});

test('the projects page renames projects and pages without control and override characters', async ({ page }) => {
  await seedTree(page);
  await page.goto('/projects');
  await treeReady(page);
  const field = page.locator('.pp-rename-input');
  let project = 'Q';
  for (const [what, typed, kept] of names) {
    const card = page.locator('.pp-card', { has: page.locator('.ft-title', { hasText: new RegExp(`^${project}$`) }) });
    await card.click({ button: 'right' });
    await page.locator('.pp-ctx').getByRole('menuitem', { name: '重命名' }).click();
    await expect(field).toBeFocused();
    await retype(page, typed);
    await page.keyboard.press('Enter');
    await expect(field).toHaveCount(0);
    await expect(page.locator('.ft-title').last(), what).toHaveText(kept);
    expect(labels((await treeNow(page)).folders), what).toEqual(['项目新手指引', kept]);
    expect(labels((await storedTree(page)).folders), what).toEqual(['项目新手指引', kept]);
    project = kept;
  }

  await page.goto('/projects/f1');
  let pageName = '123';
  for (const [what, typed, kept] of names) {
    const card = page.locator('.pp-item-card', { has: page.locator('.pp-item-label', { hasText: new RegExp(`^${pageName}$`) }) });
    await card.hover();
    await card.getByRole('button', { name: '更多' }).click();
    await page.locator('.pp-ctx').getByRole('menuitem', { name: '重命名' }).click();
    await expect(field).toBeFocused();
    await retype(page, typed);
    await page.keyboard.press('Enter');
    await expect(field).toHaveCount(0);
    await expect(page.locator('.pp-item-label'), what).toHaveText(['detail-page-skill-course', kept]);
    expect(labels((await storedTree(page)).folders[0].children), what).toEqual(['detail-page-skill-course', kept]);
    pageName = kept;
  }
});

test('the library names new and renamed folders without control and override characters', async ({ page }) => {
  await openLibrary(page);
  const box = page.getByRole('textbox', { name: '文件夹名称' });
  const renameBox = page.getByRole('textbox', { name: '重命名' });
  const folderChips = page.locator('.lib-chip[data-folder]');
  const kept: string[] = [];
  for (const [what, typed, name] of names) {
    await page.getByRole('button', { name: '新建文件夹' }).click();
    await expect(box).toBeFocused();
    await page.keyboard.insertText(typed);
    await page.keyboard.press('Enter');
    await expect(box).toHaveCount(0);
    kept.push(name);
    await expect(folderChips.last().locator('.lib-chip-name'), what).toHaveText(name);
    expect((await libraryState(page)).folders.map((f) => f.name), what).toEqual(kept);
    expect((await storedFolders(page)).map((f) => f.name), what).toEqual(kept);
  }

  // renaming: each folder takes the next typed name
  for (let i = 0; i < names.length; i += 1) {
    const [what, typed, name] = names[(i + 1) % names.length];
    await folderChips.nth(i).dblclick();
    await expect(renameBox).toBeFocused();
    await retype(page, `新${typed}`);
    await page.keyboard.press('Enter');
    await expect(renameBox).toHaveCount(0);
    kept[i] = `新${name}`;
    await expect(folderChips.nth(i).locator('.lib-chip-name'), what).toHaveText(kept[i]);
  }
  expect((await storedFolders(page)).map((f) => f.name)).toEqual(kept);

  // a name of nothing but such characters keeps the old one, and makes no folder
  await folderChips.nth(0).dblclick();
  await retype(page, '\u0000\u202E\u0007');
  await page.keyboard.press('Enter');
  await page.getByRole('button', { name: '新建文件夹' }).click();
  await page.keyboard.insertText('\u202E\u0000');
  await page.keyboard.press('Enter');
  await expect(box).toHaveCount(0);
  expect((await storedFolders(page)).map((f) => f.name)).toEqual(kept);
});

test('the new-project and new-page dialogs create names without control and override characters, and wait for a name that is left', async ({ page }) => {
  await seedTree(page);
  await gotoTree(page, '/discover');
  await treeReady(page);
  const projectDialog = page.getByRole('dialog', { name: '新建本地项目' });
  const pageDialog = page.getByRole('dialog', { name: '新建创作页' });
  const projects: string[] = ['项目新手指引', 'Q'];
  const pages: string[] = [];
  for (const [what, typed, kept] of names) {
    await page.getByRole('button', { name: '文件', exact: true }).click();
    await page.getByRole('menuitem', { name: '新建项目' }).click();
    await expect(projectDialog).toBeVisible();
    // nothing but such characters is no name: the button waits and Enter does nothing
    await page.keyboard.insertText('\u202E\u0000');
    await expect(projectDialog.getByRole('button', { name: '创建项目' }), what).toBeDisabled();
    await page.keyboard.press('Enter');
    await expect(projectDialog).toBeVisible();
    await page.keyboard.insertText(typed);
    await page.keyboard.press('Enter');
    await expect(projectDialog).toHaveCount(0);
    projects.push(kept);
    expect(labels((await storedTree(page)).folders), what).toEqual(projects);

    const folderLine = tree(page).locator('.al-folder-row').nth(1);
    await folderLine.hover();
    await folderLine.getByRole('button', { name: '新建创作页' }).click();
    await expect(pageDialog).toBeVisible();
    await page.keyboard.insertText('\u0007\u2066');
    await expect(pageDialog.getByRole('button', { name: '创建', exact: true }), what).toBeDisabled();
    await page.keyboard.insertText(typed);
    await page.keyboard.press('Enter');
    await expect(pageDialog).toHaveCount(0);
    pages.push(kept);
    expect(labels((await storedTree(page)).folders[1].children), what).toEqual(pages);
  }
});
