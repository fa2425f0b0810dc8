import type { SettingsPanelKey } from '../settings/settingsStore';

/** The shell's texts and tables. */

export const UNKNOWN_VERSION_BRAND = 'v1.0';

export type NavIcon = 'plus' | 'folder' | 'chart' | 'puzzle';

export interface NavItem {
  label: string;
  icon: NavIcon;
  path: string;
  shortcut: string;
}

/** The sidebar's navigation, in order. The shortcut texts are labels only. */
export const sidebarNavItems: readonly NavItem[] = [
  { label: '开始创作', icon: 'plus', path: '/discover', shortcut: 'Ctrl+N' },
  { label: '项目库', icon: 'folder', path: '/projects', shortcut: 'Ctrl+P' },
  { label: '资产中心', icon: 'chart', path: '/library', shortcut: 'Ctrl+L' },
  { label: 'Skill', icon: 'puzzle', path: '/skills', shortcut: 'Ctrl+J' },
];

export const navTooltip = (item: NavItem) => `${item.label}  (${item.shortcut})`;

/** What a menu entry of the shell does when chosen. */
export type ShellAction =
  | { kind: 'go'; path: string }
  | { kind: 'settings'; panel: SettingsPanelKey }
  | { kind: 'createProject' }
  | { kind: 'undo' }
  | { kind: 'redo' }
  | { kind: 'minimize' }
  | { kind: 'toggleMaximize' }
  | { kind: 'close' }
  | { kind: 'toggleSidebar' }
  | { kind: 'none' };

export type MenuEntry =
  | { type: 'item'; label: EntryLabel; action: ShellAction }
  | { type: 'divider' };

export interface TitleBarMenu {
  label: string;
  entries: readonly MenuEntry[];
}

type EntryLabel = string | ((ctx: { sidebarPinned: boolean }) => string);

const item = (label: EntryLabel, action: ShellAction): MenuEntry => ({
  type: 'item',
  label,
  action,
});
const divider: MenuEntry = { type: 'divider' };

export const sidebarToggleLabel = (pinned: boolean) => (pinned ? '收起侧栏' : '固定侧栏');

/** The title bar's menu bar. */
export const titleBarMenus: readonly TitleBarMenu[] = [
  {
    label: '文件',
    entries: [
      item('开始创作', { kind: 'go', path: '/discover' }),
      item('新建项目', { kind: 'createProject' }),
      divider,
      item('项目库', { kind: 'go', path: '/projects' }),
      item('资产中心', { kind: 'go', path: '/library' }),
      divider,
      item('设置', { kind: 'settings', panel: 'general' }),
      item('退出', { kind: 'close' }),
    ],
  },
  {
    label: '编辑',
    entries: [
      item('撤销', { kind: 'undo' }),
      item('重做', { kind: 'redo' }),
      divider,
      item('密钥与模型', { kind: 'settings', panel: 'keys' }),
      item('记忆设置', { kind: 'settings', panel: 'memory' }),
    ],
  },
  {
    label: '窗口',
    entries: [
      item('最小化', { kind: 'minimize' }),
      item('最大化 / 还原', { kind: 'toggleMaximize' }),
      divider,
      item(({ sidebarPinned }) => sidebarToggleLabel(sidebarPinned), { kind: 'toggleSidebar' }),
      item('关闭窗口', { kind: 'close' }),
    ],
  },
  {
    label: '帮助',
    entries: [
      item('Skill 中心', { kind: 'go', path: '/skills' }),
      item('检查更新', { kind: 'settings', panel: 'update' }),
    ],
  },
];

export const texts = {
  sidebarToggleTip: (pinned: boolean) => `${sidebarToggleLabel(pinned)}  (Ctrl+B)`,
  searchTip: '搜索  (Ctrl+K)',
  searchLabel: '搜索',
  minimize: '最小化',
  minimizeTip: '最小化  (Win+M)',
  maximize: '最大化/还原',
  maximizeTip: '最大化/还原  (Win+↑)',
  close: '关闭',
  closeTip: '关闭  (Ctrl+W)',
  settings: '设置',
  paletteTitle: '搜索',
  palettePlaceholder: '搜索页面或项目...',
  paletteEmpty: '没有匹配结果',
  hintPage: '页面',
  hintProject: '项目',
  noticeClose: '关闭',
  resizeHandle: '调整侧栏宽度',
} as const;

