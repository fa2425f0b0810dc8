/** The start page's compact header at 1440×900, the project menu's height, and the page's look. */
import type { Page } from '@playwright/test';
import { discoverScroller, liveNodes, openDiscover, scrollDiscoverTo, settled } from './discover-helpers';
import { installTestHooks } from './support/shellHelpers';
import { expect, test } from './support/fixtures';
import { ceiling } from '../../scripts/machine.mjs';

test.describe.configure({ timeout: ceiling(60_000) });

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
  // In the page, so that the second scroll comes while the window is open; the form is read every frame until it closes.
  const seen = await discoverScroller(page).evaluate(async (el) => {
    const header = document.querySelector('.dp-sticky')!;
    el.scrollTop = 330;
    while (!el.hasAttribute('data-settling')) await new Promise((r) => requestAnimationFrame(r));
    el.scrollTop = 0;
    const forms: boolean[] = [];
    while (el.hasAttribute('data-settling')) {
      forms.push(header.classList.contains('is-pinned'));
      await new Promise((r) => requestAnimationFrame(r));
    }
    forms.push(header.classList.contains('is-pinned'));
    return forms;
  });
  // Once drawn compact, the header stays compact to the end of the window, whatever the scroll said.
  const from = seen.indexOf(true);
  expect(from).toBeGreaterThanOrEqual(0);
  expect(seen.slice(from).every(Boolean)).toBe(true);
  // The next event after the window decides again.
  await settled(page);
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

test('the picker in the prompt box opens its dropdowns downwards, 4 px below the box and as wide as it; a send ignores its skill', async ({ page }) => {
  const shell = page.locator('.discover-input-shell');
  await shell.getByRole('button', { name: 'Skill' }).click();
  const dropdown = page.locator('.ms-dropdown');
  await expect(dropdown).toBeVisible();
  const [box, drop] = await Promise.all([shell, dropdown].map((l) => l.evaluate((el) => el.getBoundingClientRect().toJSON())));
  expect(drop.top).toBeCloseTo(box.bottom + 4, 0);
  expect(drop.left).toBeCloseTo(box.left, 0);
  expect(drop.width).toBeCloseTo(box.width, 0);
  await dropdown.locator('.ms-row').first().click();
  await expect(dropdown).toHaveCount(0);
  await page.getByRole('textbox', { name: '描述你要生成的内容' }).fill('只有文字');
  await page.getByRole('button', { name: '发送' }).click();
  await expect(page).toHaveURL(/\/canvas\/c-/);
  // One plain text node with the typed text: the skill picked here does not enter the task.
  await expect.poll(async () => (await liveNodes(page)).map((n) => [n.type, n.prompt]), { timeout: ceiling(20_000) }).toEqual([['text', '只有文字']]);
});

test('the start page has its colours, sizes and texts', async ({ page }) => {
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
