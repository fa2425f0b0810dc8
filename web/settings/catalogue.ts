import type {
  AdvancedSettings,
  ComfyuiSettings,
  GeneralSettings,
  GlobalApiSettings,
  LibrarySettings,
  MemorySettings,
  ModelCategory,
  ModelConfig,
  ModelConfigs,
  NetworkSettings,
  SettingsPanelKey,
  StorageSettings,
  UpdateSettings,
  WechatSettings,
} from './types';

/** Local storage key of the settings. */
export const SETTINGS_STORAGE_KEY = 'qk-settings-storage';

/** The model categories in their fixed order (settings, chips, searches across categories). */
export const modelCategoryKeys: readonly ModelCategory[] = Object.freeze(['chat', 'image', 'video', 'audio']);

/** The settings dialog's panel keys in side-bar order. */
export const settingsPanelKeys: readonly SettingsPanelKey[] = Object.freeze([
  'general',
  'keys',
  'storage',
  'network',
  'memory',
  'wechat',
  'library',
  'comfyui',
  'advanced',
  'update',
]);

/** Preset global base address: a public OpenAI-compatible endpoint. */
export const DEFAULT_GLOBAL_BASE_URL = 'https://api.openai.com/v1';

/** Preset ComfyUI address: the local server on its usual port. */
export const DEFAULT_COMFYUI_BASE_URL = 'http://127.0.0.1:8188';

/** Filters of the picker ("全部", "我的") followed by the eight assignable categories. */
export const skillCategories: readonly string[] = Object.freeze([
  '全部',
  '我的',
  '精选',
  '短剧漫剧',
  '专业影视',
  '动画',
  '商业广告',
  '电商',
  '教育',
  '创意实验',
]);

/** The eight categories a skill can be filed under. */
export const assignableSkillCategories: readonly string[] = Object.freeze(skillCategories.slice(2));

/** Name of a configuration made by `addModelConfig`. */
export const NEW_MODEL_NAME = '新模型';

export const defaultGeneral = (): GeneralSettings => ({
  language: 'zh-CN',
  theme: 'dark',
  floatLayout: false,
  windowTransparency: false,
  removeWatermark: false,
  autoStart: false,
  systemTray: true,
  preventSleep: false,
});

export const defaultStorage = (): StorageSettings => ({ cacheDir: '', maxCacheSize: 10, autoCleanCache: true });

export const defaultNetwork = (): NetworkSettings => ({
  proxyEnabled: false,
  proxyHost: '',
  proxyPort: 7890,
  timeout: 60,
});

export const defaultMemory = (): MemorySettings => ({ enabled: true, maxItems: 1000, autoSave: true });

export const defaultWechat = (): WechatSettings => ({ connected: false, appId: '', appSecret: '' });

export const defaultLibrary = (): LibrarySettings => ({ defaultDir: '', autoImport: false });

export const defaultComfyui = (): ComfyuiSettings => ({
  enabled: false,
  baseUrl: DEFAULT_COMFYUI_BASE_URL,
  apiKey: '',
  autoStart: false,
  localPath: '',
});

export const defaultAdvanced = (): AdvancedSettings => ({
  logLevel: 'info',
  hardwareAcceleration: true,
  experimentalFeatures: false,
});

export const defaultUpdate = (): UpdateSettings => ({ autoCheck: true, lastChecked: '' });

export const defaultGlobalApi = (): GlobalApiSettings => ({ baseUrl: DEFAULT_GLOBAL_BASE_URL, apiKey: '' });

/** Each settings group with the function that makes its defaults, in stored order. */
export const settingsGroupDefaults = {
  general: defaultGeneral,
  storage: defaultStorage,
  network: defaultNetwork,
  memory: defaultMemory,
  wechat: defaultWechat,
  library: defaultLibrary,
  comfyui: defaultComfyui,
  advanced: defaultAdvanced,
  update: defaultUpdate,
  globalApi: defaultGlobalApi,
} as const;

export type SettingsGroups = { [K in keyof typeof settingsGroupDefaults]: ReturnType<(typeof settingsGroupDefaults)[K]> };

/** Fresh defaults of every settings group, in stored order. */
export function defaultSettingsGroups(): SettingsGroups {
  return Object.fromEntries(
    Object.entries(settingsGroupDefaults).map(([key, make]) => [key, make()]),
  ) as SettingsGroups;
}

const preset = (id: string, name: string, desc: string, modelId: string, enabled: boolean): ModelConfig => ({
  id,
  name,
  desc,
  useGlobal: true,
  baseUrl: '',
  apiKey: '',
  modelId,
  enabled,
});

const deepFreeze = <T>(value: T): T => {
  if (value && typeof value === 'object') {
    Object.values(value).forEach(deepFreeze);
    Object.freeze(value);
  }
  return value;
};

/** The preset configurations of a first start (frozen; the store works on copies). */
export const defaultModelConfigs: Readonly<Required<ModelConfigs>> = deepFreeze({
  chat: [
    preset('chat-default', 'DeepSeek V3', '擅长推理与代码生成', 'deepseek-chat', true),
    preset('chat-gpt4o', 'GPT-4o', 'OpenAI 旗舰多模态模型', 'gpt-4o', true),
    preset('chat-claude4', 'Claude 4', '超长上下文窗口模型', 'claude-4', false),
  ],
  image: [
    preset('image-default', 'FLUX.1 Pro', '新一代图片生成模型', 'flux.1-pro', true),
    preset('image-sdxl', 'SD XL', '高质量图片生成模型', 'sdxl', false),
  ],
  video: [
    preset('video-default', 'MiniMax Hailuo', '最新一代视频生成模型', 'hailuo', true),
    preset('video-sd2', 'SD 2.0 满血版', '支持最高 4K 分辨率', 'sd-video-2.0', false),
  ],
  audio: [preset('audio-default', 'Fish Audio', '高质量文本转语音', 'fish-speech-1.5', true)],
});

/** A fresh, mutable copy of the preset configurations. */
export function copyDefaultModelConfigs(): Required<ModelConfigs> {
  return {
    chat: defaultModelConfigs.chat.map((c) => ({ ...c })),
    image: defaultModelConfigs.image.map((c) => ({ ...c })),
    video: defaultModelConfigs.video.map((c) => ({ ...c })),
    audio: defaultModelConfigs.audio.map((c) => ({ ...c })),
  };
}

/** What the user is told of keys whose configurations the settings no longer hold. */
export const keptKeyTexts = {
  /** A configuration as the notice and the keys panel name it. */
  configName: (name: string, categoryLabel?: string) => (categoryLabel ? `「${name}」（${categoryLabel}）` : `「${name}」`),
  noticeTitle: (names: string[]) =>
    `以下模型配置未能恢复：${names.slice(0, 5).join('、')}${names.length > 5 ? ` 等 ${names.length} 项` : ''}`,
  // one line of a notice: the action beside it opens the keys panel that lists them
  noticeDetail: '它们的密钥仍加密保存在本机，不会发送',
  noticeAction: '查看密钥',
} as const;
