/**
 * Checks the shape of stored settings before they are laid over the defaults.
 * Each top-level member present in storage replaces its default whole (a
 * shallow merge); a member, field or record of the wrong type falls back to
 * its default one by one, so damaged storage never crashes start-up. Members
 * this version does not know inside groups, configurations and skills (a
 * newer version's) are kept, so writing the settings back does not lose them.
 */
import { copyDefaultModelConfigs, modelCategoryKeys, NEW_MODEL_NAME, settingsGroupDefaults } from './catalogue';
import { defaultSkills, type Skill } from './skillWorkflows';
import type { ModelConfig, ModelConfigs, PersistedSettings } from './types';

type Plain = Record<string, unknown>;

export const isPlainObject = (value: unknown): value is Plain =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

const own = (obj: Plain, key: string) => Object.prototype.hasOwnProperty.call(obj, key);

/**
 * A stored group: its fields present in storage, each of the default's type or
 * else the default value. Fields absent from storage stay absent (the stored
 * group replaces the default group whole); fields this version does not know
 * (a newer version's) are kept as they are.
 */
function restoreGroup<T extends object>(stored: unknown, defaults: T): T {
  if (!isPlainObject(stored)) return defaults;
  const out: Plain = { ...stored };
  for (const [key, fallback] of Object.entries(defaults)) {
    if (own(stored, key) && typeof stored[key] !== typeof fallback) out[key] = fallback;
  }
  return out as T;
}

const configTemplate = (): Omit<ModelConfig, 'id' | 'desc'> => ({
  name: NEW_MODEL_NAME,
  useGlobal: true,
  baseUrl: '',
  apiKey: '',
  modelId: '',
  enabled: true,
});

/** A stored configuration: known fields checked, unknown ones kept after them. */
function restoreConfig(stored: unknown): ModelConfig | null {
  if (!isPlainObject(stored) || typeof stored.id !== 'string') return null;
  const out: Plain = { id: stored.id };
  for (const [key, fallback] of Object.entries(configTemplate())) {
    const value = stored[key];
    out[key] = typeof value === typeof fallback ? value : fallback;
  }
  if (typeof stored.desc === 'string') out.desc = stored.desc;
  // keep the field order of a fresh record: id, name, desc, …, then the fields of a newer version
  const { id, name, desc, ...rest } = out;
  const known = desc === undefined ? { id, name, ...rest } : { id, name, desc, ...rest };
  const unknown = Object.fromEntries(Object.entries(stored).filter(([key]) => !own(known, key) && key !== 'desc'));
  return { ...known, ...unknown } as unknown as ModelConfig;
}

function restoreModelConfigs(stored: unknown): ModelConfigs {
  if (!isPlainObject(stored)) return copyDefaultModelConfigs();
  const defaults = copyDefaultModelConfigs();
  // Categories of a newer version are kept as they are; their keys stay blank in storage.
  const out: Plain = { ...stored };
  for (const category of modelCategoryKeys) {
    if (!own(stored, category)) continue;
    const list = stored[category];
    out[category] = Array.isArray(list)
      ? list.map(restoreConfig).filter((c): c is ModelConfig => c !== null)
      : defaults[category];
  }
  return out as ModelConfigs;
}

function restoreSkill(stored: unknown): Skill | null {
  if (!isPlainObject(stored) || typeof stored.id !== 'string') return null;
  const text = (key: string) => (typeof stored[key] === 'string' ? (stored[key] as string) : '');
  const skill: Skill = {
    id: stored.id,
    name: text('name'),
    cmd: text('cmd'),
    desc: text('desc'),
    category: text('category'),
  };
  if (typeof stored.builtin === 'boolean') skill.builtin = stored.builtin;
  if (own(stored, 'enabled')) skill.enabled = typeof stored.enabled === 'boolean' ? stored.enabled : true;
  // fields of a newer version follow the known ones
  const known = new Set(['id', 'name', 'cmd', 'desc', 'category', 'builtin', 'enabled']);
  const unknown = Object.fromEntries(Object.entries(stored).filter(([key]) => !known.has(key)));
  return { ...skill, ...unknown };
}

function restoreSkills(stored: unknown): Skill[] {
  if (!Array.isArray(stored)) return defaultSkills();
  return stored.map(restoreSkill).filter((s): s is Skill => s !== null);
}

/**
 * The stored members, checked, ready to be laid over the defaults. Anything
 * that is not a plain object yields no members at all.
 */
export function restorePersistedSettings(stored: unknown): Partial<PersistedSettings> {
  if (!isPlainObject(stored)) return {};
  const out: Partial<Record<keyof PersistedSettings, unknown>> = {};
  for (const [key, makeDefault] of Object.entries(settingsGroupDefaults) as [keyof typeof settingsGroupDefaults, () => object][]) {
    if (own(stored, key)) out[key] = restoreGroup(stored[key], makeDefault());
  }
  if (own(stored, 'modelConfigs')) out.modelConfigs = restoreModelConfigs(stored.modelConfigs);
  if (own(stored, 'skills')) out.skills = restoreSkills(stored.skills);
  return out as Partial<PersistedSettings>;
}
