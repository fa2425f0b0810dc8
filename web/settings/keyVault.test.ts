import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  collectSecrets,
  createDeviceKey,
  decryptSecrets,
  encryptSecrets,
  isEmptySecrets,
  keyVaultReady,
  loadSecrets,
  readDeviceKey,
  resetKeyVault,
  saveSecrets,
  startKeyVault,
  type SecretsRecord,
} from './keyVault';
import { initSettingsStore, useSettingsStore } from './settingsStore';

const VAULT = 'varnel-secrets-v1';
const SETTINGS = 'qk-settings-storage';
const CIPHER = /^v1\.[A-Za-z0-9+/]{16}\.[A-Za-z0-9+/]+={0,2}$/;

const record = (over: Partial<SecretsRecord> = {}): SecretsRecord => ({
  globalApiKey: '',
  modelApiKeys: {},
  comfyApiKey: '',
  wechatAppSecret: '',
  ...over,
});

/** How long database and crypto work may take on a busy machine; the checks poll every 5 ms. */
const WAIT = { timeout: 10_000, interval: 5 };

/** Waits (on real timers) until database and crypto work has made `done()` true. */
async function until(done: () => boolean): Promise<void> {
  await vi.waitFor(() => expect(done()).toBe(true), WAIT);
}

async function storedRecord(): Promise<unknown> {
  const plain = await decryptSecrets(localStorage.getItem(VAULT)!);
  return plain === null ? null : JSON.parse(plain);
}

function startApp(): Promise<void> {
  resetKeyVault();
  initSettingsStore();
  return startKeyVault();
}

beforeEach(() => {
  vi.stubGlobal('indexedDB', new IDBFactory());
  resetKeyVault();
  initSettingsStore();
});

