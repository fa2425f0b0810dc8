/**
 * A damaged stored project tree at start-up: every page that holds canvas
 * content can still be opened from the sidebar, and the stored text is kept
 * under a side key.
 */
import type { Page } from '@playwright/test';
import { CANVAS_KEY, promptBox, seedOnce, waitReady } from './persist-helpers';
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

test('a damaged tree is repaired at the first start and written back: three starts, the same ids, one copy aside', async ({ page }) => {
  const text = envelope({
    pinned: [entry('dup', '第一页', 'pa')],
    folders: [project('f1', '项目甲', [entry('dup', '第二页', 'pb')]), project('f1', '项目乙', [entry(null, '无编号', 'pd')])],
    ungrouped: [entry('dup', 'evil\u202Egnp.exe', 'pc')],
  });
  await seedOnce(page, { [TREE_KEY]: text, [CANVAS_KEY]: canvasText(['pa', 'pb', 'pc', 'pd']) });
  await page.goto('/discover');
  await treeReady(page);
  await expect(row(page, 'evilgnp.exe')).toBeVisible({ timeout: ceiling(20_000) });
  const first = await treeNow(page);
  // before any change the stored text is already the repaired tree
  const storedState = () => page.evaluate((key) => JSON.parse(localStorage.getItem(key)!).state, TREE_KEY);
  expect(await storedState()).toEqual(first);
  const entries = [...first.pinned, ...first.folders.flatMap((f) => f.children), ...first.ungrouped];
  expect(new Set(entries.map((i) => i.id)).size).toBe(4);
  expect(new Set(first.folders.map((f) => f.id)).size).toBe(2);

  for (const start of [2, 3]) {
    await page.reload();
    await treeReady(page);
    await expect(row(page, 'evilgnp.exe')).toBeVisible({ timeout: ceiling(20_000) });
    expect(await treeNow(page), `start ${start}`).toEqual(first);
    expect(await storedState(), `start ${start}`).toEqual(first);
    expect(await sideTexts(page), `start ${start}`).toEqual([text]);
  }
  // every page still opens from the tree, under the ids it got at the first start
  if ((await folderRow(page, '项目乙').getAttribute('aria-expanded')) !== 'true') await folderRow(page, '项目乙').click();
  await row(page, '无编号').click();
  await expect(page).toHaveURL(/\/canvas\/pd$/);
  await expect(promptBox(page, 'n-pd')).toHaveValue('内容-pd');
});

test('a name stored with direction overrides is drawn cleaned in the sidebar, and stored cleaned', async ({ page }) => {
  const text = envelope({
    pinned: [entry('p', 'evil\u202Egnp.exe', 'pa')],
    folders: [project('f', '\u202E目项\u2066', [entry('c', '\u202Dfdp.txt', 'pb')])],
    ungrouped: [],
  });
  await seedOnce(page, { [TREE_KEY]: text });
  await page.goto('/discover');
  await treeReady(page);
  await expect(folderRow(page, '目项')).toBeVisible({ timeout: ceiling(20_000) });
  if ((await folderRow(page, '目项').getAttribute('aria-expanded')) !== 'true') await folderRow(page, '目项').click();
  const drawn = await tree(page).evaluate((root) => [...root.querySelectorAll('.al-folder-name, .al-item-name')].map((el) => el.textContent));
  expect(drawn).toEqual(['evilgnp.exe', '目项', 'fdp.txt']);
  // the row draws its name in the order it is stored: ".exe" ends it on the right, not "gnp" reversed
  const [whole, ending] = await row(page, 'evilgnp.exe')
    .locator('.al-item-name')
    .evaluate((el) => {
      const text = el.firstChild!;
      const right = (from: number) => {
        const range = document.createRange();
        range.setStart(text, from);
        range.setEnd(text, text.textContent!.length);
        return range.getBoundingClientRect().right;
      };
      return [right(0), right(text.textContent!.length - 4)];
    });
  expect(ending).toBeCloseTo(whole, 0);
  const stored = await page.evaluate((key) => localStorage.getItem(key)!, TREE_KEY);
  expect(stored).not.toMatch(/[\u202a-\u202e\u2066-\u2069]/);
  expect(await sideTexts(page)).toEqual([text]);
});

/** [store, its key, the damaged text of a number: different numbers give different texts] */
const stores: [string, string, (n: number) => string][] = [
  ['settings', 'qk-settings-storage', (n) => `{"state":{"general":{"language":"zh-CN"},"n":${n}`],
  ['project tree', TREE_KEY, (n) => `{"state":{"pinned":[{"id":"p${n}"`],
  ['canvas', CANVAS_KEY, (n) => `{"version":1,"pages":{"_default":{"nodes":[{"id":"n${n}"`],
];

for (const [store, key, damaged] of stores) {
  for (const [what, texts, kept] of [
    ['the same damaged text at three starts is copied once', [0, 0, 0], [0]],
    ['of a new damaged text at each of four starts, the first and the newest are kept', [0, 1, 2, 3], [0, 3]],
  ] as [string, number[], number[]][]) {
    test(`side copies of the ${store} are bounded: ${what}`, async ({ page }) => {
      // each start finds the damaged text of its turn under the key
      await page.addInitScript(
        ({ key, texts }) => {
          (window as unknown as { __quillmarkTestHooks?: object }).__quillmarkTestHooks ??= {};
          const n = Number(sessionStorage.getItem('qm-start') ?? 0);
          sessionStorage.setItem('qm-start', String(n + 1));
          if (n < texts.length) localStorage.setItem(key, texts[n]!);
        },
        { key, texts: texts.map(damaged) },
      );
      const copies = () =>
        page.evaluate(
          (key) =>
            Object.keys(localStorage)
              .filter((k) => k.startsWith(`${key}.unreadable-`))
              .sort((a, b) => Number(a.slice(key.length + 12)) - Number(b.slice(key.length + 12)))
              .map((k) => localStorage.getItem(k)),
          key,
        );
      for (let start = 0; start < texts.length; start += 1) {
        if (start === 0) await page.goto('/discover');
        else await page.reload();
        await waitReady(page);
        await treeReady(page);
        expect((await copies()).length, `start ${start + 1}`).toBeLessThanOrEqual(2);
      }
      expect(await copies()).toEqual(kept.map(damaged));
    });
  }
}
