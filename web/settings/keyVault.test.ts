import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createDeviceKey, decryptSecrets, encryptSecrets, readDeviceKey } from './deviceKey';
import { keyVaultReady, resetKeyVault, startKeyVault } from './keyVault';
import { collectSecrets, isEmptySecrets, type SecretsRecord } from './secretsRecord';
import { loadSecrets, saveSecrets } from './secretsStorage';
import { assertKeyUsable } from '../gateway/models';
import { resolveModelIn } from '../gateway/resolve';
import { initNoticeStore, useNoticeStore } from '../core/noticeStore';
import { initSettingsStore, useSettingsStore } from './settingsStore';
import type { ModelConfig } from './types';
import { ceiling } from '../../scripts/machine.mjs';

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
const WAIT = { timeout: ceiling(10_000), interval: 5 };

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
  initNoticeStore();
  initSettingsStore();
  return startKeyVault();
}

beforeEach(() => {
  vi.stubGlobal('indexedDB', new IDBFactory());
  resetKeyVault();
  initNoticeStore();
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
        keyAddresses: { global: 'https://api.openai.com/v1', models: { 'chat-gpt4o': '', 'audio-default': '' } },
        modelKeyLabels: { 'chat-gpt4o': { name: 'GPT-4o', category: 'chat' }, 'audio-default': { name: 'Fish Audio', category: 'audio' } },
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
    await saveSecrets({
      ...record({ globalApiKey: 'sk-same', modelApiKeys: { 'chat-default': 'sk-c' } }),
      keyAddresses: { global: 'https://api.openai.com/v1', models: { 'chat-default': '' } },
      modelKeyLabels: { 'chat-default': { name: 'DeepSeek V3', category: 'chat' } },
    });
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
      keyAddresses: { global: 'https://x.test/v1', models: { 'chat-default': '' } },
      modelKeyLabels: { 'chat-default': { name: 'D', category: 'chat' } },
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

type Envelope = { state: Record<string, any>; version: number };
const damageState = (change: (state: Record<string, any>) => void) => (text: string) => {
  const envelope = JSON.parse(text) as Envelope;
  change(envelope.state);
  return JSON.stringify(envelope);
};

describe('stored settings that cannot be used whole', () => {
  // what the user entered, key by key, and the address each was entered for
  const entered: Record<string, string> = {
    'sk-global': 'https://mine.test/v1',
    'sk-own-chat': 'https://m.test/v1',
    'sk-video': 'https://v.test/v1',
  };

  /** First session: the user's own endpoint, an own configuration and a custom skill, typed in as usual. */
  async function firstSession(): Promise<void> {
    await startApp();
    const s = useSettingsStore.getState();
    s.setGlobalApi({ baseUrl: 'https://mine.test/v1' });
    s.setGlobalApi({ apiKey: 'sk-global' });
    useSettingsStore.setState((st) => ({
      modelConfigs: {
        ...st.modelConfigs,
        // with a field of a newer version, which every repair keeps
        chat: [{ id: 'chat-mine', name: 'Mine', useGlobal: false, baseUrl: 'https://m.test/v1', apiKey: '', modelId: 'm', enabled: true, temperature: 0.4 } as ModelConfig, ...st.modelConfigs.chat!],
      },
    }));
    s.updateModelConfig('chat', 'chat-mine', { apiKey: 'sk-own-chat' });
    s.updateModelConfig('video', 'video-default', { useGlobal: false, baseUrl: 'https://v.test/v1' });
    s.updateModelConfig('video', 'video-default', { apiKey: 'sk-video' });
    s.addSkill({ name: 'Mine', cmd: '/mine', desc: '', category: '精选', enabled: true });
    await vi.waitFor(async () => expect(await allStoredKeys()).toEqual(Object.keys(entered).sort()), WAIT);
  }

  /** Every key the vault holds, wherever in the record. */
  async function allStoredKeys(): Promise<string[]> {
    const r = (await storedRecord()) as SecretsRecord | null;
    if (!r) return [];
    return [r.globalApiKey, ...Object.values(r.modelApiKeys), ...Object.values(r.keptModelKeys ?? {})].filter(Boolean).sort();
  }

  /** No configuration would send a key to another address than the one it was entered for. */
  function noKeyGoesElsewhere(): void {
    const s = useSettingsStore.getState();
    for (const category of ['chat', 'image', 'video', 'audio'] as const) {
      for (const config of s.modelConfigs[category] ?? []) {
        const m = resolveModelIn(s as never, { category, ref: config.id });
        if (m.isMock) continue;
        if (m.keyRefusal) {
          expect(m.apiKey).toBe('');
          expect(() => assertKeyUsable(m)).toThrow(m.keyRefusal);
        } else expect([config.id, entered[m.apiKey]]).toEqual([config.id, m.baseUrl]);
      }
    }
  }

  const asideTexts = () =>
    Object.keys(localStorage)
      .filter((k) => k.startsWith(`${SETTINGS}.unreadable-`))
      .map((k) => localStorage.getItem(k));

  // then: whether the user's own configuration "Mine" comes through, and the ids whose keys are kept
  // for configurations no longer shown ("chat-mine" gone, or shown under another id)
  it.each<[string, (text: string) => string, boolean, string[]]>([
    ['a truncated text', (text) => text.slice(0, Math.floor(text.length / 2)), false, ['chat-mine']],
    ['a version newer than this program', (text) => text.replace(/"version":0}$/, '"version":1}'), false, ['chat-mine']],
    ['a configuration id that is a number', damageState((st) => (st.modelConfigs.chat[0].id = 5)), true, ['chat-mine']],
    ['a skill id that is a number', damageState((st) => (st.skills.at(-1).id = 7)), true, []],
    ['modelConfigs that is no object', damageState((st) => (st.modelConfigs = 'broken')), false, ['chat-mine']],
    ['a group member of the wrong type', damageState((st) => (st.globalApi.baseUrl = 42)), true, []],
  ])('%s: two starts keep every key, the text aside, and no key goes elsewhere', async (_name, damage, comesThrough, kept) => {
    await firstSession();
    noKeyGoesElsewhere();
    const damaged = damage(localStorage.getItem(SETTINGS)!);
    localStorage.setItem(SETTINGS, damaged);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});

    for (const start of [1, 2]) {
      await startApp();
      await vi.waitFor(async () => expect(await allStoredKeys()).toEqual(Object.keys(entered).sort()), WAIT);
      expect(asideTexts()).toEqual([damaged]);
      expect(localStorage.getItem(SETTINGS)).not.toContain('sk-');
      noKeyGoesElsewhere();
      // a kept key keeps the address it was entered for
      const r = (await storedRecord()) as SecretsRecord;
      for (const [id, key] of Object.entries(r.keptModelKeys ?? {})) expect([id, r.keyAddresses?.models[id]]).toEqual([id, entered[key]]);
      // the configuration, where it came through, keeps what a newer version wrote in it
      const mine = JSON.parse(localStorage.getItem(SETTINGS)!).state.modelConfigs.chat.find((c: { name: string }) => c.name === 'Mine');
      expect(mine?.temperature).toBe(comesThrough ? 0.4 : undefined);
      expect(Object.keys(r.keptModelKeys ?? {})).toEqual(kept);
      if (start === 1) expect(warn.mock.calls.flat().join(' ')).not.toContain('sk-');
    }

    // a later change of one key leaves the others, kept ones included
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    useSettingsStore.getState().setGlobalApi({ apiKey: 'sk-global-2' });
    vi.advanceTimersByTime(400);
    await vi.waitFor(
      async () => expect(await allStoredKeys()).toEqual(['sk-global-2', 'sk-own-chat', 'sk-video'].sort()),
      WAIT,
    );
  });

  it('the repairs: a number id becomes text, a wrong member only is reset, and the text is copied aside and logged', async () => {
    await firstSession();
    const damaged = damageState((st) => {
      st.modelConfigs.chat[0].id = 5;
      st.skills.at(-1).id = 7;
      st.globalApi.baseUrl = 42;
    })(localStorage.getItem(SETTINGS)!);
    localStorage.setItem(SETTINGS, damaged);
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await startApp();
    const s = useSettingsStore.getState();
    expect(s.modelConfigs.chat![0]).toMatchObject({ id: '5', name: 'Mine', baseUrl: 'https://m.test/v1', apiKey: '' });
    expect(s.skills.at(-1)).toMatchObject({ id: '7', name: 'Mine', cmd: '/mine' });
    expect(s.globalApi).toEqual({ baseUrl: 'https://api.openai.com/v1', apiKey: 'sk-global' });
    expect(String(error.mock.calls[0])).toMatch(/qk-settings-storage\.unreadable-\d+/);
    const logged = warn.mock.calls.flat().join('\n');
    for (const note of ['globalApi.baseUrl has the wrong type', 'modelConfigs.chat[0] has a number for an id', 'has a number for an id']) {
      expect(logged).toContain(note);
    }
    expect(logged).toMatch(/skills\[\d+\] has a number for an id/);
    // the global key was entered for the user's own address: not for the default that replaced it
    const m = resolveModelIn(s as never, { category: 'chat', ref: 'chat-default' });
    expect(m).toMatchObject({ isMock: false, apiKey: '', baseUrl: 'https://api.openai.com/v1' });
    expect(m.keyRefusal).toBe('模型「DeepSeek V3」的 API Key 不是为当前 Base URL 填写的，未发送请求。请到「设置 → 密钥」重新填写 API Key');
    // typed in again, it belongs to the address it now stands beside
    s.setGlobalApi({ apiKey: 'sk-global' });
    expect(resolveModelIn(useSettingsStore.getState() as never, { category: 'chat', ref: 'chat-default' })).toMatchObject({ apiKey: 'sk-global' });
  });

  it.each<[string, (text: string) => string]>([
    ['modelConfigs missing', damageState((st) => delete st.modelConfigs)],
    ['the configuration taken out of its list', damageState((st) => (st.modelConfigs.chat = st.modelConfigs.chat.filter((c: { id: string }) => c.id !== 'chat-mine')))],
    ['the chat list empty', damageState((st) => (st.modelConfigs.chat = []))],
  ])('readable settings without a configuration (%s): its key is kept with its address, named once, until the user removes it', async (_name, damage) => {
    await firstSession();
    localStorage.setItem(SETTINGS, damage(localStorage.getItem(SETTINGS)!));
    vi.spyOn(console, 'warn').mockImplementation(() => {});

    for (const start of [1, 2]) {
      await startApp();
      await vi.waitFor(async () => expect(await allStoredKeys()).toEqual(Object.keys(entered).sort()), WAIT);
      const r = (await storedRecord()) as SecretsRecord;
      expect(r.keptModelKeys).toEqual({ 'chat-mine': 'sk-own-chat' });
      // the address it was entered for is stored with it, and its name
      expect(r.keyAddresses?.models['chat-mine']).toBe('https://m.test/v1');
      expect(r.modelKeyLabels?.['chat-mine']).toEqual({ name: 'Mine', category: 'chat' });
      expect(useSettingsStore.getState().keptModelKeys).toEqual({ 'chat-mine': { apiKey: 'sk-own-chat', name: 'Mine', category: 'chat' } });
      // told at the start it went missing, not again
      const told = useNoticeStore.getState().notices.map((n) => n.title);
      expect(told).toEqual(start === 1 ? ['以下模型配置未能恢复：「Mine」（对话）'] : []);
      expect(asideTexts()).toEqual([]);
      noKeyGoesElsewhere();
    }

    // the user's removal is the one way it goes
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    useSettingsStore.getState().removeKeptModelKey('chat-mine');
    vi.advanceTimersByTime(400);
    const rest = Object.keys(entered).filter((k) => k !== 'sk-own-chat').sort();
    await vi.waitFor(async () => expect(await allStoredKeys()).toEqual(rest), WAIT);
    vi.useRealTimers();
    await startApp();
    expect(useSettingsStore.getState().keptModelKeys).toEqual({});
    expect(useNoticeStore.getState().notices).toEqual([]);
    expect(((await storedRecord()) as SecretsRecord).keyAddresses?.models).not.toHaveProperty('chat-mine');
  });
});

