/**
 * A damaged stored project tree at start-up: every page that holds canvas
 * content can still be opened from the sidebar, and the stored text is kept
 * under a side key.
 */
import type { Page } from '@playwright/test';
import { CANVAS_KEY, promptBox, seedOnce } from './persist-helpers';
import { expect, test } from './support/fixtures';
import { folderRow, row, tree, treeNow, treeReady } from './tree-helpers';
import { ceiling } from '../../scripts/machine.mjs';

test.describe.configure({ timeout: ceiling(90_000) });

const TREE_KEY = 'varnel-projects-v1';
const entry = (id: unknown, label: unknown, pageId: string) => ({ id, label, path: `/canvas/${pageId}`, type: 'detail' });
const project = (id: string, label: string, children: unknown[]) => ({ id, label, path: `/projects/folder-${id}`, children });
const envelope = (state: unknown) => JSON.stringify({ state, version: 0 });

/** One text card per page, its prompt naming the page. */
const canvasText = (pages: string[]) =>
  JSON.stringify({
    version: 1,
    savedAt: 1000,
    pages: Object.fromEntries(
      pages.map((p) => [p, { nodes: [{ id: `n-${p}`, type: 'text', position: { x: 0, y: 0 }, data: { kind: 'text', label: p, status: 'idle', prompt: `内容-${p}` } }], edges: [], groups: [] }]),
    ),
    characters: [],
  });

/** [case, stored tree text, the rows to open: [sidebar label, project to expand first or null, page id]] */
const cases: [string, string, [string, string | null, string][]][] = [
  [
    'one entry id three times with different paths',
    envelope({
      pinned: [entry('dup', '第一页', 'pa')],
      folders: [project('f1', '项目甲', [entry('dup', '第二页', 'pb')])],
      ungrouped: [entry('dup', '第三页', 'pc')],
    }),
    [
      ['第一页', null, 'pa'],
      ['第二页', null, 'pb'],
      ['第三页', null, 'pc'],
    ],
  ],
  [
    'labels that are not text',
    envelope({ pinned: [entry('n1', 4711, 'pn')], folders: [], ungrouped: [entry('n2', null, 'pm')] }),
    [
      ['4711', null, 'pn'],
      ['pm', null, 'pm'],
    ],
  ],
  [
    'a second project of the same id',
    envelope({ pinned: [], folders: [project('f1', '项目甲', [entry('a', '甲的页', 'pa')]), project('f1', '项目乙', [entry('b', '乙的页', 'pb')])], ungrouped: [] }),
    [
      ['甲的页', null, 'pa'],
      ['乙的页', '项目乙', 'pb'],
    ],
  ],
  ['text that is not JSON', '{"state": {"pinned": [{"id": "x"', [['test-canvas', null, '4']]],
  ['lists of the wrong shape', envelope({ pinned: 'no list', folders: 7, ungrouped: [null, 3] }), [['V3 AvorAziruv', null, '1'], ['123', null, '3']]],
];

const sideTexts = (page: Page) =>
  page.evaluate(
    (key) => Object.keys(localStorage).filter((k) => k.startsWith(`${key}.unreadable-`)).map((k) => localStorage.getItem(k)),
    TREE_KEY,
  );

for (const [name, text, opens] of cases) {
  test(`a damaged tree (${name}) keeps every page with canvas content reachable and its text under a side key`, async ({ page }) => {
    await seedOnce(page, { [TREE_KEY]: text, [CANVAS_KEY]: canvasText(opens.map(([, , pageId]) => pageId)) });
    await page.goto('/discover');
    await treeReady(page);
    await expect(tree(page).locator('.al-section').first()).toBeVisible({ timeout: ceiling(20_000) });
    expect(await sideTexts(page)).toEqual([text]);

    for (const [label, folder, pageId] of opens) {
      if (folder) {
        const folderLine = folderRow(page, folder);
        if ((await folderLine.getAttribute('aria-expanded')) !== 'true') await folderLine.click();
      }
      await row(page, label).click();
      await expect(page).toHaveURL(new RegExp(`/canvas/${pageId}$`));
      await expect(promptBox(page, `n-${pageId}`), label).toHaveValue(`内容-${pageId}`);
    }

    // the first change writes the repaired tree over the key; the copy stays, and no id stands twice
    const last = row(page, opens.at(-1)![0]);
    await last.hover();
    await last.getByRole('button', { name: /置顶/ }).click();
    await expect.poll(() => page.evaluate((key) => localStorage.getItem(key), TREE_KEY)).not.toBe(text);
    expect(await sideTexts(page)).toEqual([text]);
    const t = await treeNow(page);
    const stored = await page.evaluate((key) => JSON.parse(localStorage.getItem(key)!).state, TREE_KEY);
    expect(stored).toEqual(t);
    const entries = [...t.pinned, ...t.folders.flatMap((f) => f.children), ...t.ungrouped];
    expect(new Set(entries.map((i) => i.id)).size).toBe(entries.length);
    for (const [, , pageId] of opens) expect(entries.map((i) => i.path)).toContain(`/canvas/${pageId}`);
  });
}
