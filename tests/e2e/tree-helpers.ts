import { expect, type Locator, type Page } from '@playwright/test';
import { installTestHooks } from './support/shellHelpers';
import { ceiling } from '../../scripts/machine.mjs';

export interface Item {
  id: string;
  label: string;
  path: string;
  type?: string;
}
export interface Folder {
  id: string;
  label: string;
  path: string;
  children: Item[];
}
export interface Tree {
  pinned: Item[];
  folders: Folder[];
  ungrouped: Item[];
}

export const item = (id: string, label = id): Item => ({ id, label, path: `/canvas/${id}`, type: 'detail' });
export const folder = (id: string, label: string, children: Item[] = []): Folder => ({
  id,
  label,
  path: `/projects/folder-${id}`,
  children,
});

/**
 * Stores `tree` as the project tree before the interface first starts in
 * this test (later reloads keep whatever the interface stored since), and
 * places the test hooks.
 */
export async function seedTree(page: Page, tree: Tree | null = null): Promise<void> {
  await installTestHooks(page);
  if (!tree) return;
  await page.addInitScript((t) => {
    if (sessionStorage.getItem('tree-seeded')) return;
    sessionStorage.setItem('tree-seeded', '1');
    localStorage.setItem('varnel-projects-v1', JSON.stringify({ state: t, version: 0 }));
  }, tree);
}

/** Opens a path and waits (generously: the machine may be busy) until the sidebar's tree is drawn. */
export async function gotoTree(page: Page, path: string): Promise<void> {
  await page.goto(path);
  await expect(page.locator('.al-tree .al-section').first()).toBeVisible({ timeout: ceiling(20_000) });
}

/** Reloads the page (a restart of the interface) and waits as `gotoTree` does. */
export async function reloadTree(page: Page): Promise<void> {
  await page.reload();
  await expect(page.locator('.al-tree .al-section').first()).toBeVisible({ timeout: ceiling(20_000) });
}

/** The tree as the project store holds it now. */
export const treeNow = (page: Page) =>
  page.evaluate(() => {
    const hooks = (window as unknown as { __quillmarkTestHooks: Record<string, { getState(): Record<string, unknown> }> })
      .__quillmarkTestHooks;
    const s = hooks.projects!.getState();
    return { pinned: s.pinned, folders: s.folders, ungrouped: s.ungrouped } as Tree;
  });

export const labels = (list: { label: string }[]) => list.map((i) => i.label);

/** Waits until the project store has been created and its hook placed. */
export const treeReady = (page: Page) =>
  expect
    .poll(() => page.evaluate(() => Boolean((window as unknown as { __quillmarkTestHooks?: Record<string, unknown> }).__quillmarkTestHooks?.projects)))
    .toBe(true);

/** The rows of the sidebar tree, by section. */
export const tree = (page: Page) => page.locator('.al-tree');
export const sectionHeader = (page: Page, label: string) => tree(page).locator('.al-section', { hasText: new RegExp(`^${label}$`) });
export const rows = (page: Page) => tree(page).locator('.al-item-row');
export const row = (page: Page, label: string) => rows(page).filter({ has: page.locator('.al-item-name, .al-item-input').filter({ hasText: label }) }).first();
export const rowByKey = (page: Page, key: string) => tree(page).locator(`.al-item-row[data-row="${key}"]`);
export const folderRow = (page: Page, label: string) => tree(page).locator('.al-folder-row', { hasText: label });

/** Every line the tree shows, top to bottom: headers, project rows, entry rows and empty lines. */
export const treeLines = (page: Page) =>
  tree(page).evaluate((root) =>
    [...root.querySelectorAll('.al-section-label, .al-folder-name, .al-item-name, .al-empty')].map((el) => {
      const kind = el.classList.contains('al-section-label')
        ? '#'
        : el.classList.contains('al-folder-name')
          ? '+'
          : el.classList.contains('al-empty')
            ? '~'
            : '-';
      return `${kind} ${el.textContent}`;
    }),
  );

/** Opens an entry row's more menu with the pointer. */
export async function openMoreMenu(page: Page, target: Locator): Promise<Locator> {
  await target.hover();
  await target.getByRole('button', { name: '更多操作' }).click();
  const menu = page.getByRole('menu').filter({ has: page.getByRole('menuitem', { name: '重命名' }) });
  await expect(menu).toBeVisible();
  return menu;
}
