/** The preference panels: every switch, box and choice is stored; number boxes keep what is typed until left. */
import type { Page } from '@playwright/test';
import { goToCanvas } from './composer-helpers';
import { expect, test } from './support/fixtures';
import { installTestHooks } from './support/shellHelpers';
import { dialog, liveSettings, openSettingsAt, showPanel, storedSettings, typeInto } from './settings-helpers';
import { ceiling } from '../../scripts/machine.mjs';

test.describe('preference panels', () => {
  test.describe.configure({ timeout: ceiling(120_000) });
  test.beforeEach(async ({ page }) => {
    await installTestHooks(page);
    await page.goto('/discover');
    await openSettingsAt(page, '文件', '设置');
  });

  const stored = async (page: Page, group: string, field: string) => ((await storedSettings(page))[group] ?? {})[field];

  test('every switch stores its field', async ({ page }) => {
    const switches: Array<[panel: string, label: string, group: string, field: string, initially: boolean]> = [
      ['通用', '浮岛布局', 'general', 'floatLayout', false],
      ['通用', '窗口透明效果', 'general', 'windowTransparency', false],
      ['通用', '去除水印', 'general', 'removeWatermark', false],
      ['通用', '开机自启动', 'general', 'autoStart', false],
      ['通用', '系统托盘', 'general', 'systemTray', true],
      ['通用', '防止系统休眠', 'general', 'preventSleep', false],
      ['存储', '自动清理缓存', 'storage', 'autoCleanCache', true],
      ['网络', '使用代理', 'network', 'proxyEnabled', false],
      ['记忆', '启用长期记忆', 'memory', 'enabled', true],
      ['记忆', '自动保存记忆', 'memory', 'autoSave', true],
      ['资产中心', '自动导入新资产', 'library', 'autoImport', false],
      ['ComfyUI', '启用 ComfyUI 对接', 'comfyui', 'enabled', false],
      ['ComfyUI', '自动启动 ComfyUI', 'comfyui', 'autoStart', false],
      ['高级', '硬件加速', 'advanced', 'hardwareAcceleration', true],
      ['高级', '实验性功能', 'advanced', 'experimentalFeatures', false],
      ['软件更新', '自动检查更新', 'update', 'autoCheck', true],
    ];
    for (const [panel, label, group, field, initially] of switches) {
      await test.step(`${panel} · ${label}`, async () => {
        await showPanel(page, panel);
        const toggle = page.getByRole('button', { name: label, exact: true });
        await expect(toggle).toHaveAttribute('aria-pressed', String(initially));
        await toggle.click();
        await expect(toggle).toHaveClass(initially ? /^stg-toggle$/ : /is-on/);
        await expect.poll(() => stored(page, group, field)).toBe(!initially);
      });
    }
    // Space and Enter flip a switch back and forth
    const last = page.getByRole('button', { name: '自动检查更新', exact: true });
    await last.press(' ');
    await expect.poll(() => stored(page, 'update', 'autoCheck')).toBe(true);
    await last.press('Enter');
    await expect.poll(() => stored(page, 'update', 'autoCheck')).toBe(false);
    await showPanel(page, '通用');
    await expect(page.locator('.stg-row', { hasText: '去除水印' })).toContainText('当前：无水印。仅对未来生成生效，已生成的资产保留原状。');
  });

  test('number boxes keep what is typed while focused, store the rule-applied value on every key and show it when left', async ({ page }) => {
    const cases: Array<[panel: string, label: string, typed: string, stores: number, shownAfter: string, group: string, field: string]> = [
      ['网络', '请求超时 (秒)', '30', 30, '30', 'network', 'timeout'],
      ['网络', '请求超时 (秒)', '3', 5, '5', 'network', 'timeout'],
      ['网络', '请求超时 (秒)', '', 30, '30', 'network', 'timeout'],
      ['存储', '最大缓存大小 (GB)', '2.5', 2.5, '2.5', 'storage', 'maxCacheSize'],
      ['存储', '最大缓存大小 (GB)', '0.5', 1, '1', 'storage', 'maxCacheSize'],
      ['存储', '最大缓存大小 (GB)', '0', 1, '1', 'storage', 'maxCacheSize'],
      ['记忆', '最大记忆条目', '50', 100, '100', 'memory', 'maxItems'],
      ['记忆', '最大记忆条目', '2500', 2500, '2500', 'memory', 'maxItems'],
    ];
    for (const [panel, label, typed, stores, shownAfter, group, field] of cases) {
      await test.step(`${label} ← "${typed}"`, async () => {
        await showPanel(page, panel);
        const box = page.getByRole('spinbutton', { name: label });
        await box.click();
        await box.press('Control+a');
        await box.press('Delete');
        if (typed) await box.pressSequentially(typed);
        await expect(box).toHaveValue(typed);
        await expect.poll(() => stored(page, group, field)).toBe(stores);
        await box.press('Tab');
        await expect(box).toHaveValue(shownAfter);
      });
    }
  });

  test('the proxy rows hide with the proxy off and keep their values', async ({ page }) => {
    await showPanel(page, '网络');
    await expect(page.getByRole('textbox', { name: '代理地址' })).toHaveCount(0);
    await page.getByRole('button', { name: '使用代理' }).click();
    const host = page.getByRole('textbox', { name: '代理地址' });
    await expect(host).toHaveAttribute('placeholder', '127.0.0.1');
    await typeInto(host, '10.1.2.3');
    const port = page.getByRole('spinbutton', { name: '代理端口' });
    await expect(port).toHaveValue('7890');
    for (const [typed, stores] of [
      ['70000', 65535],
      ['-1', 0],
      ['1080', 1080],
    ] as const) {
      await port.click();
      await port.press('Control+a');
      await port.pressSequentially(typed);
      await expect.poll(() => stored(page, 'network', 'proxyPort')).toBe(stores);
    }
    await page.getByRole('button', { name: '使用代理' }).click();
    await expect(host).toHaveCount(0);
    await expect(port).toHaveCount(0);
    expect((await storedSettings(page)).network).toEqual({ proxyEnabled: false, proxyHost: '10.1.2.3', proxyPort: 1080, timeout: 60 });
    await page.getByRole('button', { name: '使用代理' }).click();
    await expect(host).toHaveValue('10.1.2.3');
    await expect(port).toHaveValue('1080');
  });

  test('selects, theme buttons, text boxes, path boxes and the WeChat button store their values; the look stays dark', async ({ page }) => {
    // language: click to open, a press on an option chooses it
    const language = page.getByRole('button', { name: '语言' });
    await expect(language).toHaveText('中文');
    await language.click();
    await expect(page.locator('.stg-select-item.is-selected')).toHaveText('中文');
    await page.locator('.stg-select-item', { hasText: 'English' }).click();
    await expect(language).toHaveText('English');
    await expect.poll(() => stored(page, 'general', 'language')).toBe('en-US');
    // theme
    await expect(page.locator('.stg-seg-btn')).toHaveText(['深色', '浅色', '跟随系统']);
    await page.locator('.stg-seg-btn', { hasText: '浅色' }).click();
    await expect(page.locator('.stg-seg-btn.is-active')).toHaveText('浅色');
    await page.locator('.stg-seg-btn', { hasText: '跟随系统' }).focus();
    await page.keyboard.press('Enter');
    await expect.poll(() => stored(page, 'general', 'theme')).toBe('system');
    expect(await page.evaluate(() => document.documentElement.getAttribute('data-mantine-color-scheme'))).toBe('dark');
    expect(await page.locator('.stg-dialog').evaluate((el) => getComputedStyle(el).backgroundColor)).toBe('rgb(26, 26, 26)');

    // log level by keyboard: Enter opens, Tab reaches an option, Space chooses
    await showPanel(page, '高级');
    const level = page.getByRole('button', { name: '日志级别' });
    await expect(level).toHaveText('信息 (Info)');
    await level.focus();
    await page.keyboard.press('Enter');
    await expect(page.locator('.stg-select-item')).toHaveText(['调试 (Debug)', '信息 (Info)', '警告 (Warn)', '错误 (Error)']);
    for (let i = 0; i < 4; i++) await page.keyboard.press('Tab');
    await page.keyboard.press(' ');
    await expect(level).toHaveText('错误 (Error)');
    await expect.poll(() => stored(page, 'advanced', 'logLevel')).toBe('error');
    // losing the focus closes a menu
    await level.click();
    await expect(page.locator('.stg-select-menu')).toBeVisible();
    await page.locator('.stg-panel-title').click();
    await expect(page.locator('.stg-select-menu')).toHaveCount(0);

    await showPanel(page, '存储');
    await expect(page.locator('.stg-path-text')).toHaveText('默认位置');
    await showPanel(page, '资产中心');
    await expect(page.locator('.stg-path-text')).toHaveText('默认位置');

    await showPanel(page, 'ComfyUI');
    await expect(page.locator('.stg-path-text')).toHaveText('未设置');
    const comfyUrl = page.getByRole('textbox', { name: '服务地址' });
    await expect(comfyUrl).toHaveValue('http://127.0.0.1:8188');
    await typeInto(comfyUrl, 'http://10.0.0.5:8188');
    await typeInto(page.getByLabel('API Key', { exact: true }), 'comfy-secret');
    await expect.poll(() => stored(page, 'comfyui', 'baseUrl')).toBe('http://10.0.0.5:8188');
    expect(await stored(page, 'comfyui', 'apiKey')).toBe('');
    expect((await liveSettings(page)).comfyui.apiKey).toBe('comfy-secret');

    await showPanel(page, '接入微信');
    await expect(page.locator('.stg-wx-status')).toHaveText('未接入');
    await typeInto(page.getByRole('textbox', { name: 'AppID' }), 'wx0011223344556677');
    await expect.poll(() => stored(page, 'wechat', 'appId')).toBe('wx0011223344556677');
    const connect = page.locator('.stg-wx-connect');
    await expect(connect).toHaveText(' 扫码连接微信');
    await connect.click();
    await expect(connect).toHaveText(' 断开连接');
    await expect(page.locator('.stg-wx-status')).toHaveText('已连接');
    await expect.poll(() => stored(page, 'wechat', 'connected')).toBe(true);
    await page.keyboard.press('Escape');
    await expect(dialog(page)).toHaveCount(0);
    await page.getByRole('button', { name: '设置', exact: true }).click();
    await expect(page.getByRole('menuitem', { name: /^接入微信/ })).toContainText('已接入');
  });

  test('the minimap switch shows and hides the canvas minimap', async ({ page }) => {
    await page.keyboard.press('Escape');
    await goToCanvas(page, 'c-minimap');
    const minimap = page.locator('.canvas-wrapper .react-flow__minimap');
    await expect(minimap).toHaveCount(0);
    for (const on of [true, false]) {
      await openSettingsAt(page, '文件', '设置');
      const toggle = page.getByRole('button', { name: '显示缩略地图' });
      await expect(toggle).toHaveAttribute('aria-pressed', String(!on));
      await toggle.click();
      await expect(toggle).toHaveAttribute('aria-pressed', String(on));
      await page.keyboard.press('Escape');
      await expect(minimap).toHaveCount(on ? 1 : 0);
    }
  });
});
