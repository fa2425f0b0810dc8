/**
 * Checks the shape of stored settings before they are laid over the defaults.
 * Each top-level member present in storage replaces its default whole (a
 * shallow merge); a member, field or record of the wrong type falls back to
 * its default one by one, so damaged storage never crashes start-up. What can
 * be mended is mended (an id written as a number becomes text); whatever had
 * to be replaced or dropped is reported, so the stored text is copied aside
 * before the store writes over it. Members this version does not know inside
 * groups, configurations and skills (a newer version's) are kept, so writing
 * the settings back does not lose them.
 */
import { copyDefaultModelConfigs, modelCategoryKeys, NEW_MODEL_NAME, settingsGroupDefaults } from './catalogue';
import { defaultSkills, type Skill } from './skillWorkflows';
import type { Restored } from '../core/persistedStore';
import type { ModelConfig, ModelConfigs, PersistedSettings } from './types';

type Plain = Record<string, unknown>;

export const isPlainObject = (value: unknown): value is Plain =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

const own = (obj: Plain, key: string) => Object.prototype.hasOwnProperty.call(obj, key);

/** Collects what a restore had to change; one list per restore. */
class Repairs {
  readonly notes: string[] = [];
  note(what: string): void {
    this.notes.push(what);
  }
}

/**
 * A stored id: text as it is, a finite number written as text; anything else
 * gives null (the record cannot be told apart from others and must go).
 */
function storedId(value: unknown): string | null {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return null;
}

/**
 * A stored group: its fields present in storage, each of the default's type or
 * else the default value. Fields absent from storage stay absent (the stored
 * group replaces the default group whole); fields this version does not know
 * (a newer version's) are kept as they are.
 */
function restoreGroup<T extends object>(stored: unknown, defaults: T, name: string, repairs: Repairs): T {
  if (!isPlainObject(stored)) {
    repairs.note(`${name} is no object`);
    return defaults;
  }
  const out: Plain = { ...stored };
  for (const [key, fallback] of Object.entries(defaults)) {
    if (own(stored, key) && typeof stored[key] !== typeof fallback) {
      repairs.note(`${name}.${key} has the wrong type`);
      out[key] = fallback;
    }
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
function restoreConfig(stored: unknown, where: string, repairs: Repairs): ModelConfig | null {
  const id = isPlainObject(stored) ? storedId(stored.id) : null;
  if (!isPlainObject(stored) || id === null) {
    repairs.note(`${where} has no usable id and is dropped`);
    return null;
  }
  if (typeof stored.id !== 'string') repairs.note(`${where} has a number for an id`);
  const out: Plain = { id };
  for (const [key, fallback] of Object.entries(configTemplate())) {
    const value = stored[key];
    if (typeof value === typeof fallback) out[key] = value;
    else {
      // an absent field simply takes its default; a field of another type is a repair
      if (own(stored, key)) repairs.note(`${where}.${key} has the wrong type`);
      out[key] = fallback;
    }
  }
  if (typeof stored.desc === 'string') out.desc = stored.desc;
  else if (own(stored, 'desc')) repairs.note(`${where}.desc has the wrong type`);
  // keep the field order of a fresh record: id, name, desc, …, then the fields of a newer version
  const { id: _id, name, desc, ...rest } = out;
  const known = desc === undefined ? { id, name, ...rest } : { id, name, desc, ...rest };
  const unknown = Object.fromEntries(Object.entries(stored).filter(([key]) => !own(known, key) && key !== 'desc'));
  return { ...known, ...unknown } as unknown as ModelConfig;
}

function restoreModelConfigs(stored: unknown, repairs: Repairs): ModelConfigs {
  if (!isPlainObject(stored)) {
    repairs.note('modelConfigs is no object');
    return copyDefaultModelConfigs();
  }
  const defaults = copyDefaultModelConfigs();
  // Categories of a newer version are kept as they are; their keys stay blank in storage.
  const out: Plain = { ...stored };
  for (const category of modelCategoryKeys) {
    if (!own(stored, category)) continue;
    const list = stored[category];
    if (Array.isArray(list)) {
      out[category] = list
        .map((c, i) => restoreConfig(c, `modelConfigs.${category}[${i}]`, repairs))
        .filter((c): c is ModelConfig => c !== null);
    } else {
      repairs.note(`modelConfigs.${category} is no list`);
      out[category] = defaults[category];
    }
  }
  return out as ModelConfigs;
}

function restoreSkill(stored: unknown, where: string, repairs: Repairs): Skill | null {
  const id = isPlainObject(stored) ? storedId(stored.id) : null;
  if (!isPlainObject(stored) || id === null) {
    repairs.note(`${where} has no usable id and is dropped`);
    return null;
  }
  if (typeof stored.id !== 'string') repairs.note(`${where} has a number for an id`);
  const text = (key: string) => {
    if (typeof stored[key] === 'string') return stored[key] as string;
    if (own(stored, key)) repairs.note(`${where}.${key} has the wrong type`);
    return '';
  };
  const skill: Skill = { id, name: text('name'), cmd: text('cmd'), desc: text('desc'), category: text('category') };
  if (typeof stored.builtin === 'boolean') skill.builtin = stored.builtin;
  else if (own(stored, 'builtin')) repairs.note(`${where}.builtin has the wrong type`);
  if (own(stored, 'enabled')) {
    if (typeof stored.enabled === 'boolean') skill.enabled = stored.enabled;
    else {
      repairs.note(`${where}.enabled has the wrong type`);
      skill.enabled = true;
    }
  }
  // fields of a newer version follow the known ones
  const known = new Set(['id', 'name', 'cmd', 'desc', 'category', 'builtin', 'enabled']);
  const unknown = Object.fromEntries(Object.entries(stored).filter(([key]) => !known.has(key)));
  return { ...skill, ...unknown };
}

function restoreSkills(stored: unknown, repairs: Repairs): Skill[] {
  if (!Array.isArray(stored)) {
    repairs.note('skills is no list');
    return defaultSkills();
  }
  return stored.map((s, i) => restoreSkill(s, `skills[${i}]`, repairs)).filter((s): s is Skill => s !== null);
}

/** What a restore of the stored settings gives: the usable members and what had to change. */
export interface RestoredSettings extends Restored<PersistedSettings> {
  /** One line per repair, for the log; empty when the text was used whole. */
  repairs: string[];
}

/**
 * The stored members, checked, ready to be laid over the defaults. Anything
 * that is not a plain object yields no members at all.
 */
export function restorePersistedSettings(stored: unknown): RestoredSettings {
  const repairs = new Repairs();
  if (!isPlainObject(stored)) return { state: {}, complete: false, repairs: ['the stored state is no object'] };
  const out: Partial<Record<keyof PersistedSettings, unknown>> = {};
  for (const [key, makeDefault] of Object.entries(settingsGroupDefaults) as [keyof typeof settingsGroupDefaults, () => object][]) {
    if (own(stored, key)) out[key] = restoreGroup(stored[key], makeDefault(), key, repairs);
  }
  if (own(stored, 'modelConfigs')) out.modelConfigs = restoreModelConfigs(stored.modelConfigs, repairs);
  if (own(stored, 'skills')) out.skills = restoreSkills(stored.skills, repairs);
  return { state: out as Partial<PersistedSettings>, complete: repairs.notes.length === 0, repairs: repairs.notes };
}
