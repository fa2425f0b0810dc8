/** Local storage that is full or refuses writes, and a page that closes without its before-unload handler. */
import { CANVAS_KEY, openCanvas, saveStatus, seedOnce, setNodes, snapshotText, stored, storedNode, storedText, updateNode, waitSaved } from './persist-helpers';
import { expect, test } from './support/fixtures';

test.describe.configure({ timeout: 60_000 });

const INLINE = 'data:image/png;base64,iVBORw0KGgo=';

/** Writes of the canvas key throw unless the text is the reduced form ("refuse-full"), or always ("refuse-all"). */
async function fullStorage(page: import('@playwright/test').Page, mode: 'refuse-full' | 'refuse-all'): Promise<void> {
  await page.addInitScript(
    ({ mode, key }) => {
      const set = Storage.prototype.setItem;
      Storage.prototype.setItem = function (this: Storage, k: string, v: string) {
        if (k === key && (mode === 'refuse-all' || !v.includes('"reduced":true'))) {
          throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
        }
        return set.call(this, k, v);
      };
    },
    { mode, key: CANVAS_KEY },
  );
}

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
