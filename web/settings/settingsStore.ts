import { create } from 'zustand';
import { lateStore } from '../core/lateStore';
import { persisted, storedTextWasUnreadable } from '../core/persistedStore';
import { exposeForTests } from '../core/testHooks';
import {
  copyDefaultModelConfigs,
  defaultSettingsGroups,
  modelCategoryKeys,
  NEW_MODEL_NAME,
  SETTINGS_STORAGE_KEY,
  skillCategories,
} from './catalogue';
import { keyAddressOf } from './keyAddress';
import { restorePersistedSettings } from './restore';
import { defaultSkills, type Skill } from './skillWorkflows';
import type {
  ModelConfig,
  ModelConfigs,
  PersistedSettings,
  SettingsData,
  SettingsPanelKey,
  SettingsState,
} from './types';

export type * from './types';

/** The state as first created, before anything is restored. */
export function defaultSettingsData(): SettingsData {
  return {
    settingsModalOpen: false,
    activeSettingsPanel: 'general',
    ...defaultSettingsGroups(),
    modelConfigs: copyDefaultModelConfigs(),
    skillCategories,
    skills: defaultSkills(),
    keyAddresses: { models: {} },
    keptModelKeys: {},
  };
}

export { keyAddressOf, sameKeyAddress } from './keyAddress';

/** Whether the stored settings had to be repaired when they were restored at this start. */
let repairedAtStart = false;

/** Checks the stored state, logs what had to be mended and remembers that it was. */
function restoreStored(stored: unknown) {
  const restored = restorePersistedSettings(stored);
  repairedAtStart = !restored.complete;
  if (!restored.complete) console.warn(`[settings] stored settings repaired: ${restored.repairs.join('; ')}`);
  return restored;
}

/**
 * What "qk-settings-storage" holds: the persisted members in their order,
 * every secret written as "". Works on copies; the state keeps its keys.
 */
export function settingsForStorage(s: PersistedSettings): PersistedSettings {
  const modelConfigs: ModelConfigs = {};
  for (const [category, list] of Object.entries(s.modelConfigs ?? {}) as [keyof ModelConfigs, unknown][]) {
    modelConfigs[category] = Array.isArray(list)
      ? (list as ModelConfig[]).map((c) => ({ ...c, apiKey: '' }))
      : (list as ModelConfig[]);
  }
  return {
    general: s.general,
    storage: s.storage,
    network: s.network,
    memory: s.memory,
    wechat: { ...s.wechat, appSecret: '' },
    library: s.library,
    comfyui: { ...s.comfyui, apiKey: '' },
    advanced: s.advanced,
    update: s.update,
    globalApi: { ...s.globalApi, apiKey: '' },
    modelConfigs,
    skills: s.skills,
  };
}

/** `prefix` + the current time in ms, moved on to the next free millisecond when taken. */
function freshTimeId(prefix: string, taken: (id: string) => boolean): string {
  let t = Date.now();
  while (taken(`${prefix}${t}`)) t += 1;
  return `${prefix}${t}`;
}

const allConfigIds = (configs: ModelConfigs): Set<string> =>
  new Set(modelCategoryKeys.flatMap((c) => (configs[c] ?? []).map((m) => m.id)));

