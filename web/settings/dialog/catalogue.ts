/** Fixed texts and lists of the settings dialog and its panels. */
import { DEFAULT_COMFYUI_BASE_URL, DEFAULT_GLOBAL_BASE_URL } from '../catalogue';
import type { AdvancedSettings, GeneralSettings, ModelCategory, SettingsPanelKey } from '../types';

/** Pictures the dialog draws; `icons.ts` maps each to its glyph. */
export type SettingsIcon =
  | 'gear'
  | 'key'
  | 'disk'
  | 'network'
  | 'brain'
  | 'bubble'
  | 'books'
  | 'chip'
  | 'sliders'
  | 'refresh'
  | 'robot'
  | 'picture'
  | 'film'
  | 'music';

export interface SettingsPanelEntry {
  key: SettingsPanelKey;
  label: string;
  icon: SettingsIcon;
}

/** The ten panels in side-bar order. */
export const settingsPanels: readonly SettingsPanelEntry[] = [
  { key: 'general', label: '通用', icon: 'gear' },
  { key: 'keys', label: '设置密钥', icon: 'key' },
  { key: 'storage', label: '存储', icon: 'disk' },
  { key: 'network', label: '网络', icon: 'network' },
  { key: 'memory', label: '记忆', icon: 'brain' },
  { key: 'wechat', label: '接入微信', icon: 'bubble' },
  { key: 'library', label: '资产中心', icon: 'books' },
  { key: 'comfyui', label: 'ComfyUI', icon: 'chip' },
  { key: 'advanced', label: '高级', icon: 'sliders' },
  { key: 'update', label: '软件更新', icon: 'refresh' },
];

export interface ModelCategoryEntry {
  key: ModelCategory;
  label: string;
  icon: SettingsIcon;
  desc: string;
}

/** The four model categories in order, with the tooltip and tip line of each. */
export const modelCategories: readonly ModelCategoryEntry[] = [
  { key: 'chat', label: '对话', icon: 'robot', desc: '聊天 / 写作 / 代码 / 推理等对话式大模型' },
  { key: 'image', label: '图片', icon: 'picture', desc: '图像生成 / 编辑 / 理解等图像大模型' },
  { key: 'video', label: '视频', icon: 'film', desc: '视频生成 / 剪辑 / 理解等视频大模型' },
  { key: 'audio', label: '音频', icon: 'music', desc: '语音识别 / 合成 / 音乐生成等音频大模型' },
];

export const dialogTexts = {
  titleSuffix: ' 设置',
  saved: '设置已自动保存到本地',
  close: '关闭 (Esc)',
  dialogLabel: '设置',
  folderButton: '选择文件夹',
} as const;

export const kitTexts = {
  showKey: '显示密钥',
  hideKey: '隐藏密钥',
} as const;

export const testTexts = {
  needModelId: '请先填写模型 ID',
  thrown: (message: string) => `请求出错：${message}`,
  testing: '测试中',
  test: '测试连接',
  connected: '已连接',
  succeeded: '测试成功',
  /** Model asked for by the global card's test when the first chat model has none. */
  fallbackModel: 'gpt-4o-mini',
} as const;

export const generalTexts = {
  title: '通用',
  desc: '调整应用的基础外观与运行行为',
  language: { label: '语言', desc: '选择应用的显示语言' },
  languages: [
    { label: '中文', value: 'zh-CN' },
    { label: 'English', value: 'en-US' },
  ] satisfies { label: string; value: GeneralSettings['language'] }[],
  theme: { label: '主题', desc: '选择浅色、深色或跟随系统主题' },
  themes: [
    { label: '深色', value: 'dark', icon: 'moon' },
    { label: '浅色', value: 'light', icon: 'sun' },
    { label: '跟随系统', value: 'system', icon: 'monitor' },
  ] satisfies { label: string; value: GeneralSettings['theme']; icon: 'moon' | 'sun' | 'monitor' }[],
  floatLayout: { label: '浮岛布局', desc: '使用带有玻璃边框的浮动卡片布局' },
  minimap: { label: '显示缩略地图', desc: '在画布左下角显示缩略导航图' },
  windowTransparency: { label: '窗口透明效果', desc: '启用系统级窗口透明效果，重启应用后生效。' },
  removeWatermark: {
    label: '去除水印',
    desc: (on: boolean) => `当前：${on ? '无水印' : '有水印'}。仅对未来生成生效，已生成的资产保留原状。`,
  },
  system: '系统',
  autoStart: { label: '开机自启动', desc: '登录时自动启动应用' },
  systemTray: { label: '系统托盘', desc: '在系统托盘显示应用图标' },
  preventSleep: { label: '防止系统休眠', desc: '应用运行时阻止系统进入睡眠状态' },
} as const;

