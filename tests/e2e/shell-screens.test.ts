import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { expect, test } from './support/fixtures';

const dir = join(process.env.QM_ARTIFACTS ?? 'tests/e2e/.artifacts', 'screens');

test.describe('shell screenshots', () => {
  test.beforeAll(() => mkdirSync(dir, { recursive: true }));
  // Several full-window screenshots per test: allow for a busy machine.
  test.slow();

  test('discover, an open title-bar menu and the search palette', async ({ page }) => {
    await page.goto('/discover');
    await expect(page.getByTestId('discover-page')).toBeVisible();
    await expect(page.locator('.al-content-inner .app-suspense')).toHaveCount(0);
    await page.mouse.move(900, 500);
    await page.screenshot({ path: join(dir, 'discover.png') });

    await page.getByRole('button', { name: '文件', exact: true }).click();
    await expect(page.getByRole('menuitem', { name: '新建项目' })).toBeVisible();
    await page.screenshot({ path: join(dir, 'menu-file.png') });
    await page.keyboard.press('Escape');
    await expect(page.getByRole('menu')).toHaveCount(0);

    await page.keyboard.press('Control+k');
    await expect(page.getByPlaceholder('搜索页面或项目...')).toBeFocused();
    await page.screenshot({ path: join(dir, 'palette.png') });
  });

  test('the sidebar settings menu and the floating sidebar', async ({ page }) => {
    await page.goto('/library');
    await page.getByRole('button', { name: '设置', exact: true }).click();
    await expect(page.getByRole('menuitem', { name: /^版本更新/ })).toBeVisible();
    await page.screenshot({ path: join(dir, 'settings-menu.png') });
    await page.keyboard.press('Escape');

    await page.locator('.al-sidebar-toggle').click();
    // Hover expansion waits until the pointer has once left the sidebar after the unpin.
    await page.mouse.move(30, 400);
    await page.mouse.move(700, 400);
    await page.mouse.move(30, 400);
    await expect(page.locator('.al-sidebar')).toHaveClass(/is-open/);
    await expect.poll(async () => (await page.locator('.al-sidebar').boundingBox())!.width).toBe(220);
    await page.screenshot({ path: join(dir, 'sidebar-floating.png') });
  });
});
