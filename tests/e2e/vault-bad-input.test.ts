import { expect, test } from './support/fixtures';
import { CIPHER, SETTINGS, VAULT, decryptInPage, instrument, openReady, type TestWindow } from './support/vault';
import { ceiling } from '../../scripts/machine.mjs';

type Damage = (vault: string) => Promise<void> | void;

const cases: [string, Damage][] = [
  [
    'a corrupted ciphertext',
    (vault) => {
      const c = localStorage.getItem(vault)!;
      const at = c.lastIndexOf('.') + 5;
      localStorage.setItem(vault, c.slice(0, at) + (c[at] === 'A' ? 'B' : 'A') + c.slice(at + 1));
    },
  ],
  [
    'a truncated ciphertext',
    (vault) => {
      const c = localStorage.getItem(vault)!;
      localStorage.setItem(vault, c.slice(0, c.lastIndexOf('.') + 8));
    },
  ],
  [
    'a ciphertext made with another device key',
    async (vault) => {
      const other = await crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']);
      await new Promise<void>((resolve, reject) => {
        const open = indexedDB.open(vault);
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const tx = open.result.transaction('keys', 'readwrite');
          tx.objectStore('keys').put(other, 'master');
          tx.oncomplete = () => (open.result.close(), resolve());
          tx.onerror = () => reject(tx.error);
        };
      });
    },
  ],
  [
    'a deleted device key',
    (vault) =>
      new Promise<void>((resolve, reject) => {
        const del = indexedDB.deleteDatabase(vault);
        del.onsuccess = () => resolve();
        del.onerror = () => reject(del.error);
      }),
  ],
];

test.describe('key vault with unreadable stored keys', () => {
  // two full start-ups of the interface each: room for a busy machine
  test.describe.configure({ timeout: ceiling(60_000) });

  for (const [name, damage] of cases) {
    test(`${name}: start-up completes, keys stay blank, one console error, nothing overwritten until a key changes`, async ({ page }) => {
      await instrument(page);
      await openReady(page);
      await page.evaluate(() => (window as unknown as TestWindow).__quillmarkTestHooks.settings.getState().setGlobalApi({ apiKey: 'sk-will-be-lost' }));
      await expect.poll(() => page.evaluate((k) => localStorage.getItem(k), VAULT)).toMatch(CIPHER);
      await page.evaluate(damage, VAULT);
      const damaged = await page.evaluate((k) => localStorage.getItem(k), VAULT);

      const errors: string[] = [];
      page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
      await page.clock.install();
      await openReady(page);
      await page.clock.pauseAt(Date.now() + 60_000);
      await page.clock.runFor(2000);
      await page.evaluate(() => (window as unknown as TestWindow).__quillmarkTestHooks.settings.getState().setGeneral({ floatLayout: true }));
      await page.clock.runFor(2000);

      expect(await page.evaluate(() => (window as unknown as TestWindow).__quillmarkTestHooks.settings.getState().globalApi.apiKey)).toBe('');
      expect(errors).toHaveLength(1);
      expect(errors[0]).not.toContain('sk-');
      expect(await page.evaluate(() => (window as unknown as TestWindow).__vaultWrites)).toBe(0);
      expect(await page.evaluate((k) => localStorage.getItem(k), VAULT)).toBe(damaged);

      // a new key replaces the unreadable text with one under the current device key
      await page.evaluate(() => (window as unknown as TestWindow).__quillmarkTestHooks.settings.getState().setGlobalApi({ apiKey: 'sk-fresh' }));
      await page.clock.runFor(400);
      await expect.poll(() => page.evaluate((k) => localStorage.getItem(k), VAULT)).not.toBe(damaged);
      expect((await decryptInPage(page))?.record).toMatchObject({ globalApiKey: 'sk-fresh' });
    });
  }
});

test.describe('stored settings that cannot be read', () => {
  test.describe.configure({ timeout: ceiling(90_000) });

  const damages: [string, (text: string) => string][] = [
    ['a truncated text', (text) => text.slice(0, Math.floor(text.length / 2))],
    ['a version this program does not know', (text) => text.replace(/"version":0}$/, '"version":9}')],
  ];

  for (const [name, damage] of damages) {
    test(`${name}: set aside and logged, and after a restart the vault still holds every key`, async ({ page }) => {
      await instrument(page);
      await openReady(page);
      const ownId = await page.evaluate(() => {
        const s = (window as unknown as TestWindow).__quillmarkTestHooks.settings;
        s.getState().setGlobalApi({ apiKey: 'sk-global' });
        s.getState().addModelConfig('chat');
        const mine = s.getState().modelConfigs.chat.at(-1).id as string;
        s.getState().updateModelConfig('chat', mine, { name: '我的模型', useGlobal: false, baseUrl: 'https://mine.test/v1', apiKey: 'sk-mine' });
        s.getState().updateModelConfig('video', 'video-default', { apiKey: 'sk-video' });
        return mine;
      });
      const addresses = { global: 'https://api.openai.com/v1', models: { [ownId]: 'https://mine.test/v1', 'video-default': '' } };
      const every = {
        globalApiKey: 'sk-global',
        modelApiKeys: { [ownId]: 'sk-mine', 'video-default': 'sk-video' },
        comfyApiKey: '',
        wechatAppSecret: '',
        keyAddresses: addresses,
        modelKeyLabels: { [ownId]: { name: '我的模型', category: 'chat' }, 'video-default': { name: 'MiniMax Hailuo', category: 'video' } },
      };
      await expect.poll(async () => (await decryptInPage(page))?.record).toEqual(every);
      const damaged = damage((await page.evaluate((key) => localStorage.getItem(key), SETTINGS))!);
      await page.evaluate(({ key, text }) => localStorage.setItem(key, text), { key: SETTINGS, text: damaged });

      const errors: string[] = [];
      page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
      await openReady(page);
      const aside = await page.evaluate((key) => {
        const sides = Object.keys(localStorage).filter((k) => k.startsWith(`${key}.unreadable-`));
        return sides.map((k) => ({ key: k, text: localStorage.getItem(k) }));
      }, SETTINGS);
      expect(aside.map((a) => a.text)).toEqual([damaged]);
      expect(errors.filter((e) => e.includes(aside[0]!.key))).toHaveLength(1);
      expect(await page.evaluate(() => (window as unknown as TestWindow).__quillmarkTestHooks.settings.getState().globalApi.apiKey)).toBe('sk-global');
      // the key of the configuration the settings no longer show is filed as kept, once, so that later starts keep it too
      const { modelKeyLabels, ...secrets } = every;
      const kept = { ...secrets, modelApiKeys: { 'video-default': 'sk-video' }, keptModelKeys: { [ownId]: 'sk-mine' }, modelKeyLabels };
      await expect.poll(async () => (await decryptInPage(page))?.record).toEqual(kept);
      expect(await page.evaluate(() => (window as unknown as TestWindow).__vaultWrites)).toBe(1);

      // a real change of a key is written, and the keys of the settings that could not be read stay
      await page.evaluate(() => (window as unknown as TestWindow).__quillmarkTestHooks.settings.getState().setGlobalApi({ apiKey: 'sk-global-2' }));
      await expect.poll(async () => (await decryptInPage(page))?.record).toEqual({ ...kept, globalApiKey: 'sk-global-2' });
      // and so does the set-aside text, whatever the settings write now
      expect(await page.evaluate((k) => localStorage.getItem(k), aside[0]!.key)).toBe(damaged);
    });
  }
});
