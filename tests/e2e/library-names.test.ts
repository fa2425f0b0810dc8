/** A card's name stays on its line: a name too long for it is clipped with an ellipsis, and nothing in a card spills out of it. */
import type { Page } from '@playwright/test';
import { material, openLibrary, pngData } from './library-helpers';
import { expect, test } from './support/fixtures';
import { ceiling } from '../../scripts/machine.mjs';

test.describe.configure({ timeout: ceiling(60_000) });

// names around every length a card's line can hold, in Latin and Chinese, with and without spaces
const names = [
  ...Array.from({ length: 34 }, (_, i) => 'x'.repeat(8 + i)),
  ...Array.from({ length: 14 }, (_, i) => '海'.repeat(6 + i)),
  ...Array.from({ length: 10 }, (_, i) => `IMG_2024 ${'w'.repeat(10 + 2 * i)}.png`),
  'a',
  '角色设定：少女与猫，长名字会在这里被截断显示',
];
const seeded = names.map((name, i) =>
  material(`mat-n${String(i).padStart(4, '0')}`, name, i % 3 === 0 ? { type: 'prompt', url: '文本' } : { thumbnail: pngData(i), url: pngData(i), createdAt: 1_700_000_000_000 - i }),
);

/** Of the cards in view: names that overflow their line unclipped, parts drawn outside their card, and how many names are clipped. */
function overflows(page: Page) {
  return page.locator('.lib-scroll').evaluate((scroller) => {
    const view = scroller.getBoundingClientRect();
    const loose: string[] = [];
    const outside: string[] = [];
    let clipped = 0;
    for (const card of scroller.querySelectorAll<HTMLElement>('.lib-card')) {
      const box = card.getBoundingClientRect();
      if (box.bottom < view.top || box.top > view.bottom) continue;
      const name = card.querySelector<HTMLElement>('.lib-card-name')!;
      const clips = getComputedStyle(name).overflowX !== 'visible';
      if (clips) clipped += 1;
      else if (name.scrollWidth > name.clientWidth) loose.push(name.textContent!);
      for (const part of card.querySelectorAll<HTMLElement>('*')) {
        if (part === name && clips) continue;
        const r = part.getBoundingClientRect();
        if (r.width === 0) continue;
        if (r.left < box.left - 0.5 || r.right > box.right + 0.5 || r.top < box.top - 0.5 || r.bottom > box.bottom + 0.5) outside.push(`${name.textContent}: ${part.className}`);
      }
    }
    return { loose, outside, clipped };
  });
}

test('long names end in an ellipsis and nothing spills out of a card, at every width and in both views', async ({ page }) => {
  await openLibrary(page, { materials: seeded });
  await expect(page.locator('.lib-card').first()).toBeVisible();
  for (const list of [false, true]) {
    if (list) await page.getByRole('button', { name: '列表视图' }).click();
    for (const width of [1440, 1180, 900, 760]) {
      await page.setViewportSize({ width, height: 900 });
      await expect(page.locator('.lib-card').first()).toBeVisible();
      for (const at of [0, 0.5, 1]) {
        await page.locator('.lib-scroll').evaluate((el, at) => (el.scrollTop = at * (el.scrollHeight - el.clientHeight)), at);
        // both the grid's new width and the scroll are drawn
        await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
        const found = await overflows(page);
        expect(found.loose, `${list ? 'list' : 'grid'} at ${width} px, scrolled ${at}`).toEqual([]);
        expect(found.outside, `${list ? 'list' : 'grid'} at ${width} px, scrolled ${at}`).toEqual([]);
      }
    }
  }
  // a long name is shortened with an ellipsis; a short one is drawn as it is, without a clip
  await page.getByRole('button', { name: '网格视图' }).click();
  await page.locator('.lib-scroll').evaluate((el) => (el.scrollTop = el.scrollHeight));
  const long = page.locator('.lib-card-name', { hasText: '角色设定' });
  await expect(long).toHaveCSS('text-overflow', 'ellipsis');
  await expect(long).toHaveCSS('overflow-x', 'hidden');
  expect(await long.evaluate((el) => el.scrollWidth > el.clientWidth)).toBe(true);
  await expect(page.locator('.lib-card-name').filter({ hasText: /^a$/ })).toHaveCSS('overflow-x', 'visible');
  expect((await overflows(page)).clipped).toBeGreaterThan(0);
});
