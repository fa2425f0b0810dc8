import { expect, test } from './support/fixtures';
import { card, openCanvas, seed, state } from './editor-helpers';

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

test.describe('the canvas menus by keyboard', () => {
  const menus = [
    { name: 'the pane menu', open: 'right-pane', shown: '.ctx-menu' },
    { name: 'a card\'s menu', open: 'right-card', shown: '.ctx-menu' },
    { name: 'the add-node list', open: 'double-pane', shown: '.slash-menu' },
  ] as const;
  for (const menu of menus) {
    test(`Escape on ${menu.name} gives the focus back to the canvas, whose keys act at once`, async ({ page }) => {
      await openCanvas(page, 'focus-menu');
      await seed(page, [
        { id: 'a', kind: 'text', x: 0, y: 0 },
        { id: 'b', kind: 'text', x: 460, y: 0 },
      ]);
      const pane = (await page.locator('.canvas-wrapper .react-flow__pane').boundingBox())!;
      const x = pane.x + pane.width / 2;
      const y = pane.y + 70;
      if (menu.open === 'right-pane') await page.mouse.click(x, y, { button: 'right' });
      if (menu.open === 'right-card') await card(page, 'a').locator('.nd-head').click({ button: 'right' });
      if (menu.open === 'double-pane') await page.mouse.dblclick(x, y);
      await expect(page.locator(menu.shown)).toBeVisible();
      // The menu holds the focus, as it does for its arrows.
      await expect.poll(() => page.evaluate((sel) => document.activeElement?.closest(sel) != null, menu.shown)).toBe(true);

      await page.keyboard.press('Escape');
      await expect(page.locator(menu.shown)).toHaveCount(0);
      await expect(page.locator('.canvas-wrapper')).toBeFocused();
      await page.keyboard.press('Control+a');
      await expect.poll(async () => (await state(page)).selectedNodeIds).toEqual(['a', 'b']);
      await page.keyboard.press('?');
      await expect(page.getByRole('dialog', { name: '画布帮助' })).toBeVisible();
    });
  }
});
