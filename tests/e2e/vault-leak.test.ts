import type { Locator } from '@playwright/test';
import { expect, test } from './support/fixtures';
import { CIPHER, VAULT, decryptInPage, instrument, openReady, type TestWindow } from './support/vault';
import { ceiling } from '../../scripts/machine.mjs';

const SECRETS = {
  global: 'sk-LEAKCHECK-global-7f3a9c',
  model: 'sk-LEAKCHECK-model-19c2e4',
  comfy: 'LEAKCHECK-comfy-55d0b1',
  wechat: 'LEAKCHECK-wechat-88aa02',
  later: 'sk-LEAKCHECK-later-301f7e',
};

/** Every local and session storage value and every record (key and value) of every browser database. */
function everythingStored() {
  return (async () => {
    const out: string[] = [];
    for (const store of [localStorage, sessionStorage]) {
      for (let i = 0; i < store.length; i++) {
        const key = store.key(i)!;
        out.push(key, store.getItem(key) ?? '');
      }
    }
    out.push(document.cookie);
    const show = async (value: unknown): Promise<string> => {
      if (value instanceof Blob) return value.text();
      if (value instanceof CryptoKey) return `[CryptoKey extractable=${value.extractable}]`;
      if (value instanceof ArrayBuffer || ArrayBuffer.isView(value)) {
        return new TextDecoder('utf-8').decode(value as ArrayBuffer);
      }
      return JSON.stringify(value, (_k, v) => (v instanceof CryptoKey ? '[CryptoKey]' : v)) ?? String(value);
    };
    for (const info of await indexedDB.databases()) {
      const db = await new Promise<IDBDatabase>((resolve, reject) => {
        const r = indexedDB.open(info.name!);
        r.onsuccess = () => resolve(r.result);
        r.onerror = () => reject(r.error);
      });
      for (const name of Array.from(db.objectStoreNames)) {
        const store = db.transaction(name).objectStore(name);
        const [keys, values] = await Promise.all(
          [store.getAllKeys(), store.getAll()].map(
            (r) => new Promise<unknown[]>((resolve, reject) => {
              r.onsuccess = () => resolve(r.result as unknown[]);
              r.onerror = () => reject(r.error);
            }),
          ),
        );
        out.push(...(await Promise.all([...keys!, ...values!].map(show))));
      }
      db.close();
    }
    return out;
  })();
}

test('no key is ever stored or logged in the clear', async ({ page }) => {
  test.setTimeout(ceiling(60_000)); // two full start-ups of the interface
  const logged: string[] = [];
  page.on('console', (m) => logged.push(m.text()));
  page.on('pageerror', (e) => logged.push(String(e)));
  await instrument(page);
  await openReady(page);

  await page.evaluate((k) => {
    const s = (window as unknown as TestWindow).__quillmarkTestHooks.settings.getState();
    s.setGlobalApi({ apiKey: k.global });
    s.addModelConfig('image'); // carries its own copy of the global key
    s.updateModelConfig('chat', 'chat-gpt4o', { apiKey: k.model, useGlobal: false });
    s.setComfyui({ apiKey: k.comfy, enabled: true });
    s.setWechat({ appSecret: k.wechat, appId: 'wx-app' });
    s.setGeneral({ theme: 'light' });
    s.addSkill({ name: '测试技能', cmd: '/leak-check', desc: '', category: '教育' });
  }, SECRETS);
  await expect.poll(() => page.evaluate((k) => localStorage.getItem(k), VAULT)).toMatch(CIPHER);

  await page.reload();
  await openReady(page);
  const filled = await page.evaluate(() => {
    const s = (window as unknown as TestWindow).__quillmarkTestHooks.settings.getState();
    return [s.globalApi.apiKey, s.modelConfigs.chat[1].apiKey, s.modelConfigs.image.at(-1).apiKey, s.comfyui.apiKey, s.wechat.appSecret];
  });
  expect(filled).toEqual([SECRETS.global, SECRETS.model, SECRETS.global, SECRETS.comfy, SECRETS.wechat]);

  await page.evaluate((k) => {
    const s = (window as unknown as TestWindow).__quillmarkTestHooks.settings.getState();
    s.setGlobalApi({ apiKey: k.later });
    s.updateModelConfig('audio', 'audio-default', { apiKey: k.later });
    s.setNetwork({ proxyEnabled: true });
  }, SECRETS);
  await expect
    .poll(async () => ((await decryptInPage(page))?.record as { globalApiKey?: string } | undefined)?.globalApiKey)
    .toBe(SECRETS.later);

  const stored = await page.evaluate(everythingStored);
  expect(stored.length).toBeGreaterThan(2);
  expect(stored.join('\n')).toContain('v1.'); // the scan does see the vault
  // neither a whole key nor a telling piece of one
  const pieces = Object.values(SECRETS).flatMap((k) => [k, k.slice(-6)]);
  const leaks = [...stored, ...logged].filter((text) => pieces.some((p) => text.includes(p)));
  expect(leaks.map((t) => t.slice(0, 120))).toEqual([]);
});

