import { expect, test } from './support/fixtures';

test.describe('the title-bar menus by keyboard', () => {
  test('opened by a click: the arrows move the highlight, Enter chooses, Escape closes and returns the focus', async ({ page }) => {
    await page.goto('/discover');
    await expect(page.locator('.discover-input-shell')).toBeVisible();
    const file = page.getByRole('button', { name: '文件', exact: true });
    await file.click();
    const menu = page.getByRole('menu');
    const entries = menu.getByRole('menuitem');
    await expect(entries).toHaveText(['开始创作', '新建项目', '项目库', '资产中心', '设置', '退出']);
    // Move the pointer away so only the keyboard highlight can colour an entry.
    await page.mouse.move(700, 600);
    const highlighted = () =>
      entries.evaluateAll((els) => els.filter((el) => getComputedStyle(el).backgroundColor === 'rgba(255, 255, 255, 0.08)').map((el) => el.textContent));
    await expect.poll(highlighted).toEqual([]);
    for (const [key, entry] of [
      ['ArrowDown', '开始创作'],
      ['ArrowDown', '新建项目'],
      ['ArrowDown', '项目库'],
      ['ArrowUp', '新建项目'],
    ] as const) {
      await page.keyboard.press(key);
      await expect.poll(highlighted, key).toEqual([entry]);
    }
    await page.keyboard.press('Enter');
    await expect(menu).toHaveCount(0);
    await expect(page.getByRole('dialog', { name: '新建本地项目' })).toBeVisible();
    await page.keyboard.press('Escape');
    await expect(page.getByRole('dialog', { name: '新建本地项目' })).toHaveCount(0);

    const win = page.getByRole('button', { name: '窗口', exact: true });
    await win.click();
    await expect(page.getByRole('menu')).toBeVisible();
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Escape');
    await expect(page.getByRole('menu')).toHaveCount(0);
    await expect(win).toBeFocused();
  });
});
