/** Local storage that is full or refuses writes, and a page that closes without its before-unload handler. */
import type { Page } from '@playwright/test';
import {
  CANVAS_KEY,
  fullStorage,
  openCanvas,
  pageSnapshotText,
  promptBox,
  typeAtEnd,
  saveStatus,
  seedOnce,
  setCanvasWritesRefused,
  setNodes,
  snapshotText,
  stored,
  storedNode,
  storedText,
  updateNode,
  waitSaved,
} from './persist-helpers';
import { expect, test } from './support/fixtures';
import { ceiling } from '../../scripts/machine.mjs';

test.describe.configure({ timeout: ceiling(60_000) });

const INLINE = 'data:image/png;base64,iVBORw0KGgo=';

test('storage full: the reduced form is written, the notice shows once, the status is "saved"', async ({ page }) => {
  await fullStorage(page, 'refuse-full');
  await seedOnce(page);
  await openCanvas(page);
  await setNodes(page, [
    { id: 'P', data: { status: 'done', result: INLINE, thumbnailUrl: 'https://cdn.example/t.png', candidates: [INLINE, 'https://cdn.example/c.png'] } },
  ]);
  await waitSaved(page);
  expect(await stored(page)).toMatchObject({ reduced: true });
  const p = await storedNode(page, 'P');
  expect(p).not.toHaveProperty('result');
  expect(p).toMatchObject({ thumbnailUrl: 'https://cdn.example/t.png', candidates: ['https://cdn.example/c.png'] });
  await expect(page.getByText('本地存储空间不足')).toHaveCount(1);

  // more saves: still one notice
  for (const prompt of ['a', 'b']) {
    await updateNode(page, 'P', { prompt });
    await waitSaved(page);
    expect((await storedNode(page, 'P'))!.prompt).toBe(prompt);
  }
  await expect(page.getByText('本地存储空间不足')).toHaveCount(1);
  expect((await saveStatus(page)).status).toBe('saved');
});

test('both writes failing: status "failed" with its message, the previous text kept', async ({ page }) => {
  const previous = snapshotText(1000, [{ id: 'old', data: { prompt: 'kept' } }]);
  await seedOnce(page, { [CANVAS_KEY]: previous });
  await fullStorage(page, 'refuse-all');
  await openCanvas(page);
  await updateNode(page, 'old', { prompt: 'changed' });
  await expect.poll(async () => (await saveStatus(page)).status).toBe('failed');
  expect((await saveStatus(page)).lastError).toBe('localStorage 写入失败');
  expect(await storedText(page)).toBe(previous);
});

const exposeInContext = (context: import('@playwright/test').BrowserContext) =>
  context.addInitScript(() => {
    (window as unknown as { __quillmarkTestHooks?: object }).__quillmarkTestHooks ??= {};
  });

test('a page closed without before-unload right after a change keeps the last completed save intact', async ({ page, context }) => {
  await exposeInContext(context);
  await openCanvas(page);
  await setNodes(page, [{ id: 'A', data: { prompt: 'saved' } }]);
  await waitSaved(page);
  const completed = await storedText(page);
  await updateNode(page, 'A', { prompt: 'not yet saved' });
  await page.close({ runBeforeUnload: false });

  const next = await context.newPage();
  await openCanvas(next);
  // Intact: either the save before the change, or, when the debounce won the race
  // against the close on a slow machine, the complete save after it.
  const text = (await storedText(next))!;
  const prompt = (JSON.parse(text) as { pages: { _default: { nodes: Array<{ data: { prompt: string } }> } } }).pages._default.nodes[0].data.prompt;
  if (prompt === 'saved') expect(text).toBe(completed);
  else expect(prompt).toBe('not yet saved');
  await expect
    .poll(async () =>
      next.evaluate(() => {
        const s = (window as unknown as { __debugCanvasStore: { getState(): { nodes: Array<{ id: string; data: { prompt?: string } }> } } })
          .__debugCanvasStore.getState();
        return s.nodes.map((n) => `${n.id}:${n.data.prompt}`);
      }),
    )
    .toEqual([`A:${prompt}`]);
});

test('before-unload writes the change at once, before the debounce', async ({ page }) => {
  await seedOnce(page);
  await openCanvas(page);
  await setNodes(page, [{ id: 'A', data: { prompt: 'one' } }]);
  await waitSaved(page);
  const written = await page.evaluate((key) => {
    const store = (window as unknown as { __debugCanvasStore: { getState(): { updateNodeData(id: string, p: object): void } } }).__debugCanvasStore;
    store.getState().updateNodeData('A', { prompt: 'two' });
    window.dispatchEvent(new Event('beforeunload'));
    // read in the same turn: no timer can have run
    return JSON.parse(localStorage.getItem(key)!).pages._default.nodes[0].data.prompt;
  }, CANVAS_KEY);
  expect(written).toBe('two');
});

const failedNotices = (page: Page) => page.locator('.nc-item', { hasText: '保存失败' });


