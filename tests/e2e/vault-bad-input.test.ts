import { expect, test } from './support/fixtures';
import { CIPHER, VAULT, decryptInPage, instrument, openReady, type TestWindow } from './support/vault';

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
  test.describe.configure({ timeout: 60_000 });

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
