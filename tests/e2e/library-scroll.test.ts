/** Scrolling a long library: rows drawn once are re-used, the page holds a bounded window of cards, rows come in with their pictures, tips follow the pointer only. */
import type { Page } from '@playwright/test';
import { fixture, importThroughPicker, material, openLibrary } from './library-helpers';
import { expect, test } from './support/fixtures';
import { scrollStillness } from './support/shellHelpers';
import { ceiling } from '../../scripts/machine.mjs';

test.describe.configure({ timeout: ceiling(60_000) });

const COUNT = 300;
/** Materials without pictures (the type icon shows), newest first as the page lists them. */
const seeded = Array.from({ length: COUNT }, (_, i) => material(`m-${String(i).padStart(3, '0')}`, `素材 ${i}`, { type: 'prompt', url: '', createdAt: 1_700_000_000_000 - i }));

const scroller = (page: Page) => page.locator('.lib-scroll');


/** Names of the cards in the page, in page order. */
const names = (page: Page) => page.locator('.lib-card-name').allTextContents();

async function pointAtList(page: Page, dy = 0) {
  const box = (await scroller(page).boundingBox())!;
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 + dy);
}

test('cards drawn once are re-used when the list is scrolled back, and the page holds a bounded window of them', async ({ page }) => {
  await openLibrary(page, { materials: seeded });
  await expect(page.locator('.lib-card-name').first()).toHaveText('素材 0');
  // mark the first card's element: it is the same element after a scroll away and back
  await page.locator('.lib-card').first().evaluate((el) => ((el as unknown as { mark: boolean }).mark = true));
  const perRow = await page.locator('.lib-grid').first().locator('.lib-card').count();
  expect(perRow).toBeGreaterThan(1);

  await pointAtList(page);
  for (let i = 0; i < 6; i += 1) await page.mouse.wheel(0, 300);
  await scrollStillness(scroller(page));
  await expect.poll(() => scroller(page).evaluate((el) => el.scrollTop)).toBeGreaterThan(1500);
  for (let i = 0; i < 6; i += 1) await page.mouse.wheel(0, -300);
  await scrollStillness(scroller(page));
  expect(await scroller(page).evaluate((el) => el.scrollTop)).toBe(0);
  await expect(page.locator('.lib-card-name').first()).toHaveText('素材 0');
  expect(await page.locator('.lib-card').first().evaluate((el) => (el as unknown as { mark?: boolean }).mark)).toBe(true);

  // to the end: the last materials are there in order, and the page holds only a window of cards
  for (let i = 0; i < 40; i += 1) await page.mouse.wheel(0, 2000);
  await scrollStillness(scroller(page));
  expect(await scroller(page).evaluate((el) => el.scrollHeight - el.clientHeight - el.scrollTop)).toBeLessThanOrEqual(1);
  const shown = await names(page);
  expect(shown.at(-1)).toBe(`素材 ${COUNT - 1}`);
  expect(shown.length).toBeLessThanOrEqual(24 * perRow);
  expect(shown).toEqual([...shown].sort((a, b) => Number(a.split(' ')[1]) - Number(b.split(' ')[1])));
  // the last row's cards stand in view, at the bottom of the list
  await expect(page.locator('.lib-card').last()).toBeInViewport();
});

