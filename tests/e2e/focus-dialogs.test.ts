import type { Locator, Page } from '@playwright/test';
import { openCanvas } from './editor-helpers';
import { dialog as settingsDialog } from './settings-helpers';
import { expect, test } from './support/fixtures';
import { gotoTree, item, openMoreMenu, row, seedTree } from './tree-helpers';

/** Whether the keyboard focus is inside the element `selector` names. */
const focusInside = (page: Page, selector: string) => page.evaluate((s) => document.activeElement?.closest(s) != null, selector);

/** Presses Tab (or Shift+Tab) `times` times and reports every stop that left `selector`. */
async function tabAround(page: Page, selector: string, times: number, key = 'Tab'): Promise<number[]> {
  const outside: number[] = [];
  for (let i = 0; i < times; i++) {
    await page.keyboard.press(key);
    if (!(await focusInside(page, selector))) outside.push(i);
  }
  return outside;
}

test.describe('the settings dialog keeps the keyboard inside and gives it back', () => {
  for (const way of [
    { name: 'the title bar', opener: (p: Page) => p.getByRole('button', { name: '文件', exact: true }), entry: '设置' },
    { name: 'the sidebar', opener: (p: Page) => p.locator('.al-foot-btn'), entry: '设置密钥' },
  ]) {
    test(`opened from ${way.name}: Tab and Shift+Tab stay in it; Escape returns the focus to the opener`, async ({ page }) => {
      await page.goto('/discover');
      await expect(page.locator('.discover-input-shell')).toBeVisible();
      const opener = way.opener(page);
      await opener.click();
      await page.getByRole('menuitem', { name: way.entry, exact: true }).click();
      await expect(settingsDialog(page)).toBeVisible();
      await expect.poll(() => focusInside(page, '.stg-dialog')).toBe(true);

      // More stops than the panel has controls: the walk wraps round inside the dialog.
      expect(await tabAround(page, '.stg-dialog', 45)).toEqual([]);
      expect(await tabAround(page, '.stg-dialog', 45, 'Shift+Tab')).toEqual([]);

      await page.keyboard.press('Escape');
      await expect(settingsDialog(page)).toHaveCount(0);
      await expect(opener).toBeFocused();
    });
  }

  test('its switches are buttons that tell their state and flip with Space', async ({ page }) => {
    await page.goto('/discover');
    await page.getByRole('button', { name: '文件', exact: true }).click();
    await page.getByRole('menuitem', { name: '设置', exact: true }).click();
    const toggle = settingsDialog(page).locator('.stg-toggle').first();
    const before = await toggle.getAttribute('aria-pressed');
    expect(['true', 'false']).toContain(before);
    await toggle.focus();
    await page.keyboard.press(' ');
    await expect(toggle).toHaveAttribute('aria-pressed', before === 'true' ? 'false' : 'true');
  });
});

test.describe('the eye of a key box', () => {
  test('a click, Enter or Space shows or hides the key and the tooltip follows; the key is hidden again after the dialog closes', async ({ page }) => {
    await page.goto('/discover');
    const open = async () => {
      await page.getByRole('button', { name: '编辑', exact: true }).click();
      await page.getByRole('menuitem', { name: '密钥与模型', exact: true }).click();
      await expect(settingsDialog(page)).toBeVisible();
    };
    await open();
    const card = page.locator('.stg-api-card');
    const box = card.getByLabel('全局 API Key', { exact: true });
    const eye = card.locator('.stg-eye');
    await box.click();
    await page.keyboard.type('sk-abc123');
    const expectShown = async (shown: boolean) => {
      await expect(box).toHaveAttribute('type', shown ? 'text' : 'password');
      await expect(eye).toHaveAttribute('title', shown ? '隐藏密钥' : '显示密钥');
    };
    await expectShown(false);
    await eye.click();
    await expectShown(true);
    // the press leaves the focus in the box
    await expect(box).toBeFocused();
    await eye.click();
    await expectShown(false);
    await eye.focus();
    await page.keyboard.press('Enter');
    await expectShown(true);
    await page.keyboard.press(' ');
    await expectShown(false);
    await page.keyboard.press(' ');
    await expectShown(true);
    await expect(box).toHaveValue('sk-abc123');

    await page.keyboard.press('Escape');
    await expect(settingsDialog(page)).toHaveCount(0);
    await open();
    await expectShown(false);
    await expect(box).toHaveValue('sk-abc123');
  });
});

