import { expect, test } from './support/fixtures';

test.describe('routes', () => {
  test('"/" lands on /discover and history does not return to "/"', async ({ page }) => {
    await page.goto('/projects');
    await page.goto('/');
    await expect(page).toHaveURL(/\/discover$/);
    await page.goBack();
    await expect(page).toHaveURL(/\/projects$/);
  });

  test('an unknown path renders nothing but the page background', async ({ page }) => {
    await page.goto('/no-such-page');
    await expect(page.locator('#root')).toBeAttached();
    await expect(page.locator('#root .al-root')).toHaveCount(0);
    const bg = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    expect(bg).toBe('rgb(13, 13, 13)');
  });
});