test('a hover tip follows the pointer’s own movement, not buttons scrolled under a pointer that stands still', async ({ page }) => {
  await openLibrary(page, { materials: seeded });
  await expect(page.locator('.lib-card-name').first()).toHaveText('素材 0');
  // the pointer stands in the column of a delete button, a little below it
  const del = (await page.locator('.lib-card-del').nth(1).boundingBox())!;
  await page.mouse.move(del.x + del.width / 2, del.y + del.height / 2 + 60);
  await page.evaluate(() => {
    const w = window as unknown as { tipsPut: number };
    w.tipsPut = 0;
    new MutationObserver((records) => {
      for (const r of records)
        for (const n of r.addedNodes) if (n instanceof Element && (n.matches('[role="tooltip"]') || n.querySelector('[role="tooltip"]'))) w.tipsPut += 1;
    }).observe(document.body, { childList: true, subtree: true });
  });
  // small wheel steps slide several delete buttons under the pointer
  await page.evaluate(() => {
    const w = window as unknown as { overs: number };
    w.overs = 0;
    document.addEventListener('pointerover', (e) => (e.target as Element).closest('[data-tip]') && (w.overs += 1), true);
  });
  for (let i = 0; i < 30; i += 1) {
    await page.mouse.wheel(0, 12);
    await scrollStillness(scroller(page));
  }
  expect(await page.evaluate(() => (window as unknown as { overs: number }).overs)).toBeGreaterThan(0);
  expect(await page.evaluate(() => (window as unknown as { tipsPut: number }).tipsPut)).toBe(0);
  await expect(page.getByRole('tooltip')).toHaveCount(0);

  // moving the pointer onto a button in view shows its tip
  const inView = await scroller(page).evaluate((root) => {
    const r = root.getBoundingClientRect();
    return [...root.querySelectorAll('.lib-card-del')].findIndex((b) => {
      const box = b.getBoundingClientRect();
      return box.top > r.top && box.bottom < r.bottom;
    });
  });
  await page.locator('.lib-card-del').nth(inView).hover();
  await expect(page.getByRole('tooltip')).toHaveText('删除资产');
});

test('a material imported at the top leaves the cards already drawn in place: all of them in the list, all but one a row in the grid', async ({ page }) => {
  await openLibrary(page, { materials: seeded.slice(0, 40) });
  await expect(page.locator('.lib-card-name').first()).toHaveText('素材 0');
  const markAll = () => page.locator('.lib-card').evaluateAll((els) => els.forEach((el) => ((el as unknown as { mark: string }).mark = el.querySelector('.lib-card-name')!.textContent!)));
  /** The drawn cards by name, and whether each is the element drawn before the import. */
  const kept = () =>
    page.locator('.lib-card').evaluateAll((els) => els.map((el) => [el.querySelector('.lib-card-name')!.textContent!, (el as unknown as { mark?: string }).mark === el.querySelector('.lib-card-name')!.textContent]));

  for (const [view, n] of [['网格视图', 1], ['列表视图', 2]] as const) {
    await page.getByRole('button', { name: view }).click();
    await expect(page.locator('.lib-card').first()).toBeVisible();
    await markAll();
    const before = await kept();
    const perRow = view === '网格视图' ? await page.locator('.lib-grid').first().locator('.lib-card').count() : 1;
    await importThroughPicker(page, [{ name: `新素材 ${n}.txt`, mimeType: 'text/plain', buffer: Buffer.from('台词') }]);
    await expect(page.locator('.lib-card-name').first()).toHaveText(`新素材 ${n}.txt`);
    const after = await kept();
    const reused = after.filter(([, same]) => same).length;
    const drawnBefore = new Set(before.map(([name]) => name));
    const couldReuse = after.filter(([name]) => drawnBefore.has(name)).length;
    // in the list every card drawn before is the same element; in the grid all but the one per row that moved to the next row
    const rows = Math.ceil(couldReuse / perRow);
    expect(reused, view).toBeGreaterThanOrEqual(couldReuse - (perRow === 1 ? 0 : rows));
    expect(reused, view).toBeGreaterThan(0);
  }
});

