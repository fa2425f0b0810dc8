import { expect, test } from './support/fixtures';
import {
  CIPHER,
  SETTINGS,
  VAULT,
  decryptInPage,
  deviceKeyInPage,
  instrument,
  openReady,
  seedOrigin,
  type TestWindow,
} from './support/vault';
import { ceiling } from '../../scripts/machine.mjs';

test.describe('key vault in the browser', () => {
  // two full start-ups of the interface each: room for a busy machine
  test.describe.configure({ timeout: ceiling(60_000) });

  test.beforeEach(async ({ page }) => {
    await instrument(page);
  });

  test('a burst of key changes is encrypted once, 400 ms after the last, under a non-extractable device key', async ({ page }) => {
    await page.clock.install();
    await openReady(page);
    expect(await deviceKeyInPage(page)).toBeNull(); // a first start creates no device key
    // from here on the page's time moves only when the test moves it
    await page.clock.pauseAt(Date.now() + 60_000);

    const typed = 'sk-burst';
    for (let i = 1; i <= typed.length; i++) {
      await page.evaluate((k) => (window as unknown as TestWindow).__quillmarkTestHooks.settings.getState().setGlobalApi({ apiKey: k }), typed.slice(0, i));
      await page.clock.runFor(100);
    }
    await page.evaluate(() => {
      const s = (window as unknown as TestWindow).__quillmarkTestHooks.settings.getState();
      s.updateModelConfig('video', 'video-default', { apiKey: 'sk-video-own' });
      s.setComfyui({ apiKey: 'comfy-key' });
      s.setWechat({ appSecret: 'wx-secret' });
    });
    await page.clock.runFor(399);
    expect(await page.evaluate(() => (window as unknown as TestWindow).__vaultWrites)).toBe(0);
    await page.clock.runFor(1);
    await expect.poll(() => page.evaluate((k) => localStorage.getItem(k), VAULT)).toMatch(CIPHER);
    await page.clock.runFor(2000);
    expect(await page.evaluate(() => (window as unknown as TestWindow).__vaultWrites)).toBe(1);

    expect(await deviceKeyInPage(page)).toEqual({
      type: 'secret',
      extractable: false,
      algorithm: { name: 'AES-GCM', length: 256 },
      usages: ['decrypt', 'encrypt'],
    });
    const opened = await decryptInPage(page);
    expect(opened?.text).toBe(
      JSON.stringify({
        globalApiKey: typed,
        modelApiKeys: { 'video-default': 'sk-video-own' },
        comfyApiKey: 'comfy-key',
        wechatAppSecret: 'wx-secret',
        keyAddresses: { global: 'https://api.openai.com/v1', models: { 'video-default': '' } },
        modelKeyLabels: { 'video-default': { name: 'MiniMax Hailuo', category: 'video' } },
      }),
    );
    const settings = JSON.parse((await page.evaluate((k) => localStorage.getItem(k), SETTINGS))!);
    expect(settings.state.globalApi.apiKey).toBe('');
    expect(settings.state.modelConfigs.video[0].apiKey).toBe('');
    expect(settings.state.comfyui.apiKey).toBe('');
    expect(settings.state.wechat.appSecret).toBe('');

    // a toggle is no change of a secret
    await page.evaluate(() => (window as unknown as TestWindow).__quillmarkTestHooks.settings.getState().setGeneral({ floatLayout: true }));
    await page.clock.runFor(1000);
    expect(await page.evaluate(() => (window as unknown as TestWindow).__vaultWrites)).toBe(1);
  });

  test('after a reload the keys come back once the vault is ready', async ({ page }) => {
    await openReady(page);
    await page.evaluate(() => {
      const s = (window as unknown as TestWindow).__quillmarkTestHooks.settings.getState();
      s.setGlobalApi({ apiKey: 'sk-survives' });
      s.addModelConfig('chat');
    });
    await expect.poll(() => page.evaluate((k) => localStorage.getItem(k), VAULT)).toMatch(CIPHER);

    await page.reload();
    await page.waitForFunction(() => typeof (window as any).__quillmarkTestHooks?.keyVaultReady === 'function');
    const keys = await page.evaluate(async () => {
      const w = window as unknown as TestWindow;
      await w.__quillmarkTestHooks.keyVaultReady();
      const s = w.__quillmarkTestHooks.settings.getState();
      return { global: s.globalApi.apiKey, added: s.modelConfigs.chat.at(-1).apiKey };
    });
    expect(keys).toEqual({ global: 'sk-survives', added: 'sk-survives' });
  });

  test('a plain key left by an older version is moved into the vault and blanked', async ({ page }) => {
    await seedOrigin(page, () => {
      localStorage.setItem(
        'qk-settings-storage',
        JSON.stringify({
          state: {
            globalApi: { baseUrl: 'https://relay.example/v1', apiKey: 'sk-from-older-version' },
            modelConfigs: {
              chat: [{ id: 'chat-default', name: 'DeepSeek V3', useGlobal: false, baseUrl: '', apiKey: 'sk-old-model', modelId: 'deepseek-chat', enabled: true }],
            },
          },
          version: 0,
        }),
      );
    });
    await openReady(page);
    expect((await decryptInPage(page))?.record).toEqual({
      globalApiKey: 'sk-from-older-version',
      modelApiKeys: { 'chat-default': 'sk-old-model' },
      comfyApiKey: '',
      wechatAppSecret: '',
      keyAddresses: { global: 'https://relay.example/v1', models: { 'chat-default': '' } },
      modelKeyLabels: { 'chat-default': { name: 'DeepSeek V3', category: 'chat' } },
    });
    const stored = (await page.evaluate((k) => localStorage.getItem(k), SETTINGS))!;
    expect(stored).not.toContain('sk-');
    expect(JSON.parse(stored).state.globalApi).toEqual({ baseUrl: 'https://relay.example/v1', apiKey: '' });
    expect(await page.evaluate(() => (window as unknown as TestWindow).__quillmarkTestHooks.settings.getState().globalApi.apiKey)).toBe(
      'sk-from-older-version',
    );
  });

  test('clearing the last secret removes the ciphertext and keeps the device key', async ({ page }) => {
    await openReady(page);
    const set = (key: string) =>
      page.evaluate((k) => (window as unknown as TestWindow).__quillmarkTestHooks.settings.getState().setComfyui({ apiKey: k }), key);
    await set('comfy-only');
    await expect.poll(() => page.evaluate((k) => localStorage.getItem(k), VAULT)).toMatch(CIPHER);
    await set('');
    await expect.poll(() => page.evaluate((k) => localStorage.getItem(k), VAULT)).toBeNull();
    expect(await deviceKeyInPage(page)).toMatchObject({ extractable: false });
  });
});
