import type { Page } from '@playwright/test';
import { expect, test } from './support/fixtures';

const panel = (page: Page) => page.locator('.al-sidebar');
const handle = (page: Page) => page.locator('.sidebar-resize-handle');
const width = async (page: Page, sel: string) => (await page.locator(sel).boundingBox())!.width;

async function dragHandle(page: Page, dx: number[], steps = 2) {
  const box = (await handle(page).boundingBox())!;
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  for (const d of dx) await page.mouse.move(x + d, y, { steps });
  await page.mouse.up();
}

test.describe('sidebar', () => {
  // Many pointer steps and animated widths per test: allow for a busy machine.
  test.slow();

  test('starts pinned at 220 px with the brand, navigation and footer', async ({ page }) => {
    await page.goto('/discover');
    await expect(panel(page)).toHaveClass(/is-pinned/);
    await expect.poll(() => width(page, '.al-sidebar-slot')).toBe(220);
    await expect(page.locator('.al-brand-name')).toHaveText('Quillmark');
    await expect(page.locator('.al-brand-version')).toHaveText('v1.0');
    await expect(page.locator('.al-nav-item')).toHaveText(['开始创作', '项目库', '资产中心', 'Skill']);
    await expect(page.locator('.al-nav-item.active')).toHaveText('开始创作');
    await expect(page.locator('.al-foot-label')).toHaveText('设置');
  });

  test('a navigation row is active only on its exact path', async ({ page }) => {
    await page.goto('/projects/p-1');
    await expect(page.locator('.al-nav-item.active')).toHaveCount(0);
    await page.getByRole('button', { name: '项目库', exact: true }).click();
    await expect(page).toHaveURL(/\/projects$/);
    await expect(page.locator('.al-nav-item.active')).toHaveText('项目库');
  });

  test('unpinning with the pointer resting on it keeps the rail; leaving and coming back floats it open with a shadow', async ({ page }) => {
    await page.goto('/discover');
    // The pointer rests where the rail will be; the toggle is pressed from the keyboard.
    await page.mouse.move(30, 400);
    await page.locator('.al-sidebar-toggle').focus();
    await page.keyboard.press('Enter');
    await expect(panel(page)).toHaveClass(/is-floating/);
    await expect.poll(() => width(page, '.al-sidebar-slot')).toBe(56);
    await expect.poll(() => width(page, '.al-sidebar')).toBe(56);
    await expect(page.locator('.al-brand-name')).toHaveCount(0);
    await expect(handle(page)).toHaveCount(0);

    await page.mouse.move(32, 420); // moving on the rail: stays folded
    await expect(panel(page)).toHaveClass(/is-collapsed/);

    await page.mouse.move(700, 400);
    await page.mouse.move(30, 400);
    await expect(panel(page)).toHaveClass(/is-open/);
    await expect.poll(() => width(page, '.al-sidebar')).toBe(220);
    expect(await width(page, '.al-sidebar-slot')).toBe(56);
    await expect(panel(page)).toHaveCSS('box-shadow', 'rgba(0, 0, 0, 0.4) 4px 0px 20px 0px');
    await expect(panel(page)).toHaveCSS('z-index', '200');
    await expect(panel(page)).toHaveCSS('border-radius', '12px');

    await page.mouse.move(700, 400);
    await expect(panel(page)).toHaveClass(/is-collapsed/);

    await page.locator('.al-sidebar-toggle').click();
    await expect(panel(page)).toHaveClass(/is-pinned/);
    await expect.poll(() => width(page, '.al-sidebar-slot')).toBe(220);
  });

  test('resizing stays within 220 … 400 px and a double click resets to 220', async ({ page }) => {
    await page.goto('/discover');
    await dragHandle(page, [60, 100]);
    await expect.poll(() => width(page, '.al-sidebar-slot')).toBe(320);
    await dragHandle(page, [300]);
    await expect.poll(() => width(page, '.al-sidebar-slot')).toBe(400);
    expect(await width(page, '.al-sidebar')).toBe(400);
    await dragHandle(page, [-250]);
    await expect.poll(() => width(page, '.al-sidebar-slot')).toBe(220);
    await dragHandle(page, [120]);
    await expect.poll(() => width(page, '.al-sidebar-slot')).toBe(340);
    await handle(page).dblclick();
    await expect.poll(() => width(page, '.al-sidebar-slot')).toBe(220);
    // The drag restores the page's cursor and text selection.
    expect(await page.evaluate(() => [document.body.style.cursor, document.body.style.userSelect])).toEqual(['', '']);
  });

  test('dragging below 80 px unpins it; the width it had stays for the next pin', async ({ page }) => {
    await page.goto('/discover');
    await dragHandle(page, [80]);
    await expect.poll(() => width(page, '.al-sidebar-slot')).toBe(300);
    // One move to 300 − 240 = 60 px: below 80, so the sidebar unpins instead.
    await dragHandle(page, [-240], 1);
    await expect(panel(page)).toHaveClass(/is-floating/);
    await expect.poll(() => width(page, '.al-sidebar-slot')).toBe(56);
    expect(await page.evaluate(() => [document.body.style.cursor, document.body.style.userSelect])).toEqual(['', '']);
    await page.mouse.move(700, 400);
    await page.locator('.al-sidebar-toggle').click();
    await expect.poll(() => width(page, '.al-sidebar-slot')).toBe(300);
  });
});
