/**
 * The key vault: API keys and the WeChat secret, encrypted under a device key
 * that never leaves the browser profile's database. The settings hold the
 * keys in memory only; this is the one place where they survive a restart.
 *
 * Nothing here ever logs, throws or returns a secret in an error: every
 * operation turns failure into null or false.
 */
import { holdWindowClose } from '../bridge';
import { categoryLabels } from '../gateway/models';
import { ownEntry } from '../gateway/ownEntry';
import { useNoticeStore } from '../shell/noticeStore';
import { exposeForTests } from '../shell/testHooks';
import { keptKeyTexts, modelCategoryKeys } from './catalogue';
import { keyAddressOf } from './keyAddress';
import { stripLegacySecrets } from './legacySecrets';
import { isPlainObject } from './restore';
import { openSettings, settingsWereSetAside, useSettingsStore } from './settingsStore';
import type { KeptModelKey, KeyAddresses, ModelConfig, ModelConfigs, SettingsState } from './types';

/** Name of the database and of the local storage key of the ciphertext. */
export const VAULT_NAME = 'varnel-secrets-v1';
const KEY_STORE = 'keys';
const DEVICE_KEY = 'master';
const CIPHER_VERSION = 'v1';
/** Write-back delay after the last change of a secret. */
export const VAULT_WRITE_DELAY_MS = 400;

/** The plain content of the vault; member order as written in the encrypted JSON. */
export interface SecretsRecord {
  globalApiKey: string;
  /** Configuration id → its own key; configurations without a key are absent. */
  modelApiKeys: Record<string, string>;
  comfyApiKey: string;
  wechatAppSecret: string;
  /**
   * The address each key was entered for: the global key's, and by id each
   * key of `modelApiKeys` and `keptModelKeys`. Absent in records written
   * before keys were bound to addresses.
   */
  keyAddresses?: KeyAddresses;
  /**
   * Keys of configurations the settings no longer hold, whatever made them
   * disappear (a stored record lost, stored settings set aside): kept until
   * the user removes them, never dropped by a start-up. Absent when there
   * are none.
   */
  keptModelKeys?: Record<string, string>;
  /**
   * Name and category of the configuration of every key of `modelApiKeys`
   * and `keptModelKeys`, so that a kept key can be named to the user. Absent
   * when there are no such keys, and in records of older versions.
   */
  modelKeyLabels?: Record<string, ModelKeyLabel>;
}

export type ModelKeyLabel = Pick<KeptModelKey, 'name' | 'category'>;

type SecretsSource = Partial<
  Pick<SettingsState, 'globalApi' | 'modelConfigs' | 'comfyui' | 'wechat' | 'keyAddresses' | 'keptModelKeys'>
>;

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

/** The record of the secrets in a settings state, kept keys included. */
export function collectSecrets(state: SecretsSource): SecretsRecord {
  const entries: [string, string][] = [];
  const models: Record<string, string> = {};
  const labels: Record<string, ModelKeyLabel> = {};
  const bound = state.keyAddresses;
  const ids = configIds(state);
  for (const category of modelCategoryKeys) {
    const list = state.modelConfigs?.[category];
    if (!Array.isArray(list)) continue;
    for (const config of list) {
      const key = text(config?.apiKey);
      if (key !== '' && typeof config.id === 'string') {
        entries.push([config.id, key]);
        models[config.id] = ownText(bound?.models, config.id) ?? keyAddressOf(config.baseUrl);
        labels[config.id] = { name: text(config.name), category };
      }
    }
  }
  const kept: [string, string][] = [];
  for (const [id, entry] of Object.entries(state.keptModelKeys ?? {})) {
    if (ids.has(id) || text(entry?.apiKey) === '') continue;
    kept.push([id, entry.apiKey]);
    // without a known address a kept key is bound to none
    models[id] = ownText(bound?.models, id) ?? '';
    labels[id] = { name: text(entry.name), category: text(entry.category) };
  }
  const globalApiKey = text(state.globalApi?.apiKey);
  const keyAddresses: KeyAddresses = globalApiKey
    ? { global: bound?.global ?? keyAddressOf(state.globalApi?.baseUrl), models }
    : { models };
  const record: SecretsRecord = {
    globalApiKey,
    modelApiKeys: Object.fromEntries(entries),
    comfyApiKey: text(state.comfyui?.apiKey),
    wechatAppSecret: text(state.wechat?.appSecret),
    keyAddresses,
  };
  if (kept.length > 0) record.keptModelKeys = Object.fromEntries(kept);
  if (Object.keys(labels).length > 0) record.modelKeyLabels = labels;
  return record;
}

