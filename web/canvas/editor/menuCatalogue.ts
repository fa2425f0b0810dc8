/** The canvas menus' fixed lists: the add-node lists and the entries of the pane, edge and node menus. */
import type { NodeKind } from '../engine';
import { commandEnabled, type CommandContext, type CommandName } from './commands';

export type MenuIcon =
  | 'text'
  | 'table'
  | 'image'
  | 'video'
  | 'audio'
  | 'clapper'
  | 'workflow'
  | 'image-plus'
  | 'plus'
  | 'play'
  | 'rerun'
  | 'layout'
  | 'group'
  | 'undo'
  | 'redo'
  | 'paste'
  | 'unlink'
  | 'edit'
  | 'save'
  | 'copy'
  | 'duplicate'
  | 'regenerate'
  | 'wand'
  | 'shield'
  | 'user-plus'
  | 'shots'
  | 'ungroup'
  | 'trash';

export interface AddNodeItem {
  kind: NodeKind | 'comfyui';
  label: string;
  description: string;
  icon: MenuIcon;
  hasSubmenu?: boolean;
}

export const slashMenuTitle = '添加节点';
export const connectionDropTitle = '添加到画布';

const item = (kind: AddNodeItem['kind'], label: string, description: string, icon: MenuIcon): AddNodeItem => ({ kind, label, description, icon });
const rows = {
  text: item('text', '文本', '剧本、广告词、品牌文案', 'text'),
  table: item('table', '表格', '结构化的行列数据', 'table'),
  image: item('image', '图片', '海报、分镜、角色设计', 'image'),
  video: item('video', '视频', '短剧片段、宣传片、预告片', 'video'),
  audio: item('audio', '音频', '旁白、配音、背景音乐', 'audio'),
  'video-edit': item('video-edit', '视频剪辑', '拼接上游视频并混入音频', 'clapper'),
};

export const slashMenuItems: readonly AddNodeItem[] = [
  rows.text,
  rows.table,
  rows.image,
  rows.video,
  rows.audio,
  rows['video-edit'],
  { ...item('comfyui', 'ComfyUI 工作流', '自定义AI图像工作流', 'workflow'), hasSubmenu: true },
];

export const connectionDropItems: readonly AddNodeItem[] = [rows.text, rows.image, rows.video, rows.audio, rows.table, rows['video-edit']];

/** Whether choosing the row adds a node: rows with a submenu, and ComfyUI, do nothing. */
export const addsNode = (row: AddNodeItem): row is AddNodeItem & { kind: NodeKind } => !row.hasSubmenu && row.kind !== 'comfyui';

/** One entry of a context menu: a command, when it is shown and whether it is disabled. */
export interface MenuEntry {
  command: CommandName;
  icon: MenuIcon;
  /** A divider line stands before the entry. */
  divider?: boolean;
  /** The entry shows its command's shortcut text. */
  shortcut?: boolean;
  /** Shown only while the command would act; otherwise shown always, and disabled while it would not. */
  whenEnabled?: boolean;
  shown?(ctx: CommandContext): boolean;
  disabled?(ctx: CommandContext): boolean;
}

const state = (ctx: CommandContext) => ctx.store.getState();
const node = (ctx: CommandContext) => state(ctx).nodes.find((n) => n.id === ctx.target?.nodeId);
const kindIs =
  (...kinds: NodeKind[]) =>
  (ctx: CommandContext) => {
    const k = node(ctx)?.data.kind;
    return k !== undefined && kinds.includes(k);
  };

export const paneMenuEntries: readonly MenuEntry[] = [
  { command: 'add-image-node', icon: 'image-plus' },
  { command: 'open-add-menu', icon: 'plus' },
  { command: 'run-all', icon: 'play', divider: true, shortcut: true, shown: (c) => state(c).nodes.length > 0 },
  { command: 'run-all-force', icon: 'rerun', shown: (c) => state(c).nodes.length > 0 },
  { command: 'auto-layout', icon: 'layout', divider: true, whenEnabled: true },
  { command: 'group', icon: 'group', divider: true, whenEnabled: true },
  { command: 'undo', icon: 'undo', divider: true, shortcut: true },
  { command: 'redo', icon: 'redo', shortcut: true },
  { command: 'paste', icon: 'paste', shortcut: true },
];

export const edgeMenuEntries: readonly MenuEntry[] = [{ command: 'delete-edge', icon: 'unlink' }];

export const nodeMenuEntries: readonly MenuEntry[] = [
  { command: 'edit-node', icon: 'edit' },
  { command: 'save-to-library', icon: 'save', divider: true },
  { command: 'copy', icon: 'copy', shortcut: true },
  { command: 'duplicate', icon: 'duplicate', shortcut: true },
  { command: 'paste', icon: 'paste', divider: true, shortcut: true, disabled: (c) => state(c).clipboard.length === 0 },
  { command: 'regenerate', icon: 'regenerate', shown: (c) => ['done', 'error'].includes(node(c)?.data.status ?? '') },
  { command: 'optimize-prompts', icon: 'wand', whenEnabled: true },
  { command: 'check-compliance', icon: 'shield', shown: kindIs('image', 'video', 'audio') },
  { command: 'add-character', icon: 'user-plus', shown: kindIs('image') },
  { command: 'make-shots', icon: 'shots', shown: kindIs('script') },
  { command: 'ungroup', icon: 'ungroup', whenEnabled: true },
  { command: 'delete-node', icon: 'trash', divider: true, shortcut: true },
];

export interface ShownEntry {
  entry: MenuEntry;
  disabled: boolean;
}

/** The entries a menu shows for the state in `ctx`, each with whether it can be chosen. */
export function shownEntries(entries: readonly MenuEntry[], ctx: CommandContext): ShownEntry[] {
  const out: ShownEntry[] = [];
  for (const entry of entries) {
    const on = commandEnabled(entry.command, ctx);
    if (entry.whenEnabled && !on) continue;
    if (entry.shown && !entry.shown(ctx)) continue;
    out.push({ entry, disabled: entry.disabled ? entry.disabled(ctx) : !on });
  }
  return out;
}
