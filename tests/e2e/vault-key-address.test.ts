/**
 * A key belongs to the address it was typed in beside: changing the address
 * afterwards stops the key (no run, no connection test sends it) and the card
 * asks for it again, until the key is typed again, the address is put back, or
 * the key is removed.
 */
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

  // the address changes after the key was typed
  await typeInto(base, other.baseUrl);
  await expect(card).toHaveClass(/is-key-stale/);
  await expect(notice).toContainText(`此 API Key 是为「${mine.baseUrl}」填写的，与当前 Base URL 不符，不会发送`);
  await card.locator('.stg-card-foot .stg-btn').click();
  await expect(card.locator('.stg-foot-msg')).toHaveText('请先填写 API Key');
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
