/**
 * Stored settings that come back without a configuration, or not at all, and
 * a plain key left by a version before the vault. Each case over two starts:
 * the vault still holds every key; a key goes to no address but the one it
 * was entered for (two fake endpoints, the user's global one and an own
 * configuration's; the preset global address is recorded by the test); the
 * start that lost a configuration names it in a notice, once; the keys panel
 * lists the kept key with its address, and 删除密钥 removes it for good.
 */
import type { Page, Request } from '@playwright/test';
import { DEFAULT_GLOBAL_BASE_URL } from '../../web/settings/catalogue';
import { startFakeAi, type FakeAiServer } from '../fake-ai/server';
import { goToCanvas, runTypedTextNode } from './composer-helpers';
import { dialog, modelCards, openSettingsAt, storedSettings, typeInto } from './settings-helpers';
import { expect, test } from './support/fixtures';
import { SETTINGS, decryptInPage, instrument, inStoredState, openReady, seedOrigin, vaultKeys } from './support/vault';
import { ceiling } from '../../scripts/machine.mjs';

test.describe.configure({ timeout: ceiling(120_000) });

const GLOBAL_KEY = 'sk-e2e-global-for-first';
const OWN_KEY = 'sk-e2e-own-for-second';
const LEGACY_KEY = 'sk-legacy-plain-for-first';
const OWN_NAME = '我的对话模型';
const NOTICE = `以下模型配置未能恢复：「${OWN_NAME}」（对话）`;
const REFUSED = '模型「DeepSeek V3」的 API Key 不是为当前 Base URL 填写的，未发送请求。请到「设置 → 密钥」重新填写 API Key';

interface Case {
  name: string;
  /** How the stored settings written by the first session are damaged; absent: a plain key of an older version is laid out instead. */
  damage?: (text: string) => string;
  /** Whether the own configuration is lost, its key kept. */
  kept: boolean;
  /** What a text run with the default chat model (global endpoint) gives at each start. */
  run: 'sent' | 'refused' | 'demo';
}

const cases: Case[] = [
  { name: 'modelConfigs missing', damage: inStoredState((s) => delete s.modelConfigs), kept: true, run: 'sent' },
  {
    name: 'the configuration taken out of the stored list',
    damage: inStoredState((s) => (s.modelConfigs.chat = s.modelConfigs.chat.filter((c: { name: string }) => c.name !== OWN_NAME))),
    kept: true,
    run: 'sent',
  },
  { name: 'the chat list empty', damage: inStoredState((s) => (s.modelConfigs.chat = [])), kept: true, run: 'demo' },
  { name: 'a cut-off text', damage: (text) => text.slice(0, Math.floor(text.length / 2)), kept: true, run: 'refused' },
  { name: 'a newer version', damage: (text) => text.replace(/"version":0}$/, '"version":1}'), kept: true, run: 'refused' },
  { name: 'state null', damage: (text) => JSON.stringify({ ...JSON.parse(text), state: null }), kept: true, run: 'refused' },
  { name: 'a plain key of an older version, then a new global Base URL', kept: false, run: 'refused' },
];

interface Sent {
  to: string;
  authorization: string | undefined;
}

/**
 * Answers every request for the preset global address itself (preflights
 * with CORS leave, the rest with 401) and records what they carried.
 */
async function recordPreset(page: Page): Promise<Sent[]> {
  const seen: Sent[] = [];
  const cors = { 'access-control-allow-origin': '*', 'access-control-allow-headers': '*', 'access-control-allow-methods': '*' };
  await page.route(`${DEFAULT_GLOBAL_BASE_URL}/**`, async (route) => {
    const request: Request = route.request();
    if (request.method() === 'OPTIONS') return route.fulfill({ status: 204, headers: cors });
    seen.push({ to: DEFAULT_GLOBAL_BASE_URL, authorization: request.headers().authorization });
    return route.fulfill({ status: 401, headers: cors, contentType: 'application/json', body: '{"error":{"message":"no"}}' });
  });
  return seen;
}

const noticeTitles = (page: Page) =>
  page.evaluate(() =>
    ((window as any).__quillmarkTestHooks.notices.getState().notices as { title: string }[]).map((n) => n.title),
  );

const keptRows = (page: Page) => page.locator('.stg-kept-row');

/** First session: the user's global endpoint and key, and a new chat model with its own address and key, typed in. */
async function typeSettings(page: Page, first: FakeAiServer, second: FakeAiServer): Promise<void> {
  await openReady(page);
  await openSettingsAt(page, '编辑', '密钥与模型');
  await typeInto(page.getByRole('textbox', { name: '全局 Base URL' }), first.baseUrl);
  await typeInto(page.getByLabel('全局 API Key', { exact: true }), GLOBAL_KEY);
  await page.locator('.stg-add', { hasText: '新建 对话 模型' }).click();
  const card = modelCards(page).last();
  await typeInto(card.getByRole('textbox', { name: '模型名称' }), OWN_NAME);
  await card.locator('.stg-mode-btn', { hasText: '单独密钥' }).click();
  await typeInto(card.getByRole('textbox', { name: 'Base URL' }), second.baseUrl);
  await typeInto(card.getByLabel('API Key', { exact: true }), OWN_KEY);
  await typeInto(card.getByRole('textbox', { name: '模型 ID' }), 'own-model');
  await page.keyboard.press('Escape');
  await expect(dialog(page)).toHaveCount(0);
  await expect.poll(() => vaultKeys(page)).toEqual([GLOBAL_KEY, OWN_KEY].sort());
}

