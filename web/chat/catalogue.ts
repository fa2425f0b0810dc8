/** The chat copilot's keys, tables and texts. */
import type { ModelCategory } from '../settings/types';

/** Local storage key of the chat conversations. */
export const CHAT_STORAGE_KEY = 'varnel-chat-state-v1';

/** What a refused write of the chat state calls it. */
export const CHAT_LABEL = '对话记录';

export const NEW_CONVERSATION_TITLE = '新对话';

/** Page keys of the routes that have no canvas page id. */
export const CHAT_PANEL_DEFAULT_PAGE_KEY = 'default';
export const PICKER_DEFAULT_PAGE_KEY = 'discover';

/** The model picker's tabs, in order. */
export const modelPickerCategories: readonly { key: ModelCategory; label: string }[] = [
  { key: 'chat', label: '对话' },
  { key: 'image', label: '图片' },
  { key: 'video', label: '视频' },
  { key: 'audio', label: '音频' },
];

export const pickerTexts = {
  model: '模型',
  skill: 'Skill',
  selectAll: '全选',
  modelIdPrefix: '模型 ID: ',
  modelIdUnset: '未设置',
  noModels: '当前分类还没有启用的模型，请先在「设置密钥」中添加',
  skillSearch: '搜索 Skill',
  noSkills: '当前分类还没有 Skill',
  exploreMore: '探索更多',
  createSkill: '+ 创建',
  allCategory: '全部',
  mineCategory: '我的',
} as const;

/** The chat panel's fixed texts. */
export const panelTexts = {
  dragHandle: '拖拽移动面板位置',
  newConversation: '新建对话',
  history: '历史对话',
  layout: '布局模式',
  searchConversations: '搜索会话...',
  noConversations: '暂无对话',
  messageCount: (n: number) => `${n} 条消息`,
  emptyConversation: '空对话',
  openTag: '已打开',
  deleteConversation: '删除对话',
  emptyHint: '开始对话，AI 将根据你的描述生成内容',
  roleUser: '我',
  roleAssistant: 'AI',
  mentionHead: '引用画布节点',
  mentionNone: '没有匹配的节点',
  unnamedNode: '未命名节点',
  stateDone: '已完成',
  stateRunning: '生成中',
  stateIdle: '未生成',
  removeRef: '移除引用',
  placeholder: '描述你要生成的内容，输入 @ 可引用画布节点...',
  upload: '上传参考图片/视频/音频到画布',
  send: '发送',
  notice: '请确保不侵权，合法使用',
  sendFailed: '发送失败',
  uploadFailed: '上传失败',
} as const;

/** The copilot's own call for a plain content request. */
export const copilotSystemPrompt = '你是一个创意 AI 助手，回答要简洁、专业、有画面感。';
export const COPILOT_MAX_TOKENS = 512;
/** A referred node gives at most this many characters of its text. */
export const REF_TEXT_LIMIT = 1200;
export const REF_BINARY_TEXT = '（二进制附件，已作为参考图/素材传入）';
/** The mention list shows at most this many nodes; the optimiser takes at most this many. */
export const MENTION_LIMIT = 20;
export const OPTIMIZE_LIMIT = 20;

/** The replies of the chat's canvas commands and of a content request. */
export const replyTexts = {
  noSelectionRegenerate: '请先在画布上选中要重新生成的节点；想全部重跑可以直接说「全部重新生成」。',
  regenerating: (n: number) => `已开始重新生成 ${n} 个选中节点（含下游级联），进度可在节点卡片上查看。`,
  noNodes: '画布上还没有节点。',
  rerunning: (n: number) => `已按依赖顺序开始重跑画布上的 ${n} 个节点。`,
  noEmpty: '没有找到空节点。',
  deleted: (n: number) => `已删除 ${n} 个空节点。`,
  connectTooFew: '请至少选中 2 个节点再连线。',
  connected: (n: number) => `已按从左到右的顺序连接 ${n} 对选中节点。`,
  alreadyConnected: '选中的节点之间已经连好了。',
  layoutTooFew: '画布上至少需要 2 个节点才能整理。',
  laidOut: '已按依赖关系重新整理画布布局，可用 Ctrl/Cmd+Z 撤销。',
  optimizeNoSelection: '请先选中要优化提示词的节点；想整张画布一起优化可以说「优化所有节点的提示词」。',
  optimizeNoneAll: '画布上还没有带提示词的节点。',
  optimizeNoneSelected: '选中的节点没有可优化的提示词。',
  optimized: (done: number, failed: number) => `已优化 ${done} 个节点的提示词${failed > 0 ? `，${failed} 个失败（可稍后重试）` : ''}。`,
  ratioNoSelection: '请先选中要调整画幅比例的节点。',
  ratioSet: (n: number, ratio: string) => `已将 ${n} 个节点的画幅比例改为 ${ratio}。`,
  durationNoSelection: '请先选中要调整时长的节点。',
  durationSet: (n: number, duration: number) => `已将 ${n} 个节点的时长改为 ${String(duration)} 秒。`,
  referenced: (n: number) => `已参考 ${n} 个画布节点。\n`,
  skillCreated: (cmd: string, n: number) =>
    `已为 Skill「${cmd}」在画布上创建了 ${n} 个节点（从左到右预连线），第一个节点已开始生成，后续节点将自动按依赖顺序依次执行。`,
  modelFailed: (message: string) => `（模型调用失败：${message}。节点内容仍已创建在画布上，可在节点卡片内查看生成结果。）`,
} as const;