const settings = lateStore<SettingsState>('useSettingsStore', () =>
  create<SettingsState>()(
    persisted<SettingsState, PersistedSettings>(
      (set) => ({
        ...defaultSettingsData(),

        setSettingsModalOpen: (open) => set({ settingsModalOpen: open }),
        setActiveSettingsPanel: (key) => set({ activeSettingsPanel: key }),
        setGeneral: (patch) => set((s) => ({ general: { ...s.general, ...patch } })),
        setStorage: (patch) => set((s) => ({ storage: { ...s.storage, ...patch } })),
        setNetwork: (patch) => set((s) => ({ network: { ...s.network, ...patch } })),
        setMemory: (patch) => set((s) => ({ memory: { ...s.memory, ...patch } })),
        setWechat: (patch) => set((s) => ({ wechat: { ...s.wechat, ...patch } })),
        setLibrary: (patch) => set((s) => ({ library: { ...s.library, ...patch } })),
        setComfyui: (patch) => set((s) => ({ comfyui: { ...s.comfyui, ...patch } })),
        setAdvanced: (patch) => set((s) => ({ advanced: { ...s.advanced, ...patch } })),
        setUpdate: (patch) => set((s) => ({ update: { ...s.update, ...patch } })),
        // A key typed in is bound to the address it stands beside at that
        // moment, and follows that address while both are typed in one sitting.
        setGlobalApi: (patch, keyTypedWith = false) =>
          set((s) => {
            const globalApi = { ...s.globalApi, ...patch };
            if (!('apiKey' in patch) && !(keyTypedWith && 'baseUrl' in patch)) return { globalApi };
            return { globalApi, keyAddresses: { ...s.keyAddresses, global: keyAddressOf(globalApi.baseUrl) } };
          }),

        addModelConfig: (category) =>
          set((s) => {
            // a kept key's id stays its own: a new configuration never takes it over
            const taken = new Set([...allConfigIds(s.modelConfigs), ...Object.keys(s.keptModelKeys)]);
            const config: ModelConfig = {
              id: freshTimeId(`${category}-`, (id) => taken.has(id)),
              name: NEW_MODEL_NAME,
              useGlobal: true,
              baseUrl: s.globalApi.baseUrl,
              apiKey: s.globalApi.apiKey,
              modelId: '',
              enabled: true,
            };
            // the copy of the global key keeps the address the global key was entered for
            const bound = s.keyAddresses.global ?? keyAddressOf(s.globalApi.baseUrl);
            return {
              modelConfigs: { ...s.modelConfigs, [category]: [...(s.modelConfigs[category] ?? []), config] },
              keyAddresses: { ...s.keyAddresses, models: { ...s.keyAddresses.models, [config.id]: bound } },
            };
          }),
        updateModelConfig: (category, id, patch, keyTypedWith = false) =>
          set((s) => {
            const list = (s.modelConfigs[category] ?? []).map((c) => (c.id === id ? { ...c, ...patch } : c));
            const modelConfigs = { ...s.modelConfigs, [category]: list };
            const changed = list.find((c) => c.id === id);
            if (!changed || (!('apiKey' in patch) && !(keyTypedWith && 'baseUrl' in patch))) return { modelConfigs };
            const models = { ...s.keyAddresses.models, [id]: keyAddressOf(changed.baseUrl) };
            return { modelConfigs, keyAddresses: { ...s.keyAddresses, models } };
          }),
        removeModelConfig: (category, id) =>
          set((s) => {
            const { [id]: _gone, ...models } = s.keyAddresses.models;
            return {
              modelConfigs: {
                ...s.modelConfigs,
                [category]: (s.modelConfigs[category] ?? []).filter((c) => c.id !== id),
              },
              keyAddresses: { ...s.keyAddresses, models },
            };
          }),
        removeKeptModelKey: (id) =>
          set((s) => {
            if (!Object.prototype.hasOwnProperty.call(s.keptModelKeys, id)) return {};
            const { [id]: _key, ...keptModelKeys } = s.keptModelKeys;
            const { [id]: _address, ...models } = s.keyAddresses.models;
            return { keptModelKeys, keyAddresses: { ...s.keyAddresses, models } };
          }),

        addSkill: (skill) =>
          set((s) => {
            const taken = new Set(s.skills.map((k) => k.id));
            const added = { ...skill, id: freshTimeId('skill-', (id) => taken.has(id)) } as Skill;
            return { skills: [...s.skills, added] };
          }),
        updateSkill: (id, patch) =>
          set((s) => ({ skills: s.skills.map((k) => (k.id === id ? { ...k, ...patch } : k)) })),
        removeSkill: (id) => set((s) => ({ skills: s.skills.filter((k) => k.id !== id) })),
      }),
      {
        name: SETTINGS_STORAGE_KEY,
        partialize: settingsForStorage,
        restore: restoreStored,
        // the key vault's start-up synchronisation writes the settings back once it holds their keys
        writeRepair: false,
      },
    ),
  ),
);

export const useSettingsStore = settings.use;

/** Creates the settings store and restores "qk-settings-storage" synchronously. */
export function initSettingsStore(): typeof useSettingsStore {
  repairedAtStart = false;
  settings.init();
  exposeForTests('settings', useSettingsStore);
  return useSettingsStore;
}

/**
 * Whether the stored settings could not be read at this start (damaged text,
 * a version this program does not know): the store started from defaults and
 * the text was set aside.
 */
export function settingsWereUnreadable(): boolean {
  return storedTextWasUnreadable(SETTINGS_STORAGE_KEY);
}

/**
 * Whether the stored settings could not be used whole at this start (could
 * not be read at all, or had records repaired or dropped): their text was
 * copied aside, and what the settings show now may lack configurations or
 * addresses the keys in the vault belong to.
 */
export function settingsWereSetAside(): boolean {
  return repairedAtStart || settingsWereUnreadable();
}

/** Opens the settings dialog at one panel: the panel first, then the dialog. */
export function openSettings(panel: SettingsPanelKey): void {
  const s = useSettingsStore.getState();
  s.setActiveSettingsPanel(panel);
  s.setSettingsModalOpen(true);
}

export {
  DEFAULT_GLOBAL_BASE_URL,
  defaultModelConfigs,
  modelCategoryKeys,
  settingsPanelKeys,
  skillCategories,
} from './catalogue';
export { builtinSkillWorkflows, findSkillWorkflow } from './skillWorkflows';