/** A text member of a plain record, read only when it is the record's own. */
function ownText(record: Record<string, unknown> | undefined, key: string): string | undefined {
  if (!record || !Object.prototype.hasOwnProperty.call(record, key)) return undefined;
  const value = record[key];
  return typeof value === 'string' ? value : undefined;
}

export function isEmptySecrets(record?: Partial<SecretsRecord> | null): boolean {
  if (!record) return true;
  if (record.globalApiKey || record.comfyApiKey || record.wechatAppSecret) return false;
  return [...Object.values(record.modelApiKeys ?? {}), ...Object.values(record.keptModelKeys ?? {})].every((v) => !v);
}

const emptySecrets = (): SecretsRecord => ({ globalApiKey: '', modelApiKeys: {}, comfyApiKey: '', wechatAppSecret: '' });

const sameSecrets = (a: SecretsRecord, b: SecretsRecord) => JSON.stringify(a) === JSON.stringify(b);

/** The same secrets and addresses, whatever the order of the configurations' entries. */
function sameContent(a: SecretsRecord, b: SecretsRecord): boolean {
  const byId = <T>(o: Record<string, T> | undefined) =>
    Object.entries(o ?? {}).sort(([x], [y]) => (x < y ? -1 : x > y ? 1 : 0));
  const sorted = (r: SecretsRecord) => ({
    globalApiKey: r.globalApiKey,
    modelApiKeys: byId(r.modelApiKeys),
    comfyApiKey: r.comfyApiKey,
    wechatAppSecret: r.wechatAppSecret,
    global: r.keyAddresses?.global ?? null,
    addresses: byId(r.keyAddresses?.models),
    kept: byId(r.keptModelKeys),
    labels: byId(r.modelKeyLabels),
  });
  return JSON.stringify(sorted(a)) === JSON.stringify(sorted(b));
}

/** Ids of every configuration the settings hold, keyed or not. */
function configIds(state: SecretsSource): Set<string> {
  const ids = new Set<string>();
  for (const list of Object.values(state.modelConfigs ?? {})) {
    if (Array.isArray(list)) for (const c of list) if (typeof c?.id === 'string') ids.add(c.id);
  }
  return ids;
}

// ---------------------------------------------------------------------------
// Device key

export function openVaultDb(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    if (typeof indexedDB === 'undefined' || !indexedDB) {
      reject(new Error('IndexedDB unavailable'));
      return;
    }
    const request = indexedDB.open(VAULT_NAME, 1);
    request.onupgradeneeded = () => {
      if (!request.result.objectStoreNames.contains(KEY_STORE)) request.result.createObjectStore(KEY_STORE);
    };
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error('IndexedDB open failed'));
    request.onblocked = () => reject(new Error('IndexedDB open blocked'));
  });
}

const isCryptoKey = (value: unknown): value is CryptoKey =>
  typeof CryptoKey !== 'undefined' ? value instanceof CryptoKey : isPlainObject(value);

