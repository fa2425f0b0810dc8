import type { Skill } from './skillWorkflows';

export type { Skill, SkillStep, SkillStepKind, SkillWorkflow } from './skillWorkflows';

/** The four model categories, in their fixed order. */
export type ModelCategory = 'chat' | 'image' | 'video' | 'audio';

/** Keys of the settings dialog's ten panels, in side-bar order. */
export type SettingsPanelKey =
  | 'general'
  | 'keys'
  | 'storage'
  | 'network'
  | 'memory'
  | 'wechat'
  | 'library'
  | 'comfyui'
  | 'advanced'
  | 'update';

/** One configured model of a category. */
export interface ModelConfig {
  /** Unique key; the key vault files the configuration's key under it. */
  id: string;
  name: string;
  /** One-line description; the default configurations have one, new ones none. */
  desc?: string;
  /** true: base address and key come from `globalApi`; false: from `baseUrl` and `apiKey`. */
  useGlobal: boolean;
  baseUrl: string;
  /** Secret: held by the key vault, blank in storage. */
  apiKey: string;
  /** The model name the provider expects. */
  modelId: string;
  /** false takes it out of the picker and of a category's default choice. */
  enabled: boolean;
}

/** Configurations by category; a category whose list is absent counts as empty. */
export type ModelConfigs = { [K in ModelCategory]?: ModelConfig[] };

export interface GeneralSettings {
  language: 'zh-CN' | 'en-US';
  theme: 'dark' | 'light' | 'system';
  floatLayout: boolean;
  windowTransparency: boolean;
  removeWatermark: boolean;
  autoStart: boolean;
  systemTray: boolean;
  preventSleep: boolean;
}

export interface StorageSettings {
  /** Folder path; empty means the default place. */
  cacheDir: string;
  /** Gigabytes. */
  maxCacheSize: number;
  autoCleanCache: boolean;
}

export interface NetworkSettings {
  proxyEnabled: boolean;
  proxyHost: string;
  proxyPort: number;
  /** Seconds. */
  timeout: number;
}

export interface MemorySettings {
  enabled: boolean;
  maxItems: number;
  autoSave: boolean;
}

export interface WechatSettings {
  connected: boolean;
  appId: string;
  /** Secret: held by the key vault, blank in storage. */
  appSecret: string;
}

export interface LibrarySettings {
  defaultDir: string;
  autoImport: boolean;
}

export interface ComfyuiSettings {
  enabled: boolean;
  baseUrl: string;
  /** Secret: held by the key vault, blank in storage. */
  apiKey: string;
  autoStart: boolean;
  localPath: string;
}

export interface AdvancedSettings {
  logLevel: 'debug' | 'info' | 'warn' | 'error';
  hardwareAcceleration: boolean;
  experimentalFeatures: boolean;
}

export interface UpdateSettings {
  autoCheck: boolean;
  /** ISO 8601 time of the last check made from the update panel, or empty. */
  lastChecked: string;
}

/** The global endpoint that configurations with `useGlobal` share. */
export interface GlobalApiSettings {
  baseUrl: string;
  /** Secret: held by the key vault, blank in storage. */
  apiKey: string;
}

/**
 * The address each key in memory was entered for (trimmed, no trailing "/"):
 * the global key's, and each configuration's own key's by configuration id.
 * A key is sent only to the address it is bound to; a key without an entry
 * here is bound to the address it stands beside. Held in memory and, with the
 * keys, in the key vault; never written to the stored settings.
 */
export interface KeyAddresses {
  global?: string;
  models: Record<string, string>;
}

/**
 * The key of a configuration the settings no longer hold (its stored record
 * was lost or could not be restored): kept, with the configuration's name and
 * category as last seen, until the user removes it. Its address stands in
 * `KeyAddresses.models` under the configuration's id.
 */
export interface KeptModelKey {
  apiKey: string;
  name: string;
  /** One of the model categories, or empty when it is not known. */
  category: string;
}

/** The members of the settings store, in their order, without the actions. */
export interface SettingsData {
  settingsModalOpen: boolean;
  activeSettingsPanel: SettingsPanelKey;
  general: GeneralSettings;
  storage: StorageSettings;
  network: NetworkSettings;
  memory: MemorySettings;
  wechat: WechatSettings;
  library: LibrarySettings;
  comfyui: ComfyuiSettings;
  advanced: AdvancedSettings;
  update: UpdateSettings;
  globalApi: GlobalApiSettings;
  modelConfigs: ModelConfigs;
  skillCategories: readonly string[];
  skills: Skill[];
  keyAddresses: KeyAddresses;
  /** Kept keys by configuration id; held in memory and in the key vault, never in the stored settings. */
  keptModelKeys: Record<string, KeptModelKey>;
}

/** The part of the settings written to "qk-settings-storage", in its written order. */
export type PersistedSettings = Pick<
  SettingsData,
  | 'general'
  | 'storage'
  | 'network'
  | 'memory'
  | 'wechat'
  | 'library'
  | 'comfyui'
  | 'advanced'
  | 'update'
  | 'globalApi'
  | 'modelConfigs'
  | 'skills'
>;

export interface SettingsActions {
  setSettingsModalOpen(open: boolean): void;
  setActiveSettingsPanel(key: SettingsPanelKey): void;
  setGeneral(patch: Partial<GeneralSettings>): void;
  setStorage(patch: Partial<StorageSettings>): void;
  setNetwork(patch: Partial<NetworkSettings>): void;
  setMemory(patch: Partial<MemorySettings>): void;
  setWechat(patch: Partial<WechatSettings>): void;
  setLibrary(patch: Partial<LibrarySettings>): void;
  setComfyui(patch: Partial<ComfyuiSettings>): void;
  setAdvanced(patch: Partial<AdvancedSettings>): void;
  setUpdate(patch: Partial<UpdateSettings>): void;
  /**
   * `keyTypedWith`: the key now in memory was typed in the same sitting as
   * this change of the address, so it goes with the new address.
   */
  setGlobalApi(patch: Partial<GlobalApiSettings>, keyTypedWith?: boolean): void;
  addModelConfig(category: ModelCategory): void;
  updateModelConfig(category: ModelCategory, id: string, patch: Partial<ModelConfig>, keyTypedWith?: boolean): void;
  removeModelConfig(category: ModelCategory, id: string): void;
  /** The user's removal of a kept key: it leaves memory and, with the next write, the vault. */
  removeKeptModelKey(id: string): void;
  addSkill(skill: Partial<Skill>): void;
  updateSkill(id: string, patch: Partial<Skill>): void;
  removeSkill(id: string): void;
}

export type SettingsState = SettingsData & SettingsActions;
