import type { Page } from '@playwright/test';
import { expect, test } from './support/fixtures';
import { ceiling } from '../../scripts/machine.mjs';

// What the first frame draws, and how: boxes, colours and fonts, and the texts of the title's parts.
const parts = ['.al-topbar', '.al-sidebar', '.dp-scroll', '.dp-logo', '.dp-title', '.dp-subtitle'];
const withText = ['.dp-logo', '.dp-title', '.dp-subtitle'];
const look = (page: Page) =>
  page.evaluate(
    ([selectors, texts]) =>
      selectors.map((s) => {
        const el = document.querySelector(s);
        if (!el) return { s, missing: true };
        const r = el.getBoundingClientRect();
        const cs = getComputedStyle(el);
        return {
          s,
          box: [r.x, r.y, r.width, r.height].map((v) => Math.round(v * 10) / 10),
          colors: [cs.color, cs.backgroundColor, cs.backgroundImage, cs.borderRadius],
          font: `${cs.fontWeight} ${cs.fontSize}/${cs.lineHeight} ${cs.fontFamily}`,
          text: texts.includes(s) ? el.textContent : null,
        };
      }),
    [parts, withText] as const,
  );

/** Holds the interface's code (its main bundle) until the returned function is called. */
async function holdCode(page: Page): Promise<() => void> {
  let release!: () => void;
  const held = new Promise<void>((r) => (release = r));
  await page.route(/\/assets\/index-[^/]+\.js$/, async (route) => {
    await held;
    await route.continue();
  });
  return release;
}

test.describe("the start page's first frame", () => {
  for (const size of [
    { width: 1440, height: 900 },
    { width: 1024, height: 680 },
    { width: 1920, height: 1080 },
  ]) {
    test(`at ${size.width}×${size.height} the title is drawn before the code has run, where and as the page then draws it`, async ({ page }) => {
      await page.setViewportSize(size);
      const release = await holdCode(page);
      await page.goto('/discover', { waitUntil: 'commit' });
      await expect(page.locator('.dp-title')).toBeVisible();
      await expect(page.getByTestId('discover-page')).toHaveCount(0);
      const first = await look(page);

      release();
      await expect(page.getByTestId('discover-page').locator('.discover-input-shell')).toBeVisible({ timeout: ceiling(20_000) });
      // The interface took the frame's place: one title, the page's own.
      await expect(page.locator('.dp-title')).toHaveCount(1);
      await expect(page.locator('[data-first-frame]')).toHaveCount(0);
      expect(await look(page)).toEqual(first);
    });
  }

  test('the site root opens with it; the other pages open without it', async ({ page }) => {
    const release = await holdCode(page);
    for (const [path, drawn] of [
      ['/', true],
      ['/discover/', true],
      ['/canvas/c-1', false],
      ['/projects', false],
      ['/library', false],
      ['/settings', false],
    ] as const) {
      await page.goto(path, { waitUntil: 'commit' });
      // The document is parsed (its own script has run); the held code keeps the interface out.
      await page.waitForFunction(() => document.readyState !== 'loading');
      expect([path, await page.locator('#root .dp-title').count(), await page.locator('#root > *').count() > 0]).toEqual([path, drawn ? 1 : 0, drawn]);
    }
    release();
  });

  test('nothing in it looks pressable, and presses and keys there do nothing once the interface has mounted', async ({ page }) => {
    // Where the interface draws the prompt box and the settings button.
    await page.goto('/discover');
    const promptBox = page.locator('.discover-input-shell');
    await expect(promptBox).toBeVisible();
    const prompt = (await promptBox.boundingBox())!;
    const settings = (await page.locator('.al-foot-btn').boundingBox())!;
    const points = [
      { x: prompt.x + prompt.width / 2, y: prompt.y + 30 },
      { x: settings.x + settings.width / 2, y: settings.y + settings.height / 2 },
      { x: 120, y: 110 },
    ];

    const release = await holdCode(page);
    await page.goto('/discover', { waitUntil: 'commit' });
    await expect(page.locator('[data-first-frame] .dp-title')).toBeVisible();
    // no control, no tab stop, and no pressing cursor anywhere in the frame
    const frame = await page.evaluate((pts) => {
      const root = document.querySelector('[data-first-frame]')!;
      const controls = root.querySelectorAll('button, a, input, textarea, select, [role="button"], [tabindex], [contenteditable]').length;
      const cursors = [...root.querySelectorAll('*')].map((el) => getComputedStyle(el).cursor).filter((c) => !['auto', 'default'].includes(c));
      const under = pts.map((p) => getComputedStyle(document.elementFromPoint(p.x, p.y) ?? document.body).cursor);
      return { controls, cursors, under };
    }, points);
    expect(frame).toEqual({ controls: 0, cursors: [], under: ['auto', 'auto', 'auto'] });
    for (const p of points) await page.mouse.click(p.x, p.y);
    await page.keyboard.type('hello');
    await page.keyboard.press('Enter');

    release();
    await expect(page.getByTestId('discover-page').locator('.discover-input-shell')).toBeVisible({ timeout: ceiling(20_000) });
    // the presses of the frame left nothing behind: no menu, no dialog, no text, the same page
    await expect(page).toHaveURL(/\/discover$/);
    await expect(page.getByRole('menu')).toHaveCount(0);
    await expect(page.getByRole('dialog')).toHaveCount(0);
    await expect(page.getByRole('textbox', { name: '描述你要生成的内容' })).toHaveValue('');
    // and the interface now answers
    await page.locator('.al-foot-btn').click();
    await expect(page.getByRole('menu')).toBeVisible();
  });
});
