import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { expect, test } from './support/fixtures';

const dir = join(process.env.QM_ARTIFACTS ?? 'tests/e2e/.artifacts', 'screens');

test.describe('shell screenshots', () => {
  test.beforeAll(() => mkdirSync(dir, { recursive: true }));

  test('discover, an open title-bar menu and the search palette', async ({ page }) => {
    await page.goto('/discover');
    await expect(page.locator('.al-sidebar')).toBeVisible();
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
});
