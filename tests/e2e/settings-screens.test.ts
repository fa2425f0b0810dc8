/** Screenshots of every settings panel, to compare with the design's look. */
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { expect, test } from './support/fixtures';
import { openSettingsAt, panelTitle } from './settings-helpers';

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
});
