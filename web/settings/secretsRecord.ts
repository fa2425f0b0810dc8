/**
 * The plain record the key vault keeps: the user's secrets, the address each
 * key was entered for and the name of each keyed configuration; how it is
 * taken from the settings, compared and read back checked.
 */
import { modelCategoryKeys } from './catalogue';
import { keyAddressOf } from './keyAddress';
import { isPlainObject } from './restore';
import type { KeptModelKey, KeyAddresses, SettingsState } from './types';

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

export type SecretsSource = Partial<
  Pick<SettingsState, 'globalApi' | 'modelConfigs' | 'comfyui' | 'wechat' | 'keyAddresses' | 'keptModelKeys'>
>;

export const text = (value: unknown): string => (typeof value === 'string' ? value : '');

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
export function ownText(record: Record<string, unknown> | undefined, key: string): string | undefined {
  if (!record || !Object.prototype.hasOwnProperty.call(record, key)) return undefined;
  const value = record[key];
  return typeof value === 'string' ? value : undefined;
}

export function isEmptySecrets(record?: Partial<SecretsRecord> | null): boolean {
  if (!record) return true;
  if (record.globalApiKey || record.comfyApiKey || record.wechatAppSecret) return false;
  return [...Object.values(record.modelApiKeys ?? {}), ...Object.values(record.keptModelKeys ?? {})].every((v) => !v);
}

export const emptySecrets = (): SecretsRecord => ({ globalApiKey: '', modelApiKeys: {}, comfyApiKey: '', wechatAppSecret: '' });

/** The same secrets, addresses and names, whatever the order of the configurations' entries. */
export function sameSecrets(a: SecretsRecord, b: SecretsRecord): boolean {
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
export function configIds(state: SecretsSource): Set<string> {
  const ids = new Set<string>();
  for (const list of Object.values(state.modelConfigs ?? {})) {
    if (Array.isArray(list)) for (const c of list) if (typeof c?.id === 'string') ids.add(c.id);
  }
  return ids;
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
export function normaliseRecord(value: unknown): SecretsRecord | null {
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