afterEach(() => {
  resetKeyVault();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('secrets record', () => {
  it('collects every secret, model keys by id in category then list order, empty keys left out', () => {
    const s = useSettingsStore.getState();
    s.updateModelConfig('audio', 'audio-default', { apiKey: 'k-audio' });
    s.updateModelConfig('chat', 'chat-gpt4o', { apiKey: 'k-gpt' });
    s.setGlobalApi({ apiKey: 'k-global' });
    s.setWechat({ appSecret: 'k-wx' });
    const r = collectSecrets(useSettingsStore.getState());
    expect(JSON.stringify(r)).toBe(
      JSON.stringify({
        globalApiKey: 'k-global',
        modelApiKeys: { 'chat-gpt4o': 'k-gpt', 'audio-default': 'k-audio' },
        comfyApiKey: '',
        wechatAppSecret: 'k-wx',
      }),
    );
  });

  it.each([
    [null, true],
    [undefined, true],
    [record(), true],
    [{ globalApiKey: '' }, true],
    [record({ modelApiKeys: { a: '' } }), true],
    [record({ modelApiKeys: { a: 'x' } }), false],
    [record({ comfyApiKey: 'x' }), false],
    [record({ wechatAppSecret: 'x' }), false],
  ])('isEmptySecrets(%j) is %s', (r, empty) => {
    expect(isEmptySecrets(r as SecretsRecord)).toBe(empty);
  });
});

describe('save and load', () => {
  it('round-trips a record through a v1 ciphertext under one device key', async () => {
    const r = record({ globalApiKey: 'sk-g', modelApiKeys: { 'chat-default': 'sk-c' } });
    expect(await saveSecrets(r)).toBe(true);
    const cipher = localStorage.getItem(VAULT)!;
    expect(cipher).toMatch(CIPHER);
    expect(cipher).not.toContain('sk-');
    expect(await loadSecrets()).toEqual(r);
    const key = await readDeviceKey();
    expect(key?.algorithm).toMatchObject({ name: 'AES-GCM', length: 256 });
    expect(key?.extractable).toBe(false);
  });

  it('removes the ciphertext for an empty record and keeps the device key', async () => {
    await saveSecrets(record({ comfyApiKey: 'c' }));
    expect(await saveSecrets(record())).toBe(true);
    expect(localStorage.getItem(VAULT)).toBeNull();
    expect(await readDeviceKey()).not.toBeNull();
  });

  it('creates one device key for racing first saves, and the latest record stays', async () => {
    const generate = vi.spyOn(crypto.subtle, 'generateKey');
    const first = saveSecrets(record({ globalApiKey: 'one' }));
    const second = saveSecrets(record({ globalApiKey: 'two' }));
    await Promise.all([first, second]);
    expect(generate).toHaveBeenCalledTimes(1);
    expect(await storedRecord()).toMatchObject({ globalApiKey: 'two' });
  });

  /** Holds the next encryption until the returned function is called. */
  const holdNextEncrypt = (): (() => void) => {
    const real = crypto.subtle.encrypt.bind(crypto.subtle);
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    vi.spyOn(crypto.subtle, 'encrypt').mockImplementationOnce(async (...args) => {
      await gate;
      return real(...args);
    });
    return release;
  };

  it('drops a slow save that ends after a later save or after a removal', async () => {
    await saveSecrets(record({ globalApiKey: 'warm-up' }));
    const release = holdNextEncrypt();
    const slow = saveSecrets(record({ globalApiKey: 'old' }));
    expect(await saveSecrets(record({ globalApiKey: 'new' }))).toBe(true);
    release();
    expect(await slow).toBe(false);
    expect(await storedRecord()).toMatchObject({ globalApiKey: 'new' });

    const release2 = holdNextEncrypt();
    const slow2 = saveSecrets(record({ globalApiKey: 'cleared-later' }));
    await saveSecrets(record());
    release2();
    await slow2;
    expect(localStorage.getItem(VAULT)).toBeNull();
  });

  it('normalises a decrypted record whose members have the wrong type', async () => {
    const odd = JSON.stringify({ globalApiKey: 5, modelApiKeys: { a: 'ka', b: 7 }, comfyApiKey: null, wechatAppSecret: 'w' });
    localStorage.setItem(VAULT, (await encryptSecrets(odd))!);
    expect(await loadSecrets()).toEqual(record({ modelApiKeys: { a: 'ka' }, wechatAppSecret: 'w' }));
  });
});

describe('start-up synchronisation', () => {
  it('first start: writes the settings once with blank keys, no vault, no device key', async () => {
    const writes = vi.spyOn(localStorage, 'setItem');
    await startApp();
    expect(writes.mock.calls.map((c) => c[0])).toEqual([SETTINGS]);
    expect(JSON.parse(localStorage.getItem(SETTINGS)!).state.globalApi.apiKey).toBe('');
    expect(localStorage.getItem(VAULT)).toBeNull();
    expect(await readDeviceKey()).toBeNull();
  });

  it('fills the keys back after a restart, only once ready', async () => {
    await startApp();
    useSettingsStore.getState().setGlobalApi({ apiKey: 'sk-restart' });
    useSettingsStore.getState().updateModelConfig('video', 'video-default', { apiKey: 'sk-video' });
    await saveSecrets(collectSecrets(useSettingsStore.getState()));

    const ready = startApp();
    expect(useSettingsStore.getState().globalApi.apiKey).toBe('');
    await ready;
    const s = useSettingsStore.getState();
    expect(s.globalApi.apiKey).toBe('sk-restart');
    expect(s.modelConfigs.video![0]!.apiKey).toBe('sk-video');
    expect(localStorage.getItem(SETTINGS)).not.toContain('sk-');
  });

  it('a restart that fills the keys writes nothing to the vault', async () => {
    await saveSecrets(record({ globalApiKey: 'sk-same', modelApiKeys: { 'chat-default': 'sk-c' } }));
    const before = localStorage.getItem(VAULT);
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    await startApp();
    expect(useSettingsStore.getState().globalApi.apiKey).toBe('sk-same');
    const opens = vi.spyOn(indexedDB, 'open');
    vi.advanceTimersByTime(1000);
    await new Promise((r) => setImmediate(r));
    expect(opens).not.toHaveBeenCalled();
    expect(localStorage.getItem(VAULT)).toBe(before);
  });

  it('moves plain keys of an older version into the vault and blanks them; a plain key beats the vault', async () => {
    await saveSecrets(record({ globalApiKey: 'sk-vault', comfyApiKey: 'c-vault', modelApiKeys: { 'chat-default': 'sk-model-vault' } }));
    const legacy = {
      state: {
        globalApi: { baseUrl: 'https://x.test/v1', apiKey: 'sk-plain' },
        wechat: { connected: true, appId: 'a', appSecret: 'wx-plain' },
        modelConfigs: { chat: [{ id: 'chat-default', name: 'D', useGlobal: false, baseUrl: '', apiKey: 'sk-model', modelId: 'm', enabled: true }] },
      },
      version: 0,
    };
    localStorage.setItem(SETTINGS, JSON.stringify(legacy));
    await startApp();
    expect(await storedRecord()).toEqual({
      globalApiKey: 'sk-plain',
      modelApiKeys: { 'chat-default': 'sk-model' },
      comfyApiKey: 'c-vault',
      wechatAppSecret: 'wx-plain',
    });
    const settings = localStorage.getItem(SETTINGS)!;
    expect(settings).not.toMatch(/sk-plain|wx-plain|sk-model/);
    expect(JSON.parse(settings).state.globalApi).toEqual({ baseUrl: 'https://x.test/v1', apiKey: '' });
    expect(useSettingsStore.getState().comfyui.apiKey).toBe('c-vault');
    expect(useSettingsStore.getState().modelConfigs.chat![0]!.apiKey).toBe('sk-model');
  });

  it.each([
    ['a damaged ciphertext', async () => {
      // one character of the sealed text replaced by another
      const c = localStorage.getItem(VAULT)!;
      const at = c.length - 6;
      localStorage.setItem(VAULT, c.slice(0, at) + (c[at] === 'A' ? 'B' : 'A') + c.slice(at + 1));
      expect(localStorage.getItem(VAULT)).not.toBe(c);
    }],
    ['a truncated ciphertext', async () => localStorage.setItem(VAULT, localStorage.getItem(VAULT)!.slice(0, 30))],
    ['a ciphertext of another device key', async () => {
      vi.stubGlobal('indexedDB', new IDBFactory());
      expect(await createDeviceKey()).not.toBeNull();
    }],
    ['a deleted device key', async () => {
      await new Promise((r) => { const q = indexedDB.deleteDatabase(VAULT); q.onsuccess = r; q.onerror = r; });
    }],
  ])('%s: start-up completes with blank keys, one error, nothing overwritten', async (_, damage) => {
    await saveSecrets(record({ globalApiKey: 'sk-lost' }));
    await damage();
    const before = localStorage.getItem(VAULT);
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await startApp();
    expect(useSettingsStore.getState().globalApi.apiKey).toBe('');
    expect(error).toHaveBeenCalledTimes(1);
    expect(String(error.mock.calls[0])).not.toContain('sk-');
    expect(localStorage.getItem(VAULT)).toBe(before);
  });
});

describe('settings that could not be read', () => {
  const keys = { 'chat-17000': 'sk-own-chat', 'video-default': 'sk-video', 'image-gone': 'sk-img' };
  const full = record({ globalApiKey: 'sk-global', modelApiKeys: keys });
  const settingsText = JSON.stringify({
    state: { modelConfigs: { chat: [{ id: 'chat-17000', name: 'Mine', useGlobal: false, baseUrl: 'https://m.test/v1', apiKey: '', modelId: 'm', enabled: true }] } },
    version: 0,
  });

  it.each([
    ['a truncated text', settingsText.slice(0, settingsText.length / 2)],
    ['a version this program does not know', settingsText.replace('"version":0', '"version":3')],
  ])('%s: every vault key survives the start and a later change of a key', async (_name, damaged) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await saveSecrets(full);
    localStorage.setItem(SETTINGS, damaged);
    const encrypt = vi.spyOn(crypto.subtle, 'encrypt');
    await startApp();
    // the settings start from defaults; what they can show is filled, nothing is written
    expect(useSettingsStore.getState().globalApi.apiKey).toBe('sk-global');
    expect(useSettingsStore.getState().modelConfigs.video![0]!.apiKey).toBe('sk-video');
    expect(encrypt).not.toHaveBeenCalled();
    expect(await storedRecord()).toEqual(full);
    const aside = Object.keys(localStorage).filter((k) => k.startsWith(`${SETTINGS}.unreadable-`));
    expect(aside.map((k) => localStorage.getItem(k))).toEqual([damaged]);

    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    useSettingsStore.getState().setGlobalApi({ apiKey: 'sk-global-2' });
    useSettingsStore.getState().updateModelConfig('video', 'video-default', { apiKey: '' });
    vi.advanceTimersByTime(400);
    await until(() => encrypt.mock.calls.length === 1);
    await vi.waitFor(async () =>
      expect(await storedRecord()).toEqual(record({ globalApiKey: 'sk-global-2', modelApiKeys: { 'chat-17000': 'sk-own-chat', 'image-gone': 'sk-img' } })),
      WAIT,
    );
  });

  it('readable settings still drop the key of a configuration that is no longer there', async () => {
    await saveSecrets(full);
    localStorage.setItem(SETTINGS, settingsText);
    await startApp();
    await vi.waitFor(async () => expect(await storedRecord()).toEqual(record({ globalApiKey: 'sk-global', modelApiKeys: { 'chat-17000': 'sk-own-chat' } })), WAIT);
  });
});

describe('write-back', () => {
  it('writes once, 400 ms after the last change of a secret; other settings cause no write', async () => {
    await startApp();
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const encrypt = vi.spyOn(crypto.subtle, 'encrypt');
    const s = useSettingsStore.getState();
    s.setGeneral({ theme: 'light' });
    expect(vi.getTimerCount()).toBe(0);
    for (const partial of ['s', 'sk', 'sk-', 'sk-a', 'sk-ab']) s.setGlobalApi({ apiKey: partial });
    vi.advanceTimersByTime(399);
    // the write is still waiting for its timer
    expect(vi.getTimerCount()).toBe(1);
    expect(encrypt).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(vi.getTimerCount()).toBe(0);
    await until(() => localStorage.getItem(VAULT) !== null);
    expect(encrypt).toHaveBeenCalledTimes(1);
    expect(await storedRecord()).toMatchObject({ globalApiKey: 'sk-ab' });

    s.setNetwork({ proxyEnabled: true });
    expect(vi.getTimerCount()).toBe(0);
    vi.advanceTimersByTime(1000);
    // A later change of a key is written after anything the network change could have started.
    s.setGlobalApi({ apiKey: 'sk-next' });
    vi.advanceTimersByTime(400);
    await vi.waitFor(async () => expect(await storedRecord()).toMatchObject({ globalApiKey: 'sk-next' }), WAIT);
    expect(encrypt).toHaveBeenCalledTimes(2);
  });

  it('removes the ciphertext when the last secret is cleared or its configuration removed', async () => {
    await startApp();
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const s = useSettingsStore.getState();
    s.updateModelConfig('image', 'image-sdxl', { apiKey: 'sk-img' });
    vi.advanceTimersByTime(400);
    await until(() => localStorage.getItem(VAULT) !== null);
    s.removeModelConfig('image', 'image-sdxl');
    vi.advanceTimersByTime(400);
    await until(() => localStorage.getItem(VAULT) === null);
    expect(await readDeviceKey()).not.toBeNull();
  });

  it('holds a change made during start-up until the synchronisation has ended', async () => {
    await saveSecrets(record({ comfyApiKey: 'c-stored' }));
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const ready = startApp();
    useSettingsStore.getState().setGlobalApi({ apiKey: 'sk-early' });
    vi.advanceTimersByTime(400);
    await ready;
    await vi.waitFor(async () =>
      expect(await storedRecord()).toEqual(record({ globalApiKey: 'sk-early', comfyApiKey: 'c-stored' })),
      WAIT,
    );
    expect(useSettingsStore.getState().comfyui.apiKey).toBe('c-stored');
  });

  it('keyVaultReady can be awaited before the vault starts', async () => {
    let settled = false;
    void keyVaultReady().then(() => (settled = true));
    await Promise.resolve();
    expect(settled).toBe(false);
    await startKeyVault();
    await Promise.resolve();
    expect(settled).toBe(true);
  });
});