for (const c of cases) {
  test(`${c.name}: two starts keep every key, send none elsewhere, name what was lost once, and let the user remove it`, async ({ page }) => {
    const first = await startFakeAi();
    const second = await startFakeAi();
    const boundTo: Record<string, string> = { [GLOBAL_KEY]: first.baseUrl, [OWN_KEY]: second.baseUrl, [LEGACY_KEY]: first.baseUrl };
    try {
      await instrument(page);
      const preset = await recordPreset(page);

      let keys: string[];
      if (c.damage) {
        await typeSettings(page, first, second);
        const written = (await page.evaluate((k) => localStorage.getItem(k), SETTINGS))!;
        const damaged = c.damage(written);
        expect(damaged).not.toBe(written);
        await seedOrigin(page, () => {});
        await page.evaluate(([k, text]) => localStorage.setItem(k!, text!), [SETTINGS, damaged]);
        keys = [GLOBAL_KEY, OWN_KEY].sort();
      } else {
        // a version before the vault kept the global key in plain text beside its address
        await seedOrigin(page, () => localStorage.clear());
        await page.evaluate(
          ([k, text]) => localStorage.setItem(k!, text!),
          [SETTINGS, JSON.stringify({ state: { globalApi: { baseUrl: first.baseUrl, apiKey: LEGACY_KEY } }, version: 0 })],
        );
        keys = [LEGACY_KEY];
      }

      for (const start of [1, 2]) {
        await test.step(`start ${start}`, async () => {
          await openReady(page);
          if (start === 1) {
            // the recorder stands: a key sent to the preset address would be seen
            await page.evaluate((u) => fetch(`${u}/models`, { headers: { Authorization: 'Bearer probe' } }).then((r) => r.status), DEFAULT_GLOBAL_BASE_URL);
            expect(preset.splice(0)).toEqual([{ to: DEFAULT_GLOBAL_BASE_URL, authorization: 'Bearer probe' }]);
          }
          await expect.poll(() => vaultKeys(page)).toEqual(keys);
          expect(JSON.stringify(await storedSettings(page))).not.toContain('sk-');

          // what was not restored is named at the start that lost it, and only then
          const told = c.kept && start === 1 ? [NOTICE] : [];
          expect(await noticeTitles(page)).toEqual(told);
          const notice = page.locator('.nc-item', { hasText: NOTICE });
          if (told.length > 0) {
            await expect(notice).toContainText('它们的密钥仍加密保存在本机');
            await notice.getByRole('button', { name: '查看密钥' }).click();
            await expect(dialog(page)).toBeVisible();
          } else {
            await expect(notice).toHaveCount(0);
            await openSettingsAt(page, '编辑', '密钥与模型');
          }

          // the keys panel lists the kept key with the address it was entered for
          if (c.kept) {
            await expect(keptRows(page)).toHaveCount(1);
            await expect(keptRows(page)).toContainText(`「${OWN_NAME}」（对话）`);
            await expect(keptRows(page)).toContainText(`绑定地址：${second.baseUrl}`);
          } else {
            await expect(keptRows(page)).toHaveCount(0);
          }

          if (!c.damage && start === 1) {
            // the plain key was moved into the vault bound to the address stored beside it
            expect((await decryptInPage(page))?.record).toMatchObject({ keyAddresses: { global: first.baseUrl } });
            // the user now points the global endpoint at the second address: the key is not typed again
            await typeInto(page.getByRole('textbox', { name: '全局 Base URL' }), second.baseUrl);
            await expect(page.locator('.stg-api-card.is-key-stale [role="alert"]')).toContainText(`全局 API Key 是为「${first.baseUrl}」填写的`);
            await page.locator('.stg-api-card .stg-btn', { hasText: '测试连接' }).click();
            await expect(page.locator('.stg-api-card .stg-msg')).toHaveText('全局 API Key 不是为当前全局 Base URL 填写的，未发送请求。请重新填写全局 API Key');
          }
          await page.keyboard.press('Escape');
          await expect(dialog(page)).toHaveCount(0);

          await goToCanvas(page, 'c-kept-keys');
          const data = await runTypedTextNode(page);
          if (c.run === 'refused') expect([data.status, data.error]).toEqual(['error', REFUSED]);
          else expect(data.status).toBe('done');
          if (c.run === 'demo') expect(JSON.stringify(data)).toContain('演示模式');
          if (c.run === 'sent') expect(first.requestsOf('chat').at(-1)?.headers.authorization).toBe(`Bearer ${GLOBAL_KEY}`);
        });
      }

      if (c.kept) {
        await test.step('the user removes the kept key', async () => {
          await openSettingsAt(page, '编辑', '密钥与模型');
          await keptRows(page).getByText('删除密钥').click();
          await expect(keptRows(page)).toHaveCount(0);
          await expect.poll(() => vaultKeys(page)).toEqual([GLOBAL_KEY]);
          await page.keyboard.press('Escape');
          await openReady(page);
          expect(await vaultKeys(page)).toEqual([GLOBAL_KEY]);
          expect(await noticeTitles(page)).toEqual([]);
          await openSettingsAt(page, '编辑', '密钥与模型');
          await expect(page.locator('.stg-kept')).toHaveCount(0);
        });
      }

      // no key went to an address it was not entered for
      const sent: Sent[] = [
        ...preset,
        ...first.requests.map((r) => ({ to: first.baseUrl, authorization: r.headers.authorization })),
        ...second.requests.map((r) => ({ to: second.baseUrl, authorization: r.headers.authorization })),
      ].filter((r) => r.authorization !== undefined);
      for (const r of sent) expect(r).toEqual({ to: boundTo[r.authorization!.replace(/^Bearer /, '')], authorization: r.authorization });
      if (c.run === 'sent') expect(sent.length).toBeGreaterThan(0);
    } finally {
      await first.close();
      await second.close();
    }
  });
}
