/** The cards' small icons: pictures of the icon set's drawings, loaded before the first card is drawn, in the stylesheet's colours. */
import type { Locator, Page } from '@playwright/test';
import { material, openLibrary } from './library-helpers';
import { seedOnce } from './persist-helpers';
import { expect, test } from './support/fixtures';

const seeded = [material('m-1', '素材 1'), material('m-2', '提示词', { type: 'prompt', url: '一段提示词' })];

/** The pictures behind a card's buttons, and whether each was already loaded, read when the first card enters the page. */
type Seen = { picture: string; loaded: boolean }[];

test('a card’s icons are loaded before the first card is drawn', async ({ page }) => {
  await page.addInitScript(() => {
    const w = window as unknown as { __iconsAtFirstCard?: Seen };
    new MutationObserver((_, observer) => {
      const card = document.querySelector('.lib-card');
      if (!card) return;
      observer.disconnect();
      const backgrounds = [
        getComputedStyle(card.querySelector('.lib-card-btn:not(.lib-card-del)')!).backgroundImage,
        getComputedStyle(card.querySelector('.lib-card-del')!).backgroundImage,
        getComputedStyle(card.querySelector('.lib-card-add')!, '::before').backgroundImage,
      ];
      w.__iconsAtFirstCard = backgrounds.map((bg) => {
        const picture = /^url\("(.*)"\)$/.exec(bg)?.[1] ?? '';
        // an image met before in this page is complete the moment its address is set; a new one loads later
        const img = new Image();
        img.src = picture;
        return { picture: picture.slice(0, 25), loaded: picture !== '' && img.complete && img.naturalWidth > 0 };
      });
    }).observe(document, { childList: true, subtree: true });
  });
  // the library's code is first loaded when its page is chosen in the sidebar
  await seedOnce(page, { 'varnel-materials': JSON.stringify(seeded) });
  await page.goto('/discover');
  await page.getByRole('button', { name: '资产中心', exact: true }).click();
  await expect(page.locator('.lib-card')).toHaveCount(2);
  const seen = await page.evaluate(() => (window as unknown as { __iconsAtFirstCard?: Seen }).__iconsAtFirstCard);
  // at one pixel to the pixel, the pictures drawn as bitmaps are already in place
  expect(seen).toEqual(Array(3).fill({ picture: 'data:image/png;base64,iVB', loaded: true }));
});

/** How many pixels of the element's picture (or of its first `width` px) lie within 40 of `hex` in every channel. */
async function pixelsOf(page: Page, el: Locator, hex: string, width?: number): Promise<number> {
  const box = (await el.boundingBox())!;
  const clip = { ...box, width: width ?? box.width };
  const shot = (await page.screenshot({ clip, animations: 'disabled' })).toString('base64');
  return page.evaluate(
    async ([shot, hex]) => {
      const img = new Image();
      img.src = `data:image/png;base64,${shot}`;
      await img.decode();
      const canvas = document.createElement('canvas');
      [canvas.width, canvas.height] = [img.width, img.height];
      const g = canvas.getContext('2d')!;
      g.drawImage(img, 0, 0);
      const d = g.getImageData(0, 0, img.width, img.height).data;
      const want = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
      let n = 0;
      for (let i = 0; i < d.length; i += 4) if (want.every((v, c) => Math.abs(d[i + c]! - v) <= 40)) n += 1;
      return n;
    },
    [shot, hex] as const,
  );
}

test.describe('at twice the pixels', () => {
  // strokes two pixels wide, so each has pixels wholly in its colour
  test.use({ deviceScaleFactor: 2 });

  test('the icons are drawn in the stylesheet’s colours, at rest and under the pointer', async ({ page }) => {
    await openLibrary(page, { materials: seeded });
    const card = page.locator('.lib-card').first();
    const move = card.locator('.lib-card-btn:not(.lib-card-del)');
    const del = card.locator('.lib-card-del');
    const add = card.locator('.lib-card-add');
    const [muted, primary, danger, violet] = ['#8a8a8a', '#ffffff', '#ef4444', '#c4b5fd'];
    // the button, whether the pointer is on it, the colour its icon shows, and one it must not show;
    // the add button's icon stands before its text, in the first 18 px (its padding and the icon)
    const cases: [string, Locator, boolean, string, string | null, number?][] = [
      ['move, at rest', move, false, muted, primary],
      // a white stroke's edges are the grey of the resting icon: only white is looked for
      ['move, under the pointer', move, true, primary, null],
      ['delete, at rest', del, false, muted, danger],
      ['delete, under the pointer', del, true, danger, muted],
      ['add to canvas', add, false, violet, muted, 18],
    ];
    for (const [name, el, hover, colour, not, width] of cases) {
      if (hover) await el.hover();
      else await page.mouse.move(0, 0);
      await expect.poll(() => pixelsOf(page, el, colour, width), { message: name }).toBeGreaterThanOrEqual(12);
      if (not) expect(await pixelsOf(page, el, not, width), name).toBe(0);
    }
  });
});