test('pictures at addresses are fetched a few rows ahead, so a row scrolled into view comes in with its pictures', async ({ page }) => {
  const png = fixture('image.png');
  const requested = new Set<string>();
  const finished = new Set<string>();
  await page.route('https://pictures.example/**', (route) => {
    requested.add(route.request().url());
    return route.fulfill({ status: 200, contentType: 'image/png', body: png });
  });
  page.on('requestfinished', (r) => finished.add(r.url()));
  const pictured = Array.from({ length: 200 }, (_, i) => {
    const url = `https://pictures.example/${i}.png`;
    return material(`m-${String(i).padStart(3, '0')}`, `素材 ${i}`, { url, thumbnail: url, createdAt: 1_700_000_000_000 - i });
  });
  await openLibrary(page, { materials: pictured });
  await expect(page.locator('.lib-card-name').first()).toHaveText('素材 0');
  // pictures of cards not yet in the page are fetched
  const drawn = await page.locator('.lib-card-img').count();
  await expect.poll(() => requested.size).toBeGreaterThan(drawn);
  const allLoaded = () => expect.poll(() => [...requested].filter((u) => !finished.has(u))).toEqual([]);
  await allLoaded();

  // each card's picture as the card comes into the page: there at once, or still to come
  await page.evaluate(() => {
    const w = window as unknown as { came: number; late: string[] };
    w.came = 0;
    w.late = [];
    new MutationObserver((records) => {
      for (const r of records)
        for (const n of r.addedNodes) {
          if (!(n instanceof Element)) continue;
          for (const img of n.matches('.lib-card-img') ? [n as HTMLImageElement] : [...n.querySelectorAll<HTMLImageElement>('.lib-card-img')]) {
            w.came += 1;
            if (!(img.complete && img.naturalWidth > 0)) w.late.push(img.src);
          }
        }
    }).observe(document.querySelector('.lib-rows')!, { childList: true, subtree: true });
  });
  await pointAtList(page);
  for (let i = 0; i < 6; i += 1) {
    await page.mouse.wheel(0, 200);
    await scrollStillness(scroller(page));
    await allLoaded();
  }
  const seen = await page.evaluate(() => {
    const w = window as unknown as { came: number; late: string[] };
    return { came: w.came, late: w.late };
  });
  expect(seen.came).toBeGreaterThan(0);
  expect(seen.late).toEqual([]);
});

test.describe('switching between the grid and the list', () => {
  const thousand = Array.from({ length: 1000 }, (_, i) => material(`k-${String(i).padStart(4, '0')}`, `素材 ${i + 1}`, { type: 'prompt', url: '', createdAt: 1_700_000_000_000 - i }));

  /** The names of the cards at least partly inside the scrolling area, in list order. */
  const inView = (page: Page) =>
    scroller(page).evaluate((el) => {
      const view = el.getBoundingClientRect();
      return [...el.querySelectorAll('.lib-card')]
        .filter((card) => {
          const r = card.getBoundingClientRect();
          return r.bottom > view.top && r.top < view.bottom && r.height > 0;
        })
        .map((card) => card.querySelector('.lib-card-name')!.textContent!)
        .sort((a, b) => Number(a.split(' ')[1]) - Number(b.split(' ')[1]));
    });

  test('keeps the first material in view in view: scrolled to 70 % of a thousand, grid → list → grid', async ({ page }) => {
    await openLibrary(page, { materials: thousand });
    await expect(page.locator('.lib-card-name').first()).toHaveText('素材 1');
    await scroller(page).evaluate((el) => (el.scrollTop = 0.7 * (el.scrollHeight - el.clientHeight)));
    await scrollStillness(scroller(page));
    await expect.poll(async () => (await inView(page)).length).toBeGreaterThan(0);
    const first = (await inView(page))[0]!;
    expect(Number(first.split(' ')[1])).toBeGreaterThan(650);

    for (const view of ['列表视图', '网格视图', '列表视图', '网格视图']) {
      await page.getByRole('button', { name: view }).click();
      await scrollStillness(scroller(page));
      await expect.poll(() => inView(page), view).toContain(first);
      // ... near the top of the view, not anywhere in it
      expect((await inView(page)).indexOf(first), view).toBeLessThan(8);
    }
  });
});