describe('keys and the addresses they were entered for', () => {
  const resolveChat = () => resolveModelIn(useSettingsStore.getState() as never, { category: 'chat', ref: 'chat-default' });

  it('a key typed in is bound to the address beside it; another address refuses it until it is typed again', async () => {
    await startApp();
    const s = useSettingsStore.getState();
    s.setGlobalApi({ baseUrl: 'https://mine.test/v1/' });
    s.setGlobalApi({ apiKey: 'sk-mine' });
    expect(resolveChat()).toMatchObject({ apiKey: 'sk-mine', baseUrl: 'https://mine.test/v1' });
    s.setGlobalApi({ baseUrl: 'https://other.test/v1' });
    expect(resolveChat()).toMatchObject({ apiKey: '', baseUrl: 'https://other.test/v1' });
    expect(resolveChat().keyRefusal).toContain('重新填写 API Key');
    // back to the address it was entered for (trailing "/" and blanks aside), it goes again
    s.setGlobalApi({ baseUrl: ' https://mine.test/v1// ' });
    expect(resolveChat()).toMatchObject({ apiKey: 'sk-mine' });
    s.setGlobalApi({ baseUrl: 'https://other.test/v1' });
    s.setGlobalApi({ apiKey: 'sk-mine' });
    expect(resolveChat()).toMatchObject({ apiKey: 'sk-mine', baseUrl: 'https://other.test/v1' });
    expect(resolveChat().keyRefusal).toBeUndefined();

    // an own key, and the copy of the global key a new configuration takes
    s.updateModelConfig('image', 'image-default', { useGlobal: false, baseUrl: 'https://img.test/v1', apiKey: 'sk-img' });
    s.updateModelConfig('image', 'image-default', { baseUrl: 'https://elsewhere.test/v1' });
    expect(resolveModelIn(useSettingsStore.getState() as never, { category: 'image', ref: 'image-default' }).keyRefusal).toBeDefined();
    s.addModelConfig('audio');
    const added = useSettingsStore.getState().modelConfigs.audio!.at(-1)!;
    s.updateModelConfig('audio', added.id, { useGlobal: false, modelId: 'tts' });
    expect(resolveModelIn(useSettingsStore.getState() as never, { category: 'audio', ref: added.id })).toMatchObject({
      apiKey: 'sk-mine',
      baseUrl: 'https://other.test/v1',
    });

    // the addresses go into the vault with the keys (400 ms after the last change) and come back after a restart
    await vi.waitFor(async () => expect(((await storedRecord()) as SecretsRecord | null)?.keyAddresses?.models?.['image-default']).toBe('https://img.test/v1'), WAIT);
    await startApp();
    expect(resolveModelIn(useSettingsStore.getState() as never, { category: 'image', ref: 'image-default' })).toMatchObject({ apiKey: '' });
    expect(resolveChat()).toMatchObject({ apiKey: 'sk-mine' });
  });

  it.each([
    ['a vault record of an older version without addresses', 'vault', false, { global: 'https://x.test/v1', models: { 'chat-default': 'https://own.test/v1' } }],
    ['a vault record of an older version without addresses', 'vault', true, { global: '', models: { 'chat-default': '' } }],
    ['plain keys of a version before the vault', 'plain', false, { global: 'https://x.test/v1', models: { 'chat-default': 'https://own.test/v1' } }],
    ['plain keys of a version before the vault', 'plain', true, { global: '', models: { 'chat-default': '' } }],
  ] as const)('%s (%s), settings repaired: %s: keys bound to the stored addresses, or to none', async (_n, source, repaired, bound) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const plain = source === 'plain';
    if (!plain) await saveSecrets(record({ globalApiKey: 'sk-old', modelApiKeys: { 'chat-default': 'sk-old-own' } }));
    localStorage.setItem(
      SETTINGS,
      JSON.stringify({
        state: {
          globalApi: { baseUrl: 'https://x.test/v1', apiKey: plain ? 'sk-old' : '' },
          modelConfigs: {
            chat: [{ id: 'chat-default', name: 'D', useGlobal: false, baseUrl: 'https://own.test/v1', apiKey: plain ? 'sk-old-own' : '', modelId: 'm', enabled: true }],
            image: [{ id: 'image-g', name: 'G', useGlobal: true, baseUrl: '', apiKey: '', modelId: 'g', enabled: true }],
          },
          ...(repaired ? { skills: 'broken' } : {}),
        },
        version: 0,
      }),
    );
    await startApp();
    await vi.waitFor(async () => expect(((await storedRecord()) as SecretsRecord).keyAddresses).toEqual(bound), WAIT);
    expect(resolveChat().apiKey).toBe(repaired ? '' : 'sk-old-own');
    expect(useSettingsStore.getState().modelConfigs.chat![0]!.apiKey).toBe('sk-old-own');
    const global = () => resolveModelIn(useSettingsStore.getState() as never, { category: 'image', ref: 'image-g' });
    expect(global().apiKey).toBe(repaired ? '' : 'sk-old');
    // the global address changes: the global key stays with the address it was stored beside
    useSettingsStore.getState().setGlobalApi({ baseUrl: 'https://elsewhere.test/v1' });
    expect(global()).toMatchObject({ baseUrl: 'https://elsewhere.test/v1', apiKey: '' });
    expect(global().keyRefusal).toBeDefined();
    expect(localStorage.getItem(SETTINGS)).not.toContain('sk-old');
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
      expect(await storedRecord()).toEqual({
        ...record({ globalApiKey: 'sk-early', comfyApiKey: 'c-stored' }),
        keyAddresses: { global: 'https://api.openai.com/v1', models: {} },
      }),
      WAIT,
    );
    expect(useSettingsStore.getState().comfyui.apiKey).toBe('c-stored');
  });

  it.each([
    ['still waiting for its timer', 0],
    ['already being written', 400],
  ])('a change %s is in the vault before the closing window is let go', async (_case, elapsed) => {
    await startApp();
    const held: Promise<unknown>[] = [];
    vi.stubGlobal('desktopBridge', { invoke: vi.fn(), holdClose: (work: Promise<unknown>) => held.push(work) });
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    useSettingsStore.getState().setGlobalApi({ apiKey: 'sk-last' });
    vi.advanceTimersByTime(elapsed);
    window.dispatchEvent(new Event('beforeunload'));
    expect(held).toHaveLength(1);
    // no timer is left to wait for: the write runs now
    expect(vi.getTimerCount()).toBe(0);
    await held[0];
    expect(await storedRecord()).toMatchObject({ globalApiKey: 'sk-last' });
  });

  it('with nothing waiting, closing writes nothing', async () => {
    await startApp();
    const held: Promise<unknown>[] = [];
    vi.stubGlobal('desktopBridge', { invoke: vi.fn(), holdClose: (work: Promise<unknown>) => held.push(work) });
    const encrypt = vi.spyOn(crypto.subtle, 'encrypt');
    window.dispatchEvent(new Event('beforeunload'));
    await Promise.all(held);
    expect(encrypt).not.toHaveBeenCalled();
    expect(localStorage.getItem(VAULT)).toBeNull();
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