test.describe('the confirm dialog', () => {
  const tree = { pinned: [], folders: [], ungrouped: [item('c1', '画布一'), item('c2', '画布二')] };
  const askDelete = async (page: Page): Promise<Locator> => {
    const menu = await openMoreMenu(page, row(page, '画布二'));
    await menu.getByRole('menuitem', { name: '删除' }).click();
    const dialog = page.getByRole('dialog', { name: '删除「画布二」？' });
    await expect(dialog.getByRole('button', { name: '取消' })).toBeFocused();
    return dialog;
  };

  for (const path of ['/projects', '/canvas/c1']) {
    test(`on ${path}: Tab cycles its two buttons, Space presses the focused one, and the focus goes back to the opener`, async ({ page }) => {
      await seedTree(page, tree);
      await gotoTree(page, path);
      if (path.startsWith('/canvas/')) await page.locator('.canvas-wrapper .react-flow__pane').waitFor();
      let dialog = await askDelete(page);
      const cancel = dialog.getByRole('button', { name: '取消' });
      const confirm = dialog.getByRole('button', { name: '删除' });
      for (const [key, focused] of [
        ['Tab', confirm],
        ['Tab', cancel],
        ['Shift+Tab', confirm],
        ['Shift+Tab', cancel],
      ] as const) {
        await page.keyboard.press(key);
        await expect(focused).toBeFocused();
      }
      // Space on the focused cancel button cancels
      await page.keyboard.press(' ');
      await expect(dialog).toHaveCount(0);
      await expect(row(page, '画布二')).toHaveCount(1);
      await expect(row(page, '画布二').getByRole('button', { name: '更多操作' })).toBeFocused();

      // Space on the focused delete button deletes
      dialog = await askDelete(page);
      await page.keyboard.press('Tab');
      await page.keyboard.press(' ');
      await expect(dialog).toHaveCount(0);
      await expect(row(page, '画布二')).toHaveCount(0);
      await expect(row(page, '画布一')).toHaveCount(1);
    });
  }
});

test.describe('Space on a canvas page', () => {
  test('presses a toolbar button the keyboard brought the focus to; after a click on one it still pans', async ({ page }) => {
    await openCanvas(page, 'page-a');
    const help = page.locator('.cv-tool', { hasText: '快捷键' });
    // Walk the keyboard to the help button.
    let reached = false;
    for (let i = 0; i < 80 && !reached; i++) {
      await page.keyboard.press('Tab');
      reached = await help.evaluate((el) => el === document.activeElement);
    }
    expect(reached).toBe(true);
    await page.keyboard.press(' ');
    await expect(page.locator('.sc-overlay')).toBeVisible();
    await expect(page.locator('.canvas-wrapper .space-pan-active')).toHaveCount(0);
    await page.keyboard.press('Escape');
    await expect(page.locator('.sc-overlay')).toHaveCount(0);
    // Enter does the same
    await help.focus();
    await page.keyboard.press('Enter');
    await expect(page.locator('.sc-overlay')).toBeVisible();
    await page.keyboard.press('Escape');
    await expect(page.locator('.sc-overlay')).toHaveCount(0);

    // after a pointer press the button keeps the focus, but Space is the canvas's pan again
    const grid = page.locator('.cv-tool', { hasText: '网格吸附' });
    await grid.click();
    const pressed = await grid.getAttribute('aria-pressed');
    await page.keyboard.down('Space');
    await expect(page.locator('.canvas-wrapper .space-pan-active')).toHaveCount(1);
    await page.keyboard.up('Space');
    await expect(page.locator('.canvas-wrapper .space-pan-active')).toHaveCount(0);
    await expect(grid).toHaveAttribute('aria-pressed', pressed!);
  });
});

test('an Escape pressed in the very task that draws the settings dialog closes it', async ({ page }) => {
  await page.goto('/discover');
  await expect(page.locator('.discover-input-shell')).toBeVisible();
  // Presses Escape as soon as the dialog is in the page, before the browser has painted it or run
  // anything scheduled after that: a dialog that shows must already hear the key.
  await page.evaluate(() => {
    const seen = new MutationObserver(() => {
      if (!document.querySelector('.stg-dialog')) return;
      seen.disconnect();
      (window as unknown as { __escapedAt: number }).__escapedAt = performance.now();
      document.activeElement?.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape', bubbles: true, cancelable: true }));
    });
    seen.observe(document.body, { childList: true, subtree: true });
  });
  await page.getByRole('button', { name: '文件', exact: true }).click();
  await page.getByRole('menuitem', { name: '设置', exact: true }).click();
  await expect.poll(() => page.evaluate(() => (window as unknown as { __escapedAt?: number }).__escapedAt ?? 0)).toBeGreaterThan(0);
  await expect(settingsDialog(page)).toHaveCount(0);
});
