import type { Page } from '@playwright/test';

export const VAULT = 'varnel-secrets-v1';
export const SETTINGS = 'qk-settings-storage';
export const CIPHER = /^v1\.[A-Za-z0-9+/]{16}\.[A-Za-z0-9+/]+={0,2}$/;

/** What the page's window holds once a test asked for the store handles. */
export interface TestWindow {
  __quillmarkTestHooks: {
    settings: {
      getState(): Record<string, any>;
      setState(patch: object): void;
    };
    keyVaultReady(): Promise<void>;
  };
  __vaultWrites: number;
}

/**
 * Asks the page for its store handles and counts writes of the vault's local
 * storage key. Must run before the first navigation.
 */
export async function instrument(page: Page): Promise<void> {
  await page.addInitScript(() => {
    const w = window as unknown as Record<string, unknown>;
    w.__quillmarkTestHooks = {};
    w.__vaultWrites = 0;
    const setItem = Storage.prototype.setItem;
    Storage.prototype.setItem = function (key: string, value: string) {
      if (key === 'varnel-secrets-v1') w.__vaultWrites = (w.__vaultWrites as number) + 1;
      return setItem.call(this, key, value);
    };
  });
}

/**
 * Opens a blank page on the interface's origin (no interface runs there) and
 * runs `seed` in it, so storage can be laid out before the interface starts.
 */
export async function seedOrigin(page: Page, seed: () => void | Promise<void>): Promise<void> {
  await page.route('**/__blank', (route) => route.fulfill({ contentType: 'text/html', body: '<!doctype html><title>blank</title>' }));
  await page.goto('/__blank');
  await page.evaluate(seed);
}

/** Opens the interface and waits until the key vault's start-up synchronisation has ended. */
export async function openReady(page: Page, path = '/discover'): Promise<void> {
  await page.goto(path);
  await page.waitForFunction(() => typeof (window as any).__quillmarkTestHooks?.keyVaultReady === 'function');
  await page.evaluate(() => (window as unknown as TestWindow).__quillmarkTestHooks.keyVaultReady());
}

/** The vault's plain record, decrypted in the page with the stored device key; null when absent. */
export function decryptInPage(page: Page): Promise<{ text: string; record: unknown } | null> {
  return page.evaluate(async () => {
    const cipher = localStorage.getItem('varnel-secrets-v1');
    if (!cipher) return null;
    const db = await new Promise<IDBDatabase>((resolve, reject) => {
      const r = indexedDB.open('varnel-secrets-v1');
      r.onsuccess = () => resolve(r.result);
      r.onerror = () => reject(r.error);
    });
    const key = await new Promise<CryptoKey>((resolve, reject) => {
      const r = db.transaction('keys').objectStore('keys').get('master');
      r.onsuccess = () => resolve(r.result);
      r.onerror = () => reject(r.error);
    });
    db.close();
    const bytes = (b64: string) => Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const [, iv, body] = cipher.split('.');
    const plain = await crypto.subtle.decrypt({ name: 'AES-GCM', iv: bytes(iv!) }, key, bytes(body!));
    const text = new TextDecoder().decode(plain);
    return { text, record: JSON.parse(text) };
  });
}

/** The device key record as the page sees it, or null. */
export function deviceKeyInPage(page: Page) {
  return page.evaluate(async () => {
    // opening a database that does not exist would create it: look first
    if (!(await indexedDB.databases()).some((d) => d.name === 'varnel-secrets-v1')) return null;
    const db = await new Promise<IDBDatabase>((resolve, reject) => {
      const r = indexedDB.open('varnel-secrets-v1');
      r.onsuccess = () => resolve(r.result);
      r.onerror = () => reject(r.error);
    });
    if (!db.objectStoreNames.contains('keys')) {
      db.close();
      return null;
    }
    const key = await new Promise<unknown>((resolve, reject) => {
      const r = db.transaction('keys').objectStore('keys').get('master');
      r.onsuccess = () => resolve(r.result);
      r.onerror = () => reject(r.error);
    });
    db.close();
    if (!(key instanceof CryptoKey)) return null;
    return {
      type: key.type,
      extractable: key.extractable,
      algorithm: key.algorithm as AesKeyAlgorithm,
      usages: [...key.usages].sort(),
    };
  });
}

/** Every key the vault holds, wherever in its record (kept keys included), sorted. */
export async function vaultKeys(page: Page): Promise<string[]> {
  const r = (await decryptInPage(page))?.record as
    | { globalApiKey: string; modelApiKeys: Record<string, string>; keptModelKeys?: Record<string, string> }
    | undefined;
  if (!r) return [];
  return [r.globalApiKey, ...Object.values(r.modelApiKeys), ...Object.values(r.keptModelKeys ?? {})].filter(Boolean).sort();
}

/** A change of the state inside a stored settings envelope, as a damage of its text. */
export const inStoredState =
  (change: (state: Record<string, any>) => void) =>
  (text: string): string => {
    const envelope = JSON.parse(text) as { state: Record<string, any>; version: number };
    change(envelope.state);
    return JSON.stringify(envelope);
  };
