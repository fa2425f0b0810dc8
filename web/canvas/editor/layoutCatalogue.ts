/** Texts and fixed tables of the canvas page: the layout menu and the help overlay. */
import { helpKeysText, shortcutText } from './commands';
import type { LayoutMode, PanelPosition } from './useCanvasLayoutStore';

export type LayoutItemIcon = 'panel-left' | 'panel-right' | 'bubble' | 'grid';

export interface LayoutModeItem {
  key: string;
  label: string;
  icon: LayoutItemIcon;
  mode: LayoutMode;
  pos?: PanelPosition;
}

export const layoutModeItems: readonly LayoutModeItem[] = [
  { key: 'chat-canvas-left', label: '对话在左', icon: 'panel-left', mode: 'chat-canvas', pos: 'left' },
  { key: 'chat-canvas-right', label: '对话在右', icon: 'panel-right', mode: 'chat-canvas', pos: 'right' },
  { key: 'chat-only', label: '仅对话', icon: 'bubble', mode: 'chat-only' },
  { key: 'canvas-only', label: '仅画布', icon: 'grid', mode: 'canvas-only' },
];

/** The shortcut table is built from the command rows, so a changed key changes it too. */
export { helpShortcutRows, type HelpShortcutRow } from './commands';

export interface HelpFaqEntry {
  q: string;
  a: string;
}

export const helpFaqEntries: readonly HelpFaqEntry[] = [
  { q: '如何创建节点？', a: '双击画布空白处，或从左侧添加节点面板选择类型' },
  { q: '如何连接节点？', a: '拖拽节点右侧的连接点到另一个节点的左侧连接点' },
  { q: '如何边连边建节点？', a: '从节点连接点拖到画布空白处松手，会弹出节点菜单，松手位置就是新节点位置' },
  { q: '如何运行整条工作流？', a: `${helpKeysText(['run-all'])} 运行全部节点，右键画布也可以运行全部或强制重跑` },
  { q: '如何编辑节点？', a: '双击节点或点击节点上的编辑按钮' },
  { q: '如何使用快捷命令？', a: '在图片节点的提示词中输入 / 召出命令菜单' },
  { q: '如何删除节点？', a: '选中节点后按 Delete/Backspace 键，或右键删除' },
  { q: '如何复制节点？', a: `${shortcutText('copy')} 复制，${shortcutText('paste')} 粘贴，或 ${shortcutText('duplicate')} 直接复制` },
  { q: '如何缩放画布？', a: '滚动滚轮缩放，或使用左下角的缩放控制按钮' },
  { q: '如何平移画布？', a: '按住空格键或中键拖拽画布' },
  { q: '如何隐藏节点连线？', a: `点击画布右下角「隐藏连线」，或按 ${helpKeysText(['toggle-edges'])} 切换` },
  { q: '如何对齐网格？', a: `点击画布右下角「网格吸附」开启，或按 ${helpKeysText(['toggle-grid-snap'])} 切换` },
];

export type HelpTab = 'keys' | 'faq';
export const helpTabs: ReadonlyArray<{ key: HelpTab; label: string }> = [
  { key: 'keys', label: '快捷键' },
  { key: 'faq', label: '常见问题' },
];

export const pageTexts = {
  layoutMenuTitle: '布局模式',
  layoutMenuKbd: 'Ctrl+\\',
  layoutTrigger: '布局',
  helpTitle: '画布帮助',
  helpClose: '关闭 (Esc)',
  chatNewConversation: '新对话',
  chatDragHandle: '拖拽移动面板位置',
} as const;
