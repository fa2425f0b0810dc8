/** Opening the settings dialog from every menu entry, moving between panels, and closing it. */
import { expect, test } from './support/fixtures';
import { installTestHooks, settingsState } from './support/shellHelpers';
import { dialog, openFromSidebar, openSettingsAt, panelTitle, typeInto } from './settings-helpers';
import { ceiling } from '../../scripts/machine.mjs';

test.describe('settings dialog', () => {
  // many openings and closings per test: room for a busy machine
  test.describe.configure({ timeout: ceiling(90_000) });
  test.beforeEach(async ({ page }) => {
    await installTestHooks(page);
    await page.goto('/discover');
  });

  test('every menu entry that leads to the settings shows its panel', async ({ page }) => {
    const close = async () => {
      await page.getByRole('button', { name: '关闭 (Esc)' }).click();
      await expect(dialog(page)).toHaveCount(0);
    };
    for (const [menu, entry, title] of [
      ['文件', '设置', '通用'],
      ['编辑', '密钥与模型', '设置密钥'],
      ['编辑', '记忆设置', '记忆'],
      ['帮助', '检查更新', '软件更新'],
    ] as const) {
      await openSettingsAt(page, menu, entry);
      await expect(panelTitle(page)).toHaveText(title);
      await expect(page.locator('.stg-side-item.is-active')).toHaveText(title);
      await close();
    }
    for (const [entry, title] of [
      ['主题', '通用'],
      ['记忆管理', '记忆'],
      ['接入微信', '接入微信'],
      ['设置密钥', '设置密钥'],
      ['版本更新', '软件更新'],
    ] as const) {
      await openFromSidebar(page, entry);
      await expect(panelTitle(page)).toHaveText(title);
      await close();
    }
    // "设置密钥" opens on the tab "模型" and the category "对话"
    await openSettingsAt(page, '编辑', '密钥与模型');
    await expect(page.locator('.stg-tab.is-active')).toHaveText('模型');
    await expect(page.locator('.stg-chip.is-active')).toContainText('对话');
    await expect(page.locator('.stg-tip')).toHaveText('聊天 / 写作 / 代码 / 推理等对话式大模型');
  });

  test('the side bar switches panels by click and Enter; the title shows the panel icon; closing keeps the panel', async ({ page }) => {
    await openSettingsAt(page, '文件', '设置');
    await expect(page.locator('.stg-side-item')).toHaveText(['通用', '设置密钥', '存储', '网络', '记忆', '接入微信', '资产中心', 'ComfyUI', '高级', '软件更新']);
    await expect(page.locator('.stg-side-title')).toHaveText(' 设置');
    await expect(page.locator('.stg-topbar-note')).toHaveText('设置已自动保存到本地');
    await page.locator('.stg-side-item', { hasText: '网络' }).click();
    await expect(panelTitle(page)).toHaveText('网络');
    await expect(page.locator('.stg-panel-desc')).toHaveText('配置代理、超时与连接行为');
    await page.locator('.stg-side-item', { hasText: '高级' }).focus();
    await page.keyboard.press('Enter');
    await expect(panelTitle(page)).toHaveText('高级');
    await page.locator('.stg-close').focus();
    await page.keyboard.press('Enter');
    await expect(dialog(page)).toHaveCount(0);
    expect(await settingsState(page)).toEqual({ open: false, panel: 'advanced' });
  });

  test('the mask closes only on a press that begins and ends on it; Escape closes unless a select menu is open', async ({ page }) => {
    await openSettingsAt(page, '文件', '设置');
    const box = await dialog(page).boundingBox();
    if (!box) throw new Error('no dialog box');

    // inside the dialog: stays open
    await page.mouse.click(box.x + box.width / 2, box.y + box.height - 20);
    await expect(dialog(page)).toBeVisible();

    // a selection dragged from a field out onto the mask: stays open
    await page.locator('.stg-side-item', { hasText: '网络' }).click();
    const timeout = page.getByRole('spinbutton', { name: '请求超时 (秒)' });
    const t = (await timeout.boundingBox())!;
    await page.mouse.move(t.x + t.width - 4, t.y + t.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width + 40, box.y + box.height / 2, { steps: 5 });
    await page.mouse.up();
    await expect(dialog(page)).toBeVisible();

    // a press on the mask that ends inside the dialog: stays open
    await page.mouse.move(box.x - 40, box.y + 40);
    await page.mouse.down();
    await page.mouse.move(box.x + 100, box.y + 100, { steps: 5 });
    await page.mouse.up();
    await expect(dialog(page)).toBeVisible();

    // Escape with the language menu open closes the menu only
    await page.locator('.stg-side-item', { hasText: '通用' }).click();
    await page.getByRole('button', { name: '语言' }).click();
    await expect(page.locator('.stg-select-menu')).toBeVisible();
    await page.keyboard.press('Escape');
    await expect(page.locator('.stg-select-menu')).toHaveCount(0);
    await expect(dialog(page)).toBeVisible();

    // Escape with the focus in a text box closes
    await page.locator('.stg-side-item', { hasText: '网络' }).click();
    await page.getByRole('button', { name: '使用代理' }).click();
    await typeInto(page.getByRole('textbox', { name: '代理地址' }), '10.0.0.1');
    await page.keyboard.press('Escape');
    await expect(dialog(page)).toHaveCount(0);

    // a click on the mask closes
    await openSettingsAt(page, '文件', '设置');
    await page.mouse.click(box.x - 40, box.y + 40);
    await expect(dialog(page)).toHaveCount(0);
    expect(await settingsState(page)).toEqual({ open: false, panel: 'general' });
  });

  test('keys typed in the dialog do not reach the page behind it', async ({ page }) => {
    await openSettingsAt(page, '文件', '设置');
    await page.locator('.stg-side-item', { hasText: '存储' }).click();
    await page.keyboard.press('Control+k');
    await expect(page.getByPlaceholder('搜索页面或项目...')).toHaveCount(0);
    await expect(dialog(page)).toBeVisible();
  });
});
