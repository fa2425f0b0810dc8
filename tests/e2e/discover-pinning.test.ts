/** The start page's compact header at 1440×900, the project menu's height, and the page's look. */
import type { Page } from '@playwright/test';
import { discoverScroller, openDiscover, scrollDiscoverTo, settled } from './discover-helpers';
import { installTestHooks } from './support/shellHelpers';
import { expect, test } from './support/fixtures';

test.describe.configure({ timeout: 60_000 });

const sticky = (page: Page) => page.locator('.dp-sticky');
const scrollTop = (page: Page) => discoverScroller(page).evaluate((el) => el.scrollTop);

test.beforeEach(async ({ page }) => {
  await page.setViewportSize({ width: 1440, height: 900 });
  await installTestHooks(page);
  await openDiscover(page);
  await settled(page);
});

test('thresholds: 330 pins, 250 keeps it pinned, 230 unpins', async ({ page }) => {
  const fullHeight = await sticky(page).evaluate((el) => el.getBoundingClientRect().height);
  await scrollDiscoverTo(page, 330);
  await expect(sticky(page)).toHaveClass(/is-pinned/);
  await settled(page);
  // The header has shrunk; what it lost is added to the position, never taken away.
  await expect.poll(() => sticky(page).evaluate((el) => el.getBoundingClientRect().height)).toBeLessThan(fullHeight - 100);
  expect(await scrollTop(page)).toBeGreaterThanOrEqual(330);

  await scrollDiscoverTo(page, 250);
  await expect.poll(() => scrollTop(page)).toBe(250);
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await expect(sticky(page)).toHaveClass(/is-pinned/);

  await scrollDiscoverTo(page, 230);
  await expect(sticky(page)).not.toHaveClass(/is-pinned/);
  await settled(page);
  expect(await scrollTop(page)).toBeLessThanOrEqual(230);
  await expect.poll(() => sticky(page).evaluate((el) => el.getBoundingClientRect().height)).toBeCloseTo(fullHeight, 0);
});

test('scroll events inside the compensation window change nothing', async ({ page }) => {
  // In the page, so that the window is still open when the second scroll comes.
  const during = await discoverScroller(page).evaluate(async (el) => {
    el.scrollTop = 330;
    while (!el.hasAttribute('data-settling')) await new Promise((r) => requestAnimationFrame(r));
    el.scrollTop = 0;
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return { settling: el.hasAttribute('data-settling'), pinned: document.querySelector('.dp-sticky')!.classList.contains('is-pinned') };
  });
  expect(during).toEqual({ settling: true, pinned: true });
  await settled(page);
  // The next event after the window decides again.
  await scrollDiscoverTo(page, 1);
  await scrollDiscoverTo(page, 0);
  await expect(sticky(page)).not.toHaveClass(/is-pinned/);
});

test('the wheel pins the header; a click in the compact box brings the full form back with the focus in the text box', async ({ page }) => {
  await page.getByRole('textbox', { name: '描述你要生成的内容' }).fill('回到顶部的文字');
  await page.mouse.move(800, 700);
  while (!(await sticky(page).getAttribute('class'))!.includes('is-pinned')) {
    await page.mouse.wheel(0, 120);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  }
  await settled(page);
  const shell = page.locator('.discover-input-shell');
  await expect(shell).toHaveCSS('cursor', 'pointer');
  await expect(page.locator('.dp-echo')).toHaveText('回到顶部的文字');
  await expect(page.locator('.dp-proj-outer')).toHaveCSS('opacity', '0');
  await expect(page.getByRole('textbox', { name: '描述你要生成的内容' })).toBeHidden();

  // A click on the compact box's send button counts as a click in the box.
  await shell.locator('.dp-round-btn').click();
  await expect(sticky(page)).not.toHaveClass(/is-pinned/);
  await expect.poll(() => scrollTop(page)).toBe(0);
  await expect(page.getByRole('textbox', { name: '描述你要生成的内容' })).toBeFocused();
  await expect(page.getByRole('textbox', { name: '描述你要生成的内容' })).toBeVisible();
  await expect(page.locator('.dp-proj-outer')).toHaveCSS('opacity', '1');
});

test('the project menu shows seven 32 px rows before it scrolls', async ({ page }) => {
  await page.evaluate(() => {
    const projects = (window as any).__quillmarkTestHooks.projects.getState();
    for (let i = 1; i <= 8; i += 1) projects.addFolder(`项目 ${i}`);
  });
  await page.getByRole('button', { name: '选择项目' }).click();
  const menu = page.locator('.dp-proj-menu');
  await expect(menu.locator('.dp-proj-row')).toHaveCount(11);
  const box = await menu.evaluate((el) => ({ h: el.getBoundingClientRect().height, scroll: el.scrollHeight, client: el.clientHeight }));
  expect(box.h).toBe(232);
  expect(box.scroll).toBeGreaterThan(box.client);
  // As wide as the project box, 22 px left of the trigger.
  const [menuBox, projBox, trigger] = await Promise.all(
    ['.dp-proj-menu', '.dp-proj-box', '.dp-proj-trigger'].map((s) => page.locator(s).evaluate((el) => el.getBoundingClientRect().toJSON())),
  );
  expect(menuBox.width).toBeCloseTo(projBox.width, 0);
  expect(menuBox.left).toBeCloseTo(trigger.left - 22, 0);
  // 新建项目 closes the menu and opens the create-project dialog.
  await menu.getByRole('menuitem', { name: '新建项目' }).click();
  await expect(menu).toHaveCount(0);
  await expect(page.getByRole('dialog')).toContainText('新建本地项目');
});

test('the start page looks as designed', async ({ page }) => {
  const title = page.locator('.dp-title');
  await expect(title).toHaveCSS('font-size', '28px');
  await expect(title).toHaveCSS('font-weight', '700');
  await expect(page.locator('.dp-logo')).toHaveCSS('border-radius', '9px');
  await expect(page.locator('.discover-input-shell')).toHaveCSS('border-radius', '25px');
  await expect(page.locator('.discover-input-shell')).toHaveCSS('background-color', 'rgb(22, 22, 24)');
  await expect(page.locator('.dp-cat.is-active')).toHaveCSS('background-color', 'rgb(255, 255, 255)');
  await expect(page.locator('.dp-cat.is-active')).toHaveCSS('color', 'rgb(0, 0, 0)');
  // four columns at this width
  const columns = await page.locator('.dp-grid').evaluate((el) => getComputedStyle(el).gridTemplateColumns.split(' ').length);
  expect(columns).toBe(4);
  await page.screenshot({ path: test.info().outputPath('discover.png') });
  await page.getByRole('textbox', { name: '描述你要生成的内容' }).click();
  await page.keyboard.type('做一个咖啡品牌的15秒宣传片');
  await expect(page.locator('.discover-input-shell')).toHaveCSS('background-color', 'rgb(12, 12, 14)');
  await expect(page.locator('.dp-send')).toHaveClass(/is-glow/);
  await scrollDiscoverTo(page, 400);
  await expect(sticky(page)).toHaveClass(/is-pinned/);
  await settled(page);
  await page.screenshot({ path: test.info().outputPath('discover-pinned.png') });
});