/** The error page both boundaries show. */
export const errorPageTexts = {
  title: '这个页面出了点问题',
  description: '刚才的改动已尽量保存到本地，重新加载通常能恢复。如果反复出现，请把本页截图反馈给我们。',
  reload: '重新加载本页',
  backToProjects: '返回项目列表',
} as const;

/** The notice of the start-up update check. */
export const updateNoticeTexts = {
  title: (version: string) => `发现新版本 v${version}`,
  detail: '打开「设置 → 软件更新」即可下载安装。',
} as const;

/** Entries of the sidebar's settings menu. */
export type SettingsMenuIcon = 'palette' | 'brain' | 'chat' | 'key' | 'book' | 'sparkles' | 'refresh';
export type SettingsMenuEntry =
  | { type: 'label'; label: string }
  | { type: 'divider' }
  | {
      type: 'item';
      label: string;
      icon: SettingsMenuIcon;
      right: 'chevron' | 'wechat' | 'version';
      panel: SettingsPanelKey | null;
    };

export const sidebarSettingsMenu: readonly SettingsMenuEntry[] = [
  { type: 'label', label: '设置' },
  { type: 'item', label: '主题', icon: 'palette', right: 'chevron', panel: 'general' },
  { type: 'item', label: '记忆管理', icon: 'brain', right: 'chevron', panel: 'memory' },
  { type: 'item', label: '接入微信', icon: 'chat', right: 'wechat', panel: 'wechat' },
  { type: 'item', label: '设置密钥', icon: 'key', right: 'chevron', panel: 'keys' },
  { type: 'divider' },
  { type: 'label', label: '帮助' },
  { type: 'item', label: '教程', icon: 'book', right: 'chevron', panel: null },
  { type: 'item', label: '更新日志', icon: 'sparkles', right: 'chevron', panel: null },
  { type: 'item', label: '版本更新', icon: 'refresh', right: 'version', panel: 'update' },
];

export const wechatTexts = { badge: '新', connected: '已接入', disconnected: '未接入' } as const;
export const versionTexts = { none: '—', view: '查看' } as const;

/** The sidebar's project tree. */
export const treeTexts = {
  pinned: '置顶',
  projects: '项目',
  recent: '最近',
  ungrouped: '未分组',
  noPinned: '无置顶项目',
  noRecent: '暂无最近项目',
  noUngrouped: '无未分组项目',
  noPages: '无创作页',
  viewAllWorks: '查看全部创作',
  groupMode: '分组方式',
  groupByProject: '按项目分组',
  groupFlat: '不分组（最近）',
  newProject: '新建项目',
  viewProject: (count: number) => `查看全部 ${count} 个创作页`,
  newPage: '新建创作页',
  pin: '置顶',
  unpin: '取消置顶',
  more: '更多操作',
  rename: '重命名',
  moveToProject: '移入项目',
  copyPath: '复制路径',
  closeProject: '关闭项目',
  delete: '删除',
  tipPath: (label: string) => `路径：D:\\qk-projects\\${label}\\main.qk`,
  tipTime: (relative: string) => `修改于：${relative}`,
  /** Tree entries carry no time of their own: every tooltip shows this one. */
  tipFixedTime: '2026-08-20T10:00:00',
  copied: '已复制路径',
  copyFailed: '复制失败',
  copyRefused: '浏览器拒绝了剪贴板访问',
  deleteTitle: (label: string) => `删除「${label}」？`,
  deleteMessage: '项目会从侧栏移除。删除后 5 秒内可以在右下角通知里撤销。',
  deleteConfirm: '删除',
  deleteCancel: '取消',
  deleted: (label: string) => `已删除「${label}」`,
  deletedDetail: '5 秒内可以撤销',
  undo: '撤销',
} as const;

/** How long a deletion can be undone from its notice, in ms. */
export const TREE_UNDO_TTL = 5000;
