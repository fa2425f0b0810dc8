/** Large media kept by reference in the browser database, and what happens when that database is not there. */
import type { Page } from '@playwright/test';
import { assetDbValue as dbValue, dataUrl, liveNode, openCanvas, seedOnce, setNodes, storedNode, updateNode, waitReady, waitSaved } from './persist-helpers';
import { expect, test } from './support/fixtures';
import { ceiling } from '../../scripts/machine.mjs';

// Each test reloads the interface two or three times; a busy machine needs room.
test.describe.configure({ timeout: ceiling(60_000) });

const LARGE = dataUrl(300_000);
const MEDIUM = dataUrl(150_000, 'B');

/** A short description of a media value, so a failure does not print 300,000 characters. */
const brief = (v: unknown) => (typeof v === 'string' && v.startsWith('data:') ? `data(${v.length}, ${v.at(-1)})` : v);

/** While the tab's flag says so, the media database cannot be opened (or, "failing", every open errors). */
async function breakMediaDb(page: Page): Promise<void> {
  await page.addInitScript(() => {
    const mode = sessionStorage.getItem('qm-db');
    if (!mode) return;
    const open = IDBFactory.prototype.open;
    IDBFactory.prototype.open = function (this: IDBFactory, name: string, version?: number) {
      if (name !== 'varnel-assets-v1') return open.call(this, name, version);
      if (mode === 'unavailable') throw new DOMException('no database', 'UnknownError');
      // "failing": a request that errors after it was handed out
      const request = open.call(this, `${name}-broken-${Math.random()}`, version);
      const fail = () => request.onerror?.(new Event('error') as never);
      request.addEventListener('success', (e) => {
        e.stopImmediatePropagation();
        (request.result as IDBDatabase).close();
        Object.defineProperty(request, 'error', { value: new DOMException('broken', 'UnknownError') });
        fail();
      });
      return request;
    } as typeof open;
  });
}

test('a 300,000-character result is kept by reference and comes back after a reload; 150,000 stays inline', async ({ page }) => {
  await seedOnce(page);
  await openCanvas(page);
  await setNodes(page, [{ id: 'L', data: { status: 'done', result: LARGE, candidates: [LARGE] } }, { id: 'M', data: { status: 'done', result: MEDIUM } }]);
  await waitSaved(page);
  const l = await storedNode(page, 'L');
  expect(l!.result).toMatch(/^asset:[0-9a-f-]{36}$/);
  expect(l!.candidates).toEqual([l!.result]);
  expect(brief((await storedNode(page, 'M'))!.result)).toBe(brief(MEDIUM));
  expect(brief(await dbValue(page, l!.result as string))).toBe(brief(LARGE));

  await page.reload();
  await waitReady(page);
  await expect.poll(async () => brief((await liveNode(page, 'L'))!.result)).toBe(brief(LARGE));
  expect((await liveNode(page, 'L'))!.result === LARGE).toBe(true);
  expect(((await liveNode(page, 'L'))!.candidates as string[]).map(brief)).toEqual([brief(LARGE)]);
  expect(brief((await liveNode(page, 'M'))!.result)).toBe(brief(MEDIUM));
  // the restored canvas is saved again under the same reference
  await waitSaved(page);
  expect((await storedNode(page, 'L'))!.result).toBe(l!.result);
});

test('without the media database, large media stay inline where they fit and survive a reload', async ({ page }) => {
  await page.addInitScript(() => sessionStorage.setItem('qm-db', 'unavailable'));
  await breakMediaDb(page);
  await seedOnce(page);
  await openCanvas(page);
  await setNodes(page, [{ id: 'L', data: { status: 'done', result: LARGE } }]);
  await waitSaved(page);
  expect(brief((await storedNode(page, 'L'))!.result)).toBe(brief(LARGE));
  await page.reload();
  await waitReady(page);
  expect(brief((await liveNode(page, 'L'))!.result)).toBe(brief(LARGE));
});

test('a database that fails at start-up keeps the reference, so the next saves lose nothing', async ({ page }) => {
  await breakMediaDb(page);
  await seedOnce(page);
  await openCanvas(page);
  await setNodes(page, [{ id: 'L', data: { status: 'done', result: LARGE, prompt: 'a' } }]);
  await waitSaved(page);
  const ref = (await storedNode(page, 'L'))!.result as string;
  expect(ref).toMatch(/^asset:/);

  // next start: the database errors on every open
  await page.evaluate(() => sessionStorage.setItem('qm-db', 'failing'));
  await page.reload();
  await waitReady(page);
  await page.evaluate(() => (window as unknown as { __quillmarkTestHooks: { canvasAutosave: { refsRestored: Promise<void> } } }).__quillmarkTestHooks.canvasAutosave.refsRestored);
  expect((await liveNode(page, 'L'))!.result).toBe(ref);
  await updateNode(page, 'L', { prompt: 'b' });
  await waitSaved(page);
  expect(await storedNode(page, 'L')).toMatchObject({ prompt: 'b', result: ref });

  // the database is back: the picture is there
  await page.evaluate(() => sessionStorage.removeItem('qm-db'));
  await page.reload();
  await waitReady(page);
  await expect.poll(async () => brief((await liveNode(page, 'L'))!.result)).toBe(brief(LARGE));
});