export const keysTexts = {
  title: '设置密钥',
  desc: '先在下方配置全局 API，再按需为特定模型配置单独密钥',
  tabs: [
    { key: 'models', label: '模型' },
    { key: 'skills', label: 'Skill' },
  ] as const,
  addModel: (label: string) => ` 新建 ${label} 模型（默认带入全局 URL / KEY）`,
  skillTip: 'Skill 是一个命令 + 一组提示词/节点模板，在输入框里输入命令即可触发',
  addSkill: ' 新建 Skill',
} as const;

export const globalCardTexts = {
  title: '全局 API 接入',
  desc: '设置一次，新建其他模型时会作为默认值带入（可单独覆盖）',
  baseLabel: '全局 Base URL',
  basePlaceholder: `${DEFAULT_GLOBAL_BASE_URL}  或兼容 OpenAI 协议的地址`,
  baseHint: '兼容 OpenAI Chat / Images / Audio / Embedding 协议的地址都可以',
  keyLabel: '全局 API Key',
  keyPlaceholder: `sk-${'x'.repeat(24)}`,
  keyHint: '仅保存在本地，不会上传至任何服务器',
} as const;

export const modelCardTexts = {
  namePlaceholder: '模型名称',
  enabled: '启用',
  disabled: '禁用',
  enabledTip: '已启用',
  disabledTip: '已禁用',
  remove: '删除此模型',
  modeLabel: '接入方式',
  useGlobal: ' 使用全局 KEY',
  ownKey: ' 单独密钥',
  globalHint: (base: string) => `当前使用全局地址：${base || '(未设置)'}`,
  ownHint: '为此模型单独配置地址和密钥，不跟随全局设置',
  baseLabel: 'Base URL',
  basePlaceholder: 'https://api.example.com/v1',
  globalUnset: '(全局未设置)',
  globalBadge: '使用全局',
  keyLabel: 'API Key',
  keyPlaceholder: `sk-${'x'.repeat(16)}`,
  modelLabel: '模型 ID',
  modelPlaceholder: 'deepseek-chat / gpt-4o / flux.1-pro / hailuo / ...',
  modelHint: '供应商要求填写的模型名称标识',
  footHint: '点击右侧「测试连接」验证 URL、Key 与模型 ID 是否可用',
} as const;

/** Shown beside a key that was entered for another address than the one now beside it. */
export const staleKeyTexts = {
  own: (bound: string) =>
    `此 API Key 是为「${bound || '(未知地址)'}」填写的，与当前 Base URL 不符，不会发送。请重新填写 API Key，或删除此密钥`,
  global: (bound: string) =>
    `全局 API Key 是为「${bound || '(未知地址)'}」填写的，与当前全局 Base URL 不符，不会发送。请重新填写全局 API Key，或删除此密钥`,
  usesGlobal: '全局 API Key 与当前全局 Base URL 不符，不会发送，请在上方重新填写',
  remove: '删除密钥',
} as const;

/** The keys panel's list of keys whose configurations were not restored. */
export const keptKeysTexts = {
  title: '未恢复配置的密钥',
  desc: '以下模型配置未能从本地设置中恢复，它们的密钥仍加密保存在本机，不会发送到任何地址。不再需要时请删除。',
  address: (bound: string) => `绑定地址：${bound || '(未知地址)'}`,
} as const;

export const skillCardTexts = {
  unnamed: '新 Skill',
  builtin: '内置',
  enable: '启用',
  remove: '删除 Skill',
  nameLabel: '名称',
  namePlaceholder: '技能显示名称',
  cmdLabel: '命令',
  cmdDesc: (cmd: string) => `在输入框里输入触发，例如 ${cmd || '/example'}`,
  cmdPlaceholder: '/skill-cmd',
  categoryLabel: '分类',
  descLabel: '描述',
  descPlaceholder: '下拉列表展示的副标题',
  /** What a new skill starts with; the command gets a short suffix from the clock. */
  newSkill: { name: '新 Skill', cmdPrefix: '/new-skill-', desc: '自定义技能描述', category: '精选' },
} as const;

export const pathTexts = { defaultPlace: '默认位置', unset: '未设置' } as const;

export const storageTexts = {
  title: '存储',
  desc: '管理缓存、临时文件与本地资产目录',
  cacheDir: { label: '缓存目录', desc: '生成的临时文件与缩略图保存的位置' },
  maxCacheSize: { label: '最大缓存大小 (GB)', desc: '超出后自动清理最早的文件' },
  autoCleanCache: { label: '自动清理缓存', desc: '退出应用时自动清理临时缓存文件' },
} as const;

