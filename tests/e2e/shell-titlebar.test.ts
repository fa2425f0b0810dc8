import { expect, test } from './support/fixtures';
import { bridgeCalls, installFakeBridge, installTestHooks, settingsState } from './support/shellHelpers';

// Each menu's entries top to bottom; "—" is a divider.
const menus: Record<string, string[]> = {
  文件: ['开始创作', '新建项目', '—', '项目库', '资产中心', '—', '设置', '退出'],
  编辑: ['撤销', '重做', '—', '密钥与模型', '记忆设置'],
  窗口: ['最小化', '最大化 / 还原', '—', '收起侧栏', '关闭窗口'],
  帮助: ['Skill 中心', '检查更新'],
};

const entries = (page: import('@playwright/test').Page) =>
  page.locator('.mantine-Menu-dropdown').evaluate((d) =>
    Array.from(d.querySelectorAll('.mantine-Menu-item, .mantine-Menu-divider')).map((el) =>
      el.classList.contains('mantine-Menu-divider') ? '—' : (el.textContent ?? '').trim(),
    ),
  );

test.describe('title bar', () => {
  // Many pointer steps and animated widths per test: allow for a busy machine.
  test.slow();

  test('the four menus hold their exact entries, open below their trigger, and close on Escape', async ({ page }) => {
    await page.goto('/discover');
    const triggers = page.locator('.al-menu-trigger');
    await expect(triggers).toHaveText(Object.keys(menus));
    for (const [label, expected] of Object.entries(menus)) {
      const trigger = page.getByRole('button', { name: label, exact: true });
      await trigger.click();
      const dropdown = page.locator('.mantine-Menu-dropdown');
      await expect(dropdown).toBeVisible();
      expect(await entries(page)).toEqual(expected);
      await expect(dropdown).toHaveCSS('width', '200px');
      await expect(dropdown).toHaveCSS('animation-name', 'ctxMenuIn');
      // Once the open animation has settled, it sits below the trigger, left edges aligned.
      const t = (await trigger.boundingBox())!;
      await expect.poll(async () => (await dropdown.boundingBox())!.width).toBe(200);
      const d = (await dropdown.boundingBox())!;
      expect(Math.abs(d.x - t.x)).toBeLessThan(1);
      expect(d.y).toBeGreaterThanOrEqual(t.y + t.height);
      await page.keyboard.press('Escape');
      await expect(dropdown).toHaveCount(0);
    }
  });

  test('entries go to their pages and open the settings at their panel', async ({ page }) => {
    await installTestHooks(page);
    await page.goto('/discover');
    const choose = async (menu: string, entry: string) => {
      await page.getByRole('button', { name: menu, exact: true }).click();
      await page.getByRole('menuitem', { name: entry, exact: true }).click();
      await expect(page.locator('.mantine-Menu-dropdown')).toHaveCount(0);
    };
    for (const [menu, entry, path] of [
      ['文件', '项目库', '/projects'],
      ['文件', '资产中心', '/library'],
      ['帮助', 'Skill 中心', '/skills'],
      ['文件', '开始创作', '/discover'],
    ] as const) {
      await choose(menu, entry);
      await expect(page).toHaveURL(new RegExp(`${path}$`));
    }
    expect(await settingsState(page)).toEqual({ open: false, panel: 'general' });
    for (const [menu, entry, panel] of [
      ['编辑', '密钥与模型', 'keys'],
      ['编辑', '记忆设置', 'memory'],
      ['帮助', '检查更新', 'update'],
      ['文件', '设置', 'general'],
    ] as const) {
      await choose(menu, entry);
      expect(await settingsState(page)).toEqual({ open: true, panel });
      await expect(page.locator('.stg-side-item.is-active')).toHaveCount(1);
      await page.keyboard.press('Escape');
      await expect(page.locator('.stg-dialog')).toHaveCount(0);
    }
    // "教程" and "更新日志" in the sidebar's settings menu only close it.
    for (const entry of ['教程', '更新日志']) {
      await page.getByRole('button', { name: '设置', exact: true }).click();
      await page.getByRole('menuitem', { name: entry }).click();
      await expect(page.locator('.mantine-Menu-dropdown')).toHaveCount(0);
      expect((await settingsState(page)).open).toBe(false);
    }
  });

  test('window buttons and 退出 call the desktop bridge; in a browser they do nothing', async ({ page }) => {
    await page.goto('/discover');
    await page.getByRole('button', { name: '最小化  (Win+M)' }).click();
    await page.getByRole('button', { name: '文件', exact: true }).click();
    await page.getByRole('menuitem', { name: '退出' }).click();
    await expect(page).toHaveURL(/\/discover$/);
    await expect(page.locator('.al-root')).toBeVisible();
  });

  test('with the desktop bridge the window buttons and menu entries send their commands', async ({ page }) => {
    await installFakeBridge(page, { 'app.version': '1.2.3', 'updater.check': null });
    await page.goto('/discover');
    await expect(page.locator('.al-brand-version')).toHaveText('v1.2.3');
    await page.getByRole('button', { name: '最小化  (Win+M)' }).click();
    await page.getByRole('button', { name: '最大化/还原  (Win+↑)' }).click();
    await page.getByRole('button', { name: '关闭  (Ctrl+W)' }).click();
    await page.getByRole('button', { name: '窗口', exact: true }).click();
    await page.getByRole('menuitem', { name: '最大化 / 还原' }).click();
    await page.getByRole('button', { name: '文件', exact: true }).click();
    await page.getByRole('menuitem', { name: '退出' }).click();
    await expect
      .poll(async () => (await bridgeCalls(page)).filter((c) => c.startsWith('window.')))
      .toEqual(['window.minimize', 'window.toggle_maximize', 'window.close', 'window.toggle_maximize', 'window.close']);
  });

  test('the bar is a drag region whose every interactive element is a button or menu item', async ({ page }) => {
    await page.goto('/discover');
    await expect(page.locator('.al-topbar')).toHaveAttribute('data-drag-region', 'true');
    await expect(page.locator('.al-topbar-left')).toHaveAttribute('data-drag-region', 'true');
    const offenders = await page.locator('.al-topbar').evaluate((bar) => {
      const bad: string[] = [];
      for (const el of Array.from(bar.querySelectorAll<HTMLElement>('*'))) {
        const interactive = getComputedStyle(el).cursor === 'pointer' || el.onclick != null || el.tabIndex >= 0;
        if (!interactive) continue;
        const ok = el.closest('button, [role="button"], [role="menuitem"]');
        if (!ok) bad.push(el.outerHTML.slice(0, 80));
      }
      return bad;
    });
    expect(offenders).toEqual([]);
    const buttons = page.locator('.al-topbar button');
    await expect(buttons).toHaveCount(2 + 4 + 3);
  });

  test('the sidebar toggle names its next step and the tooltips carry their key labels', async ({ page }) => {
    await page.goto('/discover');
    const toggle = page.locator('.al-sidebar-toggle');
    await expect(toggle).toHaveAccessibleName('收起侧栏  (Ctrl+B)');
    await toggle.hover();
    const tip = page.getByRole('tooltip');
    await expect(tip).toHaveText('收起侧栏  (Ctrl+B)');
    // Drawn as written: the two blanks before the key label do not collapse into one.
    expect(await tip.evaluate((el) => (el as HTMLElement).innerText)).toBe('收起侧栏  (Ctrl+B)');
    await expect(tip).toHaveCSS('background-color', 'rgb(31, 31, 31)');
    await expect(tip).toHaveCSS('color', 'rgb(176, 176, 176)');
    await expect(tip).toHaveCSS('font-size', '12px');
    await expect(tip).toHaveCSS('border-top-color', 'rgb(41, 41, 43)');
    await toggle.click();
    await expect(toggle).toHaveAccessibleName('固定侧栏  (Ctrl+B)');
    await page.getByRole('button', { name: '窗口', exact: true }).click();
    await expect(page.getByRole('menuitem', { name: '固定侧栏' })).toBeVisible();
  });
});
