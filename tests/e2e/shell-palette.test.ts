import { expect, test } from './support/fixtures';

type Page = import('@playwright/test').Page;

const input = (page: Page) => page.getByPlaceholder('搜索页面或项目...');

/**
 * Opens the palette with the shortcut. The listener is added once the shell
 * has mounted, which can come after the load event on a busy machine, so the
 * keys are pressed until the palette answers.
 */
async function openWithKeys(page: Page, combo = 'Control+k'): Promise<void> {
  await expect(async () => {
    await page.keyboard.press(combo);
    await expect(input(page)).toBeFocused({ timeout: 1_000 });
  }).toPass();
}

test.describe('search palette', () => {
  for (const combo of ['Control+k', 'Control+K', 'Meta+k']) {
    test(`${combo} opens it with an empty, focused query`, async ({ page }) => {
      await page.goto('/discover');
      await openWithKeys(page, combo);
      await expect(input(page)).toHaveValue('');
      await expect(page.locator('.sp-row')).toHaveText(['开始创作页面', '项目库页面', '资产中心页面', 'Skill页面']);
    });
  }

  test('Enter on "skill" opens /skills and closes the palette', async ({ page }) => {
    await page.goto('/discover');
    await openWithKeys(page);
    await input(page).fill('skill');
    await expect(page.locator('.sp-row')).toHaveText(['Skill页面']);
    await page.keyboard.press('Enter');
    await expect(page).toHaveURL(/\/skills$/);
    await expect(input(page)).toHaveCount(0);
  });

  test('no match shows "没有匹配结果", Enter does nothing, Ctrl+K again empties the query', async ({ page }) => {
    await page.goto('/library');
    await openWithKeys(page);
    await input(page).fill('不存在的东西');
    await expect(page.getByText('没有匹配结果')).toBeVisible();
    await page.keyboard.press('Enter');
    await expect(page).toHaveURL(/\/library$/);
    await page.keyboard.press('Control+k');
    await expect(input(page)).toHaveValue('');
  });

  test('the search button opens it; Escape and a click on the mask close it; a click on a row opens it', async ({ page }) => {
    await page.goto('/discover');
    await page.getByRole('button', { name: '搜索  (Ctrl+K)' }).click();
    await expect(input(page)).toBeFocused();
    await page.keyboard.press('Escape');
    await expect(input(page)).toHaveCount(0);
    await page.getByRole('button', { name: '搜索  (Ctrl+K)' }).click();
    await page.mouse.click(20, 880);
    await expect(input(page)).toHaveCount(0);
    await page.keyboard.press('Control+k');
    await page.locator('.sp-row', { hasText: '资产中心' }).click();
    await expect(page).toHaveURL(/\/library$/);
  });

  test('the other shortcut labels are not bound', async ({ page }) => {
    await page.goto('/discover');
    // the shell listens for keys by now
    await openWithKeys(page);
    await page.keyboard.press('Escape');
    await expect(input(page)).toHaveCount(0);
    for (const key of ['Control+p', 'Control+l', 'Control+j', 'Control+b']) {
      await page.keyboard.press(key);
    }
    await expect(page).toHaveURL(/\/discover$/);
    await expect(page.locator('.al-sidebar')).toHaveClass(/is-pinned/);
  });
});