test('keys typed into the settings fields: one encrypted write per burst, and no key in storage, logs or the markup', async ({ page }) => {
  test.setTimeout(ceiling(90_000)); // two full start-ups and many keystrokes
  const logged: string[] = [];
  page.on('console', (m) => logged.push(m.text()));
  page.on('pageerror', (e) => logged.push(String(e)));
  await page.clock.install();
  await instrument(page);
  await openReady(page);
  await page.getByRole('button', { name: '编辑', exact: true }).click();
  await page.getByRole('menuitem', { name: '密钥与模型', exact: true }).click();
  const writes = () => page.evaluate(() => (window as unknown as TestWindow).__vaultWrites);
  // from here on the page's time moves only when the test moves it
  await page.clock.pauseAt(Date.now() + 60_000);

  /** Types a key into a box and lets the vault's 400 ms pass: exactly one more write. */
  const typeKey = async (box: Locator, key: string) => {
    const before = await writes();
    await box.click();
    await box.pressSequentially(key);
    await page.clock.runFor(399);
    expect(await writes()).toBe(before);
    await page.clock.runFor(1);
    await expect.poll(writes).toBe(before + 1);
  };
  await typeKey(page.getByLabel('全局 API Key', { exact: true }), SECRETS.global);
  const gpt = page.locator('.stg-model-card').nth(1);
  await gpt.locator('.stg-mode-btn', { hasText: '单独密钥' }).click();
  await typeKey(gpt.getByLabel('API Key', { exact: true }), SECRETS.model);
  await page.locator('.stg-side-item', { hasText: 'ComfyUI' }).click();
  await typeKey(page.getByLabel('API Key', { exact: true }), SECRETS.comfy);
  await page.locator('.stg-side-item', { hasText: '接入微信' }).click();
  const secretBox = page.getByLabel('AppSecret', { exact: true });
  await typeKey(secretBox, SECRETS.wechat);
  expect(await writes()).toBe(4);
  await page.clock.runFor(2000);
  expect(await writes()).toBe(4);
  expect((await decryptInPage(page))?.record).toEqual({
    globalApiKey: SECRETS.global,
    modelApiKeys: { 'chat-gpt4o': SECRETS.model },
    comfyApiKey: SECRETS.comfy,
    wechatAppSecret: SECRETS.wechat,
    keyAddresses: { global: 'https://api.openai.com/v1', models: { 'chat-gpt4o': '' } },
    modelKeyLabels: { 'chat-gpt4o': { name: 'GPT-4o', category: 'chat' } },
  });

  // the eye shows and hides the text, by pointer or by key
  const eye = page.locator('.stg-eye');
  await expect(eye).toHaveAttribute('title', '显示密钥');
  await eye.click();
  await expect(secretBox).toHaveAttribute('type', 'text');
  await expect(eye).toHaveAttribute('title', '隐藏密钥');
  await eye.click();
  await expect(secretBox).toHaveAttribute('type', 'password');
  await expect(eye).toHaveAttribute('title', '显示密钥');
  await eye.focus();
  await page.keyboard.press(' ');
  await expect(secretBox).toHaveAttribute('type', 'text');
  await page.keyboard.press('Enter');
  await expect(secretBox).toHaveAttribute('type', 'password');
  await expect(secretBox).toHaveValue(SECRETS.wechat);

  // no key in the markup (attributes included), storage or logs; the boxes hold them as their values only
  const markup = await page.evaluate(() => document.documentElement.outerHTML);
  const stored = await page.evaluate(everythingStored);
  const pieces = Object.values(SECRETS).flatMap((k) => [k, k.slice(-6)]);
  const leaks = [markup, ...stored, ...logged].filter((text) => pieces.some((p) => text.includes(p)));
  expect(leaks.map((t) => t.slice(0, 120))).toEqual([]);

  // after a restart the keys come back into the boxes
  await page.clock.resume();
  await page.reload();
  await openReady(page);
  await page.getByRole('button', { name: '编辑', exact: true }).click();
  await page.getByRole('menuitem', { name: '密钥与模型', exact: true }).click();
  await expect(page.getByLabel('全局 API Key', { exact: true })).toHaveValue(SECRETS.global);
  await expect(page.locator('.stg-model-card').nth(1).getByLabel('API Key', { exact: true })).toHaveValue(SECRETS.model);
});
