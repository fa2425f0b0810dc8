/**
 * A key belongs to the address it was typed in beside, in either order within
 * one sitting of its card: changing the address at a later sitting stops the
 * key (no run, no connection test sends it) and the card asks for it again,
 * until the key is typed again, the address is put back, or the key is removed.
 */
import type { Locator, Page } from '@playwright/test';
import { startFakeAi, type FakeAiServer } from '../fake-ai/server';
import { goToCanvas, runTypedTextNode } from './composer-helpers';
import { dialog, modelCards, openSettingsAt, typeInto } from './settings-helpers';
import { expect, test } from './support/fixtures';
import { decryptInPage, instrument, openReady } from './support/vault';
import { ceiling } from '../../scripts/machine.mjs';

test.setTimeout(ceiling(90_000));

let mine: FakeAiServer;
let other: FakeAiServer;
test.beforeEach(async ({ page }) => {
  mine = await startFakeAi();
  other = await startFakeAi();
  await instrument(page);
});
test.afterEach(async () => {
  await mine.close();
  await other.close();
});

test('an own key stops at another address, and goes again once typed again', async ({ page }) => {
  await openReady(page);
  await openSettingsAt(page, '编辑', '密钥与模型');
  const card = modelCards(page).first(); // DeepSeek V3, the default chat model
  await card.locator('.stg-mode-btn', { hasText: '单独密钥' }).click();
  const base = card.getByRole('textbox', { name: 'Base URL' });
  const key = card.getByLabel('API Key', { exact: true });
  const notice = card.locator('.stg-stale-key');
  await typeInto(base, mine.baseUrl);
  await typeInto(key, 'sk-typed-for-mine');
  await expect(notice).toHaveCount(0);

  // the address changes at a later sitting, after the key was stored
  await page.keyboard.press('Escape');
  await expect(dialog(page)).toHaveCount(0);
  await openSettingsAt(page, '编辑', '密钥与模型');
  await typeInto(base, other.baseUrl);
  await expect(card).toHaveClass(/is-key-stale/);
  await expect(notice).toContainText(`此 API Key 是为「${mine.baseUrl}」填写的，与当前 Base URL 不符，不会发送`);
  await card.locator('.stg-card-foot .stg-btn').click();
  await expect(card.locator('.stg-foot-msg')).toHaveText(
    '模型「DeepSeek V3」的 API Key 不是为当前 Base URL 填写的，未发送请求。请到「设置 → 密钥」重新填写 API Key',
  );
  await page.keyboard.press('Escape');
  await expect(dialog(page)).toHaveCount(0);

  const run = () => runTypedTextNode(page);
  await goToCanvas(page, 'c-key-address');
  const refused = await run();
  expect(refused).toMatchObject({ status: 'error', stageText: '模型未配置' });
  expect(refused.error).toContain('重新填写 API Key');
  expect(other.requests).toEqual([]);
  expect(mine.requests).toEqual([]);
  // the key is kept meanwhile
  expect((await decryptInPage(page))?.record).toMatchObject({ modelApiKeys: { 'chat-default': 'sk-typed-for-mine' } });

  // typed again beside the new address, it goes there
  await openSettingsAt(page, '编辑', '密钥与模型');
  await typeInto(key, 'sk-typed-for-mine');
  await expect(card).not.toHaveClass(/is-key-stale/);
  await page.keyboard.press('Escape');
  const sent = await run();
  expect(sent.status).toBe('done');
  expect(other.requestsOf('chat').map((r) => r.headers.authorization)).toEqual(['Bearer sk-typed-for-mine']);
  expect(mine.requests).toEqual([]);

  // removed from the notice, it is gone from the vault too
  await openSettingsAt(page, '编辑', '密钥与模型');
  await typeInto(base, mine.baseUrl);
  await expect(card).toHaveClass(/is-key-stale/);
  await card.locator('.stg-stale-remove').click();
  await expect(key).toHaveValue('');
  await expect(card).not.toHaveClass(/is-key-stale/);
  await expect.poll(async () => (await decryptInPage(page))?.record ?? null).toBeNull();
});

/**
 * The card a case types into, reached the way a user does once the keys panel is open.
 * `bound` reads the address a stored key is bound to; the vault is written a moment after
 * the dialog closes, so the record may not exist yet while it is polled.
 */
const cards: Array<{ name: string; open(page: Page): Promise<Locator>; bound(record: any): unknown }> = [
  {
    name: 'the global card',
    open: async (page) => page.locator('.stg-api-card'),
    bound: (r) => r?.keyAddresses?.global,
  },
  {
    name: 'a new card',
    open: async (page) => {
      await page.locator('.stg-add', { hasText: '新建 对话 模型' }).click();
      const card = modelCards(page).last();
      await card.locator('.stg-mode-btn', { hasText: '单独密钥' }).click();
      await typeInto(card.getByRole('textbox', { name: '模型 ID' }), 'own-model');
      return card;
    },
    bound: (r) => Object.entries(r?.keyAddresses?.models ?? {}).find(([id]) => id.startsWith('chat-1'))?.[1],
  },
  {
    name: 'a preset switched to its own key',
    open: async (page) => {
      const card = modelCards(page).first();
      await card.locator('.stg-mode-btn', { hasText: '单独密钥' }).click();
      return card;
    },
    bound: (r) => r?.keyAddresses?.models?.['chat-default'],
  },
];

for (const c of cards) {
  test(`${c.name}: a key typed before its address goes with that address; a later sitting's address change stops it`, async ({ page }) => {
    await openReady(page);
    await openSettingsAt(page, '编辑', '密钥与模型');
    const card = await c.open(page);
    const isGlobal = c.name === 'the global card';
    const base = card.getByRole('textbox', { name: isGlobal ? '全局 Base URL' : 'Base URL' });
    const key = card.getByLabel(isGlobal ? '全局 API Key' : 'API Key', { exact: true });
    const testButton = card.locator(isGlobal ? '.stg-api-head .stg-btn' : '.stg-card-foot .stg-btn');
    const message = card.locator(isGlobal ? '.stg-msg' : '.stg-foot-msg');

    await typeInto(key, 'sk-key-first');
    await typeInto(base, mine.baseUrl);
    await expect(card).not.toHaveClass(/is-key-stale/);
    await testButton.click();
    await expect(message).toContainText('连接成功');
    expect(mine.requests.filter((r) => r.route !== 'preflight').map((r) => r.headers.authorization)).toContain('Bearer sk-key-first');
    await page.keyboard.press('Escape');
    await expect.poll(async () => c.bound((await decryptInPage(page))?.record)).toBe(mine.baseUrl);

    // after a restart the key is the stored one: another address typed now does not take it along
    await openReady(page);
    await openSettingsAt(page, '编辑', '密钥与模型');
    const again = isGlobal ? card : c.name === 'a new card' ? modelCards(page).last() : modelCards(page).first();
    await typeInto(again.getByRole('textbox', { name: isGlobal ? '全局 Base URL' : 'Base URL' }), other.baseUrl);
    await expect(again).toHaveClass(/is-key-stale/);
    await again.locator(isGlobal ? '.stg-api-head .stg-btn' : '.stg-card-foot .stg-btn').click();
    await expect(again.locator(isGlobal ? '.stg-msg' : '.stg-foot-msg')).toContainText('未发送请求');
    expect(other.requests.filter((r) => r.headers.authorization !== undefined)).toEqual([]);
    expect(c.bound((await decryptInPage(page))?.record)).toBe(mine.baseUrl);
  });
}