export const networkTexts = {
  title: '网络',
  desc: '配置代理、超时与连接行为',
  proxyEnabled: { label: '使用代理', desc: '通过 HTTP/HTTPS 代理访问外部 API' },
  proxyHost: { label: '代理地址', desc: '如 127.0.0.1 或 socks 地址', placeholder: '127.0.0.1' },
  proxyPort: { label: '代理端口' },
  timeout: { label: '请求超时 (秒)', desc: 'API 请求的最大等待时间' },
} as const;

export const memoryTexts = {
  title: '记忆',
  desc: '配置长期记忆，让 Agent 记住你的偏好与历史对话',
  enabled: { label: '启用长期记忆', desc: '跨会话保留你的偏好、项目上下文与历史摘要' },
  maxItems: { label: '最大记忆条目', desc: '超出后自动淘汰最旧且引用最少的条目' },
  autoSave: { label: '自动保存记忆', desc: '每次生成后自动总结并写入记忆库' },
} as const;

export const wechatTexts = {
  title: '接入微信',
  desc: '将微信消息同步到工作流，或让 Agent 代为回复',
  status: { label: '连接状态', connected: '已连接', disconnected: '未接入' },
  appId: { label: 'AppID', desc: '微信开放平台 / 公众号的应用 ID', placeholder: 'wx1234567890abcdef' },
  appSecret: { label: 'AppSecret', desc: '对应的应用密钥', placeholder: '应用密钥' },
  connect: '扫码连接微信',
  disconnect: '断开连接',
} as const;

export const libraryTexts = {
  title: '资产中心',
  desc: '管理素材、生成结果与共享库的默认位置',
  defaultDir: { label: '默认保存目录', desc: '新建的项目与生成的素材默认保存位置' },
  autoImport: { label: '自动导入新资产', desc: '监控目录变动，新增素材自动加入资产中心' },
} as const;

export const comfyuiTexts = {
  title: 'ComfyUI',
  desc: '接入本地或远端 ComfyUI，用于专业级图像生成与工作流编排',
  enabled: { label: '启用 ComfyUI 对接', desc: '在节点中暴露 ComfyUI 工作流调用能力' },
  baseUrl: { label: '服务地址', desc: '本地或远端 ComfyUI API 根路径', placeholder: DEFAULT_COMFYUI_BASE_URL },
  apiKey: { label: 'API Key', desc: '远端实例若设置了密钥请填入', placeholder: '可选' },
  autoStart: { label: '自动启动 ComfyUI', desc: '仅本地部署可用，需配置 ComfyUI 本地路径' },
  localPath: { label: 'ComfyUI 本地路径', desc: '启动 main.py 或 run_nvidia_gpu.bat 所在目录' },
} as const;

export const advancedTexts = {
  title: '高级',
  desc: '面向进阶用户的系统与性能相关选项',
  logLevel: { label: '日志级别', desc: '控制写入日志文件的详细程度' },
  logLevels: [
    { label: '调试 (Debug)', value: 'debug' },
    { label: '信息 (Info)', value: 'info' },
    { label: '警告 (Warn)', value: 'warn' },
    { label: '错误 (Error)', value: 'error' },
  ] satisfies { label: string; value: AdvancedSettings['logLevel'] }[],
  hardwareAcceleration: { label: '硬件加速', desc: '使用 GPU 加速 UI 渲染（关闭可降低显存占用）' },
  experimentalFeatures: { label: '实验性功能', desc: '启用可能不稳定的新特性，需谨慎' },
} as const;

export const updateTexts = {
  title: '软件更新',
  desc: '保持应用为最新版本以获得最佳体验',
  autoCheck: { label: '自动检查更新', desc: '应用启动时自动检测是否有新版本' },
  version: {
    label: '当前版本',
    descDesktop: '检测通过后可直接下载并安装',
    descBrowser: '自动更新仅在安装版中可用',
  },
  versionPending: '—',
  browserPreview: '浏览器预览',
  check: '检测',
  checking: '正在检查更新…',
  unsupported: '当前是浏览器预览，自动更新只在安装后的桌面版中生效。',
  latest: ' 已是最新版本',
  latestVersion: (current: string) => `（v${current}）`,
  available: (version: string) => `发现新版本 v${version}`,
  current: (current: string) => `当前 v${current}`,
  progressLabel: '下载进度',
  downloading: '正在下载…',
  downloadingPercent: (percent: number) => `正在下载 ${percent}%，完成后会自动重启`,
  install: '下载并安装',
  failed: ' 检查失败：',
  lastChecked: '上次检查：',
} as const;
