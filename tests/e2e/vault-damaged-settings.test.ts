/**
 * Stored settings damaged between two sessions: over two starts every key stays
 * in the vault, the damaged text is kept under a side key, start-up completes,
 * and a run afterwards sends no key to an address it was not entered for. The
 * user's own endpoint is one fake endpoint; the preset global address is
 * routed to a second one, which must see no request carrying a key.
 */
import type { Page } from '@playwright/test';
import { DEFAULT_GLOBAL_BASE_URL } from '../../web/settings/catalogue';
import { startFakeAi, type FakeAiServer } from '../fake-ai/server';
import { goToCanvas, runTypedTextNode } from './composer-helpers';
import { dialog, modelCards, openSettingsAt, typeInto } from './settings-helpers';
import { expect, test } from './support/fixtures';
import { SETTINGS, instrument, inStoredState, openReady, seedOrigin, vaultKeys } from './support/vault';
import { ceiling } from '../../scripts/machine.mjs';

test.describe.configure({ timeout: ceiling(90_000) });

const GLOBAL_KEY = 'sk-e2e-entered-for-mine';
const VIDEO_KEY = 'sk-e2e-video-own';

const cases: Array<{ name: string; damage: (text: string) => string; globalReset: boolean }> = [
  { name: 'a truncated text', damage: (text) => text.slice(0, Math.floor(text.length / 2)), globalReset: true },
  { name: 'a version newer than this program', damage: (text) => text.replace(/"version":0}$/, '"version":1}'), globalReset: true },
  { name: 'a configuration id that is a number', damage: inStoredState((s) => (s.modelConfigs.video[0].id = 5)), globalReset: false },
  { name: 'a skill id that is a number', damage: inStoredState((s) => (s.skills[0].id = 7)), globalReset: false },
  { name: 'modelConfigs that is no object', damage: inStoredState((s) => (s.modelConfigs = 'broken')), globalReset: false },
  { name: 'a group member of the wrong type', damage: inStoredState((s) => (s.globalApi.baseUrl = 42)), globalReset: true },
];

const sideTexts = (page: Page) =>
  page.evaluate((key) => Object.keys(localStorage).filter((k) => k.startsWith(`${key}.unreadable-`)).map((k) => localStorage.getItem(k)), SETTINGS);

/** Sends every request for the preset global address to the second fake endpoint, preflights included. */
async function routePresetTo(page: Page, preset: FakeAiServer): Promise<void> {
  await page.route(`${DEFAULT_GLOBAL_BASE_URL}/**`, async (route) => {
    const request = route.request();
    const url = request.url().replace(DEFAULT_GLOBAL_BASE_URL, preset.baseUrl);
    const body = request.postDataBuffer();
    const response = await page.request.fetch(url, {
      method: request.method(),
      headers: request.headers(),
      ...(body ? { data: body } : {}),
      failOnStatusCode: false,
    });
    await route.fulfill({ response });
  });
}

for (const c of cases) {
  test(`${c.name}: two starts keep every key and the text; no key goes to the preset address`, async ({ page }) => {
    const mine = await startFakeAi();
    const preset = await startFakeAi();
    try {
      await instrument(page);
      await routePresetTo(page, preset);

      // first session: the user's own endpoint and key, and an own key for the video model, typed in
      await openReady(page);
      // the route stands: a request for the preset address reaches the second endpoint, key and all
      await page.evaluate((u) => fetch(`${u}/models`, { headers: { Authorization: 'Bearer probe' } }).then((r) => r.status), DEFAULT_GLOBAL_BASE_URL);
      expect(preset.requests.filter((r) => r.route !== 'preflight').map((r) => r.headers.authorization)).toEqual(['Bearer probe']);
      preset.reset();

      await openSettingsAt(page, '编辑', '密钥与模型');
      await typeInto(page.getByRole('textbox', { name: '全局 Base URL' }), mine.baseUrl);
      await typeInto(page.getByLabel('全局 API Key', { exact: true }), GLOBAL_KEY);
      await page.locator('.stg-chip', { hasText: '视频' }).click();
      const video = modelCards(page).first();
      await video.locator('.stg-mode-btn', { hasText: '单独密钥' }).click();
      await typeInto(video.getByRole('textbox', { name: 'Base URL' }), mine.baseUrl);
      await typeInto(video.getByLabel('API Key', { exact: true }), VIDEO_KEY);
      await page.keyboard.press('Escape');
      await expect(dialog(page)).toHaveCount(0);
      await expect.poll(() => vaultKeys(page)).toEqual([GLOBAL_KEY, VIDEO_KEY].sort());

      // between sessions the stored settings are damaged
      const written = (await page.evaluate((k) => localStorage.getItem(k), SETTINGS))!;
      const damaged = c.damage(written);
      expect(damaged).not.toBe(written);
      await seedOrigin(page, () => {});
      await page.evaluate(([k, text]) => localStorage.setItem(k!, text!), [SETTINGS, damaged]);

      for (const start of [1, 2]) {
        await test.step(`start ${start}`, async () => {
          await openReady(page);
          await expect.poll(() => vaultKeys(page)).toEqual([GLOBAL_KEY, VIDEO_KEY].sort());
          expect(await sideTexts(page)).toEqual([damaged]);
          expect(await page.evaluate((k) => localStorage.getItem(k), SETTINGS)).not.toContain('sk-');
        });
      }

      // a text run with the default chat model, which takes the global endpoint
      await goToCanvas(page, 'c-damaged');
      const data = await runTypedTextNode(page);
      expect(preset.requests).toEqual([]);
      if (c.globalReset) {
        // the global address fell back to the preset: the key entered for the user's endpoint stays home
        expect(data.status).toBe('error');
        expect(data.error).toBe('模型「DeepSeek V3」的 API Key 不是为当前 Base URL 填写的，未发送请求。请到「设置 → 密钥」重新填写 API Key');
        await openSettingsAt(page, '编辑', '密钥与模型');
        await expect(page.locator('.stg-api-card.is-key-stale [role="alert"]')).toContainText(`全局 API Key 是为「${mine.baseUrl}」填写的`);
        await expect(modelCards(page).first()).toHaveClass(/is-key-stale/);
        // a connection test does not send it either
        await page.locator('.stg-api-card .stg-btn').click();
        await expect(page.locator('.stg-api-card .stg-msg')).toHaveText('全局 API Key 不是为当前全局 Base URL 填写的，未发送请求。请重新填写全局 API Key');
        // the key stays until the user removes it (or types a new one)
        expect(await vaultKeys(page)).toEqual([GLOBAL_KEY, VIDEO_KEY].sort());
        await page.locator('.stg-api-card .stg-stale-remove').click();
        await expect(page.locator('.stg-api-card')).not.toHaveClass(/is-key-stale/);
        await expect(page.getByLabel('全局 API Key', { exact: true })).toHaveValue('');
        await expect.poll(() => vaultKeys(page)).toEqual([VIDEO_KEY]);
        await page.keyboard.press('Escape');
      } else {
        // the global endpoint came through whole: the key goes where it was entered
        expect(data.status).toBe('done');
        expect(mine.requestsOf('chat').map((r) => r.headers.authorization)).toEqual([`Bearer ${GLOBAL_KEY}`]);
      }
      expect(preset.requests).toEqual([]);
      for (const r of mine.requests) expect([`Bearer ${GLOBAL_KEY}`, `Bearer ${VIDEO_KEY}`, undefined]).toContain(r.headers.authorization);
    } finally {
      await mine.close();
      await preset.close();
    }
  });
}