test('a failing save is told once per run of failures, with its reason, and again after a save succeeded', async ({ page }) => {
  test.setTimeout(ceiling(90_000));
  await seedOnce(page, { [CANVAS_KEY]: pageSnapshotText(1000, 'c-fail', [{ id: 'n' }]) });
  await fullStorage(page, 'refuse-all');
  await openCanvas(page, '/canvas/c-fail');
  await typeAtEnd(page, 'n', 'first');
  await expect.poll(async () => (await saveStatus(page)).status).toBe('failed');
  await expect(failedNotices(page)).toHaveCount(1);
  await expect(failedNotices(page).locator('.nc-detail')).toHaveText('localStorage 写入失败');
  await failedNotices(page).getByRole('button', { name: '关闭' }).click();

  // more failing saves in the same run: no new notice
  for (const more of [' second', ' third']) {
    await typeAtEnd(page, 'n', more);
    await expect.poll(async () => (await saveStatus(page)).status).toBe('pending');
    await expect.poll(async () => (await saveStatus(page)).status).toBe('failed');
  }
  await expect(failedNotices(page)).toHaveCount(0);

  // a save that succeeds ends the run; the next failure is told again
  await setCanvasWritesRefused(page, false);
  await typeAtEnd(page, 'n', ' fourth');
  await waitSaved(page);
  expect((await storedNode(page, 'n'))?.prompt).toBe('first second third fourth');
  await setCanvasWritesRefused(page, true);
  await typeAtEnd(page, 'n', ' fifth');
  await expect.poll(async () => (await saveStatus(page)).status).toBe('failed');
  await expect(failedNotices(page)).toHaveCount(1);
});

for (const [name, text] of [
  ['bad JSON', '{"version":1,"pages":{"_default":{"nodes":[{"id":"a","position"'],
  ['a list', '[{"version":1}]'],
  ['no pages', JSON.stringify({ version: 1, savedAt: 5, pages: {} })],
] as const) {
  test(`an unreadable stored canvas (${name}) is set aside under a side key before the first save replaces it`, async ({ page }) => {
    await seedOnce(page, { [CANVAS_KEY]: text });
    await openCanvas(page);
    await setNodes(page, [{ id: 'A', data: { prompt: 'fresh' } }]);
    await waitSaved(page);
    expect((await storedNode(page, 'A'))?.prompt).toBe('fresh');
    const aside = await page.evaluate((key) => {
      const sides = Object.keys(localStorage).filter((k) => k.startsWith(`${key}.unreadable-`));
      return sides.map((k) => localStorage.getItem(k));
    }, CANVAS_KEY);
    expect(aside).toEqual([text]);
  });
}

test('an unreadable stored canvas that cannot be set aside is never written over: saves fail and say why', async ({ page }) => {
  const text = '{"version":1,"pages":{"_default":{"nodes":[';
  await seedOnce(page, { [CANVAS_KEY]: text });
  await page.addInitScript((key) => {
    const set = Storage.prototype.setItem;
    Storage.prototype.setItem = function (this: Storage, k: string, v: string) {
      if (k.startsWith(`${key}.unreadable-`)) throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
      return set.call(this, k, v);
    };
  }, CANVAS_KEY);
  await openCanvas(page);
  await setNodes(page, [{ id: 'A', data: { prompt: 'fresh' } }]);
  await expect.poll(async () => (await saveStatus(page)).status).toBe('failed');
  expect((await saveStatus(page)).lastError).toContain('无法读取');
  await expect(failedNotices(page)).toHaveCount(1);
  expect(await storedText(page)).toBe(text);
});

test('a stored page with broken records opens: nodes without usable positions, stray edges and groups, an impossible zoom', async ({ page }) => {
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const nodeOf = (id: string, position: unknown) => ({ id, type: 'text', position, data: { kind: 'text', label: id, status: 'idle', prompt: `p-${id}` } });
  const pageRecord = {
    nodes: [nodeOf('good', { x: 0, y: 0 }), nodeOf('null-pos', null), { ...nodeOf('no-pos', 0), position: undefined }, nodeOf('text-pos', { x: 'a', y: 400 })],
    edges: [null, 'good->null-pos', 7, { id: 'to-nowhere', source: 'good', target: 'gone' }, { id: 'kept', source: 'good', target: 'text-pos' }],
    groups: [null, { id: 'g', name: 'G', nodeIds: 'good', color: '#fff' }],
    viewport: { x: 'VIEW_X', y: 0, zoom: -2 },
  };
  // A number too large for a double reads as an endless one.
  const text = JSON.stringify({ version: 1, savedAt: 1000, activePageId: 'c-broken', pages: { 'c-broken': pageRecord }, characters: [null] }).replace(
    '"VIEW_X"',
    '1e999',
  );
  await seedOnce(page, { [CANVAS_KEY]: text });
  await openCanvas(page, '/canvas/c-broken');
  for (const id of ['good', 'null-pos', 'no-pos', 'text-pos']) await expect(promptBox(page, id)).toHaveValue(`p-${id}`);
  await expect(page.locator('.canvas-wrapper .react-flow__edge')).toHaveCount(1);
  await expect(page.locator('.eb-root')).toHaveCount(0);
  await expect(page.locator('.react-flow__node[data-id="good"]')).toBeInViewport();
  expect(errors).toEqual([]);
});