/** The stored device key, or null when there is none or it cannot be read. */
export async function readDeviceKey(): Promise<CryptoKey | null> {
  let db: IDBDatabase | null = null;
  try {
    db = await openVaultDb();
    const store = db.transaction(KEY_STORE, 'readonly').objectStore(KEY_STORE);
    const value = await new Promise<unknown>((resolve, reject) => {
      const request = store.get(DEVICE_KEY);
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
    return isCryptoKey(value) ? value : null;
  } catch {
    return null;
  } finally {
    db?.close();
  }
}

/**
 * Generates a new device key (AES-GCM 256, not extractable) and stores it.
 * The check for an existing key and the write share one transaction, so a key
 * stored meanwhile (another window of the same profile) is kept and returned
 * instead of being replaced. A key that could not be stored is not returned.
 */
export async function createDeviceKey(): Promise<CryptoKey | null> {
  const subtle = globalThis.crypto?.subtle;
  if (!subtle) return null;
  let db: IDBDatabase | null = null;
  try {
    const fresh = await subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']);
    db = await openVaultDb();
    const tx = db.transaction(KEY_STORE, 'readwrite');
    const store = tx.objectStore(KEY_STORE);
    let chosen: CryptoKey = fresh;
    const request = store.get(DEVICE_KEY);
    request.onsuccess = () => {
      if (isCryptoKey(request.result)) chosen = request.result;
      else store.put(fresh, DEVICE_KEY);
    };
    await new Promise<void>((resolve, reject) => {
      tx.oncomplete = () => resolve();
      tx.onerror = () => reject(tx.error);
      tx.onabort = () => reject(tx.error ?? new Error('transaction aborted'));
    });
    return chosen;
  } catch {
    return null;
  } finally {
    db?.close();
  }
}

let deviceKeyInFlight: Promise<CryptoKey | null> | null = null;

/**
 * The device key, created when there is none. Callers that overlap share one
 * lookup, so two first saves never create two keys.
 */
export function getDeviceKey(): Promise<CryptoKey | null> {
  if (!deviceKeyInFlight) {
    deviceKeyInFlight = (async () => (await readDeviceKey()) ?? (await createDeviceKey()))().finally(() => {
      deviceKeyInFlight = null;
    });
  }
  return deviceKeyInFlight;
}

// ---------------------------------------------------------------------------
// Ciphertext

function toBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(binary);
}

function fromBase64(b64: string): Uint8Array<ArrayBuffer> {
  const binary = atob(b64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/** "v1." + Base64 IV + "." + Base64 ciphertext, or null on any failure. */
export async function encryptSecrets(plain: string): Promise<string | null> {
  try {
    const key = await getDeviceKey();
    if (!key) return null;
    const iv = crypto.getRandomValues(new Uint8Array(12));
    const sealed = await crypto.subtle.encrypt({ name: 'AES-GCM', iv }, key, new TextEncoder().encode(plain));
    return `${CIPHER_VERSION}.${toBase64(iv)}.${toBase64(new Uint8Array(sealed))}`;
  } catch {
    return null;
  }
}

/** The plain text of a ciphertext, or null. Never creates a device key. */
export async function decryptSecrets(cipher: string): Promise<string | null> {
  try {
    const [version, iv, body] = cipher.split('.');
    if (version !== CIPHER_VERSION || !iv || !body) return null;
    const key = await readDeviceKey();
    if (!key) return null;
    const opened = await crypto.subtle.decrypt({ name: 'AES-GCM', iv: fromBase64(iv) }, key, fromBase64(body));
    return new TextDecoder('utf-8', { fatal: true }).decode(opened);
  } catch {
    return null;
  }
}

// ---------------------------------------------------------------------------
// Save and load

/** Bumped by every save; a save that finds it moved on after an await gives up. */
let saveSeq = 0;

/**
 * Stores the record encrypted, or removes the ciphertext when the record is
 * empty. A save overtaken by a later one (or by a removal) writes nothing, so
 * the latest record is the one that stays.
 */
export async function saveSecrets(record: SecretsRecord): Promise<boolean> {
  if (typeof window === 'undefined') return false;
  const seq = ++saveSeq;
  if (isEmptySecrets(record)) {
    try {
      localStorage.removeItem(VAULT_NAME);
    } catch {
      return false;
    }
    return true;
  }
  const cipher = await encryptSecrets(JSON.stringify(record));
  if (seq !== saveSeq || cipher === null) return false;
  try {
    localStorage.setItem(VAULT_NAME, cipher);
    return true;
  } catch {
    return false;
  }
}

/** The text members of a stored map; anything else is left out. */
const textEntries = (value: unknown): Record<string, string> =>
  isPlainObject(value)
    ? Object.fromEntries(Object.entries(value).filter((entry): entry is [string, string] => typeof entry[1] === 'string'))
    : {};

/**
 * A decrypted record with every member checked: non-text secrets become "".
 * A record written before keys were bound to addresses has no `keyAddresses`.
 */
function normaliseRecord(value: unknown): SecretsRecord | null {
  if (!isPlainObject(value)) return null;
  const record: SecretsRecord = {
    globalApiKey: text(value.globalApiKey),
    modelApiKeys: textEntries(value.modelApiKeys),
    comfyApiKey: text(value.comfyApiKey),
    wechatAppSecret: text(value.wechatAppSecret),
  };
  if (isPlainObject(value.keyAddresses)) {
    const stored = value.keyAddresses;
    record.keyAddresses =
      typeof stored.global === 'string' ? { global: stored.global, models: textEntries(stored.models) } : { models: textEntries(stored.models) };
  }
  const kept = textEntries(value.keptModelKeys);
  if (Object.keys(kept).length > 0) record.keptModelKeys = kept;
  if (isPlainObject(value.modelKeyLabels)) {
    const labels = Object.entries(value.modelKeyLabels)
      .filter((entry): entry is [string, Record<string, unknown>] => isPlainObject(entry[1]))
      .map(([id, label]): [string, ModelKeyLabel] => [id, { name: text(label.name), category: text(label.category) }]);
    if (labels.length > 0) record.modelKeyLabels = Object.fromEntries(labels);
  }
  return record;
}

/**
 * The stored record, or null when nothing is stored or it cannot be read.
 * Stored text that cannot be read is left in place and reported once.
 */
export async function loadSecrets(): Promise<SecretsRecord | null> {
  if (typeof window === 'undefined') return null;
  let cipher: string | null;
  try {
    cipher = localStorage.getItem(VAULT_NAME);
  } catch {
    return null;
  }
  if (!cipher) return null;
  const plain = await decryptSecrets(cipher);
  let record: SecretsRecord | null = null;
  if (plain !== null) {
    try {
      record = normaliseRecord(JSON.parse(plain));
    } catch {
      record = null;
    }
  }
  if (!record) {
    console.error(
      `[vault] the stored keys could not be opened (device key missing or changed, or data damaged); ` +
        `they stay blank until a key is entered again`,
    );
  }
  return record;
}

// ---------------------------------------------------------------------------
// Start-up synchronisation and write-back

const ownOr = (own: unknown, stored: string | undefined) => (text(own) !== '' ? text(own) : (stored ?? ''));

/** The category an id of the form "<category>-<time>" names, or empty. */
const categoryOfId = (id: string): string => modelCategoryKeys.find((c) => id.startsWith(`${c}-`)) ?? '';

interface Filled {
  patch: Partial<SettingsState>;
  /** Ids of the keys kept at this start whose configurations the settings held at the last. */
  newlyKept: string[];
}

/**
 * The settings with the vault's keys filled in, keys already in memory (plain
 * keys of an older version) winning, and each filled key bound to the address
 * it was entered for. A key whose address is not on record (a plain key, a
 * record of an older version) is bound to the address the settings hold now,
 * but only when those settings were used whole: after a repair the address
 * beside it may be a default the user never chose, so it is bound to none and
 * has to be entered again before it is sent anywhere.
 *
 * A key whose configuration the settings no longer hold is kept, whatever
 * made the configuration disappear: only the user removes a key.
 */
function fillFromVault(vault: SecretsRecord, setAside: boolean): Filled {
  const s = useSettingsStore.getState();
  const unknownAddress = (current: unknown) => (setAside ? '' : keyAddressOf(current));
  const storedModelKey = (id: string) => ownText(vault.modelApiKeys, id) ?? ownText(vault.keptModelKeys, id);
  const bound: KeyAddresses = { ...s.keyAddresses, models: { ...s.keyAddresses?.models } };
  const modelConfigs: ModelConfigs = {};
  for (const [category, list] of Object.entries(s.modelConfigs) as [keyof ModelConfigs, ModelConfig[] | undefined][]) {
    modelConfigs[category] = Array.isArray(list)
      ? list.map((c) => {
          const apiKey = ownOr(c.apiKey, storedModelKey(c.id));
          if (apiKey !== '' && typeof c.id === 'string' && ownText(bound.models, c.id) === undefined) {
            const fromVault = text(c.apiKey) === '' ? ownText(vault.keyAddresses?.models, c.id) : undefined;
            bound.models[c.id] = fromVault ?? unknownAddress(c.baseUrl);
          }
          return { ...c, apiKey };
        })
      : list;
  }
  const globalKey = ownOr(s.globalApi?.apiKey, vault.globalApiKey);
  if (globalKey !== '' && bound.global === undefined) {
    const fromVault = text(s.globalApi?.apiKey) === '' ? vault.keyAddresses?.global : undefined;
    bound.global = fromVault ?? unknownAddress(s.globalApi?.baseUrl);
  }

  const ids = configIds(s);
  const keptModelKeys: Record<string, KeptModelKey> = { ...s.keptModelKeys };
  const newlyKept: string[] = [];
  const keep = (id: string, apiKey: string, wasShown: boolean) => {
    if (ids.has(id) || apiKey === '' || Object.prototype.hasOwnProperty.call(keptModelKeys, id)) return;
    const label = vault.modelKeyLabels ? ownEntry(vault.modelKeyLabels, id) : undefined;
    keptModelKeys[id] = { apiKey, name: label?.name ?? '', category: label?.category || categoryOfId(id) };
    bound.models[id] = ownText(vault.keyAddresses?.models, id) ?? '';
    if (wasShown) newlyKept.push(id);
  };
  for (const [id, key] of Object.entries(vault.modelApiKeys)) keep(id, key, true);
  for (const [id, key] of Object.entries(vault.keptModelKeys ?? {})) keep(id, key, false);

  return {
    patch: {
      modelConfigs,
      globalApi: { ...s.globalApi, apiKey: globalKey },
      comfyui: { ...s.comfyui, apiKey: ownOr(s.comfyui?.apiKey, vault.comfyApiKey) },
      wechat: { ...s.wechat, appSecret: ownOr(s.wechat?.appSecret, vault.wechatAppSecret) },
      keyAddresses: bound,
      keptModelKeys,
    },
    newlyKept,
  };
}

interface VaultRun {
  ready: Promise<void>;
  settle: () => void;
  started: boolean;
  /** True while the vault itself replaces the settings state. */
  applying: boolean;
  baseline: SecretsRecord | null;
  timer: ReturnType<typeof setTimeout> | null;
  /** The write-back under way, until it has ended. */
  writing: Promise<void> | null;
  unsubscribe: (() => void) | null;
}

function newRun(): VaultRun {
  let settle!: () => void;
  const ready = new Promise<void>((resolve) => (settle = resolve));
  return { ready, settle, started: false, applying: false, baseline: null, timer: null, writing: null, unsubscribe: null };
}

let run = newRun();

/** Replaces settings state on the vault's behalf, unseen by the write-back. */
function applyToSettings(patch: Partial<SettingsState>): void {
  run.applying = true;
  try {
    useSettingsStore.setState(patch);
  } finally {
    run.applying = false;
  }
}

/** How long the notice of configurations not restored stays: long enough to be read, and to reach for. */
const KEPT_KEYS_NOTICE_MS = 30_000;

/** Tells the user, once, which configurations were not restored and that their keys are kept. */
function tellKeptKeys(ids: string[]): void {
  const kept = useSettingsStore.getState().keptModelKeys;
  const names = ids.map((id) => {
    const entry = ownEntry(kept, id);
    const category = entry ? ownEntry<string>(categoryLabels, entry.category) : undefined;
    return keptKeyTexts.configName(entry?.name || id, category);
  });
  try {
    useNoticeStore.getState().push({
      tone: 'error',
      title: keptKeyTexts.noticeTitle(names),
      detail: keptKeyTexts.noticeDetail,
      ttl: KEPT_KEYS_NOTICE_MS,
      action: { label: keptKeyTexts.noticeAction, onClick: () => openSettings('keys') },
    });
  } catch {
    /* without the notice store the keys panel still lists them */
  }
}

async function synchronise(): Promise<void> {
  if (typeof window === 'undefined') return;
  const vault = await loadSecrets();
  let newlyKept: string[] = [];
  // plain keys of an older version are bound like the keys of a record without addresses
  if (vault || !isEmptySecrets(collectSecrets(useSettingsStore.getState()))) {
    const filled = fillFromVault(vault ?? emptySecrets(), settingsWereSetAside());
    newlyKept = filled.newlyKept;
    const kept = Object.keys(filled.patch.keptModelKeys ?? {});
    if (kept.length > 0) {
      console.warn(`[vault] keys of ${kept.length} configuration(s) the settings do not hold are kept: ${kept.join(', ')}`);
    }
    applyToSettings(filled.patch);
  }
  const second = collectSecrets(useSettingsStore.getState());
  if (!sameContent(second, vault ?? emptySecrets())) await saveSecrets(second);
  stripLegacySecrets();
  applyToSettings({});
  if (newlyKept.length > 0) tellKeptKeys(newlyKept);
}

/** Writes the settings' secrets now; never before the start-up synchronisation has filled the settings. */
function writeBack(current: VaultRun): Promise<void> {
  const writing: Promise<void> = current.ready
    .then(async () => {
      if (run !== current) return;
      await saveSecrets(collectSecrets(useSettingsStore.getState()));
    })
    .finally(() => {
      if (current.writing === writing) current.writing = null;
    });
  current.writing = writing;
  return writing;
}

/**
 * A change of a secret still waiting for its write is written at once;
 * settles when the vault holds the settings' secrets (or the write failed).
 * Run as the page is about to close.
 */
export function flushKeyVault(): Promise<void> {
  const current = run;
  if (current.timer) {
    clearTimeout(current.timer);
    current.timer = null;
    return writeBack(current);
  }
  return current.writing ?? Promise.resolve();
}

function installWriteBack(current: VaultRun): void {
  const schedule = () => {
    if (current.timer) clearTimeout(current.timer);
    current.timer = setTimeout(() => {
      current.timer = null;
      void writeBack(current);
    }, VAULT_WRITE_DELAY_MS);
  };
  current.baseline = collectSecrets(useSettingsStore.getState());
  current.unsubscribe = useSettingsStore.subscribe((state) => {
    const record = collectSecrets(state);
    if (current.applying) {
      // the vault's own fill: it is what the vault already holds, unless a
      // change of the user is still waiting to be written
      if (!current.timer) current.baseline = record;
      return;
    }
    if (current.baseline && sameSecrets(record, current.baseline)) return;
    current.baseline = record;
    schedule();
  });
}

/**
 * Starts the start-up synchronisation in the background and subscribes the
 * write-back. Called once per start, right after the settings store exists.
 */
export function startKeyVault(): Promise<void> {
  if (run.started) return run.ready;
  const current = run;
  current.started = true;
  exposeForTests('keyVaultReady', keyVaultReady);
  const sync = synchronise().catch(() => {
    /* every step already turns failure into "no vault" */
  });
  installWriteBack(current);
  if (typeof window !== 'undefined') {
    // a key typed just before the window closes is written before it goes
    window.addEventListener('beforeunload', () => {
      if (run === current) holdWindowClose(flushKeyVault());
    });
  }
  void sync.then(() => {
    if (run !== current) return;
    current.baseline = collectSecrets(useSettingsStore.getState());
    current.settle();
  });
  return current.ready;
}

/**
 * Settles when this start's synchronisation has ended: from then on the
 * settings hold the stored keys. Waiting callers may ask before it starts.
 */
export function keyVaultReady(): Promise<void> {
  return run.ready;
}

/** Test hook: forgets this start's synchronisation and write-back. */
export function resetKeyVault(): void {
  if (run.timer) clearTimeout(run.timer);
  run.unsubscribe?.();
  run.settle();
  run = newRun();
  saveSeq = 0;
  deviceKeyInFlight = null;
}
