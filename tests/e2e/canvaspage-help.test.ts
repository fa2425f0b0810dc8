/** The canvas help overlay: its two tables, "?" and Escape, the toolbar button and closing by the backdrop. */
import { openFresh } from './composer-helpers';
import { expect, test } from './support/fixtures';
import { ceiling } from '../../scripts/machine.mjs';

test.setTimeout(ceiling(90_000));

test('help overlay texts, tabs and the ways to open and close it', async ({ page }) => {
  await openFresh(page, 'c-help');
  const dialog = page.getByRole('dialog', { name: '画布帮助' });
  await expect(dialog).toHaveCount(0);

  await page.getByRole('button', { name: '快捷键' }).click();
  await expect(dialog).toBeVisible();
  await expect(dialog).toHaveAttribute('aria-modal', 'true');
  await expect(dialog.locator('.sc-title')).toHaveText('画布帮助');
  await expect(dialog.locator('.sc-close')).toHaveAttribute('title', '关闭 (Esc)');
  await expect(dialog.locator('.sc-tab')).toHaveText(['快捷键', '常见问题']);
  await expect(dialog.locator('.sc-tab.is-active')).toHaveText('快捷键');
  const rows = dialog.locator('.sc-row');
  await expect(rows).toHaveCount(16);
  await expect(rows.first()).toHaveText('Ctrl/Cmd + Enter运行画布上全部节点');
  await expect(rows.nth(8).locator('.sc-keys')).toHaveText('方向键 / Shift + 方向键');
  await expect(rows.last()).toHaveText('Esc取消选中并关闭菜单');

  await dialog.locator('.sc-tab', { hasText: '常见问题' }).click();
  const faq = dialog.locator('.sc-faq');
  await expect(faq).toHaveCount(12);
  await expect(faq.first().locator('.sc-faq-q')).toHaveText('如何创建节点？');
  await expect(faq.first().locator('.sc-faq-a')).toHaveText('双击画布空白处，或从左侧添加节点面板选择类型');
  await expect(faq.last().locator('.sc-faq-a')).toHaveText('点击画布右下角「网格吸附」开启，或按 Shift + G 切换');

  // A click inside the panel keeps it; Escape closes it.
  await dialog.locator('.sc-faq-q').first().click();
  await expect(dialog).toBeVisible();
  await page.keyboard.press('Escape');
  await expect(dialog).toHaveCount(0);

  // "?" opens it again, on the shortcut tab; "?" closes it.
  await page.keyboard.press('?');
  await expect(dialog).toBeVisible();
  await expect(dialog.locator('.sc-tab.is-active')).toHaveText('快捷键');
  await page.keyboard.press('?');
  await expect(dialog).toHaveCount(0);

  // The close button and the backdrop close it.
  await page.keyboard.press('?');
  await dialog.locator('.sc-close').click();
  await expect(dialog).toHaveCount(0);
  await page.keyboard.press('?');
  const box = (await dialog.boundingBox())!;
  await page.mouse.click(box.x + 10, box.y + 10);
  await expect(dialog).toHaveCount(0);
});
