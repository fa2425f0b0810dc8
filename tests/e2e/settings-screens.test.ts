/** Screenshots of every settings panel, to look at by eye. */
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { expect, test } from './support/fixtures';
import { emitDownload, installUpdateBridge, openSettingsAt, panelTitle, typeInto } from './settings-helpers';

const dir = join(process.env.QM_ARTIFACTS ?? 'tests/e2e/.artifacts', 'screens');

test.describe('settings screenshots', () => {
  test.beforeAll(() => mkdirSync(dir, { recursive: true }));
  test.slow();

  test('each panel', async ({ page }) => {
    await page.goto('/discover');
    await openSettingsAt(page, '文件', '设置');
    for (const [label, title] of [
      ['通用', '通用'],
      ['设置密钥', '设置密钥'],
      ['存储', '存储'],
      ['网络', '网络'],
      ['记忆', '记忆'],
      ['接入微信', '接入微信'],
      ['资产中心', '资产中心'],
      ['ComfyUI', 'ComfyUI'],
      ['高级', '高级'],
      ['软件更新', '软件更新'],
    ] as const) {
      await page.locator('.stg-side-item', { hasText: label }).click();
      await expect(panelTitle(page)).toHaveText(title);
      await page.mouse.move(5, 5);
      await page.screenshot({ path: join(dir, `settings-${label}.png`) });
    }
    await page.locator('.stg-side-item', { hasText: '设置密钥' }).click();
    await page.locator('.stg-tab', { hasText: 'Skill' }).click();
    await expect(page.locator('.stg-skill-card').first()).toBeVisible();
    await page.screenshot({ path: join(dir, 'settings-skills.png') });
  });

  test('connection test results, a card with its own key, the proxy rows, and an update being installed', async ({ page }) => {
    // the default global address answers from here, without the network
    await page.route('https://api.openai.com/v1/models', (route) =>
      route.fulfill({ json: { data: [{ id: 'deepseek-chat' }, { id: 'gpt-4o' }] } }),
    );
    await page.route('https://api.openai.com/v1/chat/completions', (route) =>
      route.fulfill({ status: 401, json: { error: { message: 'bad key' } } }),
    );
    await installUpdateBridge(page, '0.1.0', {
      ok: { rid: 1, currentVersion: '0.1.0', version: '0.2.0', date: null, body: '修复了导出\n新增字幕与配音', rawJson: {} },
    });
    await page.goto('/discover');
    await openSettingsAt(page, '编辑', '密钥与模型');
    await typeInto(page.getByLabel('全局 API Key', { exact: true }), 'sk-screenshot-global-key');
    await page.locator('.stg-api-card .stg-btn').click();
    await expect(page.locator('.stg-api-card .stg-msg')).toHaveText('连接成功 ✓ 找到模型「deepseek-chat」，共 2 个模型可用');
    const card = page.locator('.stg-model-card').nth(2);
    await card.locator('.stg-mode-btn', { hasText: '单独密钥' }).click();
    await card.locator('.stg-card-foot .stg-btn').click();
    await expect(card.locator('.stg-foot-msg')).toHaveText('请先填写 Base URL');
    await typeInto(card.getByRole('textbox', { name: 'Base URL' }), 'https://api.openai.com/v1');
    await typeInto(card.getByLabel('API Key', { exact: true }), 'sk-own');
    await card.locator('.stg-card-foot .stg-btn').click();
    await expect(card.locator('.stg-foot-msg')).toHaveText('账号未授权（HTTP 401）');
    await page.mouse.move(5, 5);
    await page.screenshot({ path: join(dir, 'settings-keys-own.png') });
    await page.locator('.stg-body').evaluate((el) => el.scrollTo(0, 0));
    await page.screenshot({ path: join(dir, 'settings-keys-tested.png') });

    await page.locator('.stg-side-item', { hasText: '网络' }).click();
    await page.getByRole('button', { name: '使用代理' }).click();
    await page.getByRole('button', { name: '使用代理' }).blur();
    await page.screenshot({ path: join(dir, 'settings-network-proxy.png') });

    await page.locator('.stg-side-item', { hasText: '软件更新' }).click();
    await page.locator('.stg-version .stg-btn').click();
    await page.getByRole('button', { name: '下载并安装' }).click();
    // the install has begun (and listens for its events) once the bar shows
    await expect(page.locator('.stg-update-progress-text')).toHaveText('正在下载…');
    await page.waitForFunction(() => typeof (window as unknown as { __upd?: { emit?: unknown } }).__upd?.emit === 'function');
    await emitDownload(page, { event: 'Started', data: { contentLength: 400 } });
    await emitDownload(page, { event: 'Progress', data: { chunkLength: 150 } });
    await expect(page.locator('.stg-update-progress-text')).toHaveText('正在下载 38%，完成后会自动重启');
    await page.screenshot({ path: join(dir, 'settings-update-installing.png') });
  });
});
