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
