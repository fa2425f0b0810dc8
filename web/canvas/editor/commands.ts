/**
 * The canvas commands, as data. Each row is the one place for a command's
 * name, label, shortcut text, key test, whether it acts in the current state
 * and what it does. The keyboard map, the menus, the toolbar, the card's
 * buttons and the chat all run commands through `runCommand`; menus and
 * titles read their labels and shortcut texts from the rows, and the help
 * overlay's shortcut table is built from them.
 */
import type { CanvasState, ConnectFrom, NodeDataPatch, NodeKind, XY } from '../engine';
import type { NoticeInput } from '../../core/noticeStore';
import { fitMargin, canvasZoom, type FitMargin } from './catalogue';
import { arrowStep, moveSelectedBy } from './arrowMove';
import { materialFromNode, optimizeNotice, optimizeTargets, type NodeMaterial } from './menuLogic';
import { timing } from './windowTiming';

export type CanvasStoreState = CanvasState;

export interface KeyLike {
  key: string;
  code?: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  repeat?: boolean;
}

export type CommandName =
  | 'copy'
  | 'paste'
  | 'duplicate'
  | 'group'
  | 'ungroup'
  | 'undo'
  | 'redo'
  | 'help'
  | 'close-menu'
  | 'escape'
  | 'run-all'
  | 'run-all-force'
  | 'select-all'
  | 'arrow-move'
  | 'fit'
  | 'toggle-edges'
  | 'toggle-grid-snap'
  | 'auto-layout'
  | 'locate-running'
  | 'add-node'
  | 'add-image-node'
  | 'add-connected-node'
  | 'open-add-menu'
  | 'delete-node'
  | 'delete-edge'
  | 'edit-node'
  | 'save-to-library'
  | 'regenerate'
  | 'optimize-prompts'
  | 'check-compliance'
  | 'add-character'
  | 'make-shots';

/** Where a command was started from. */
export type CommandSource = 'keyboard' | 'menu' | 'toolbar' | 'card' | 'panel' | 'chat';

/** What a menu, button or message aims a command at; the keyboard aims at the selection. */
export interface CommandTarget {
  nodeId?: string;
  edgeId?: string;
  /** A point in canvas coordinates. */
  point?: XY;
  /** A point in window (client) pixels. */
  screen?: XY;
  kind?: NodeKind;
  /** Data the new node starts with, over its kind's defaults. */
  data?: NodeDataPatch;
  /** The handle a connection was dragged from. */
  from?: ConnectFrom;
}

export interface FitOptions {
  padding: FitMargin;
  duration: number;
  maxZoom: number;
}

/** The node-graph view's side of the commands. */
export interface CommandView {
  /** Canvas point under the centre of the window. */
  windowCentre(): XY;
  fitAll(opts: FitOptions): void;
  fitNodes(ids: string[], opts: FitOptions): void;
  /** Centres the view on a node at the current zoom but at least `minZoom`. */
  centreOnNode(id: string, minZoom: number): void;
  /**
   * Whether at least one of these cards lies, at least in part, inside the canvas's view, or the
   * box spanning the two cards of one of these edges does.
   */
  seesAny(ids: readonly string[], edges?: readonly { source: string; target: string }[]): boolean;
}

export interface CommandContext {
  store: { getState(): CanvasStoreState; setState(patch: Partial<CanvasState>): void };
  view: CommandView;
  toggleHelp(): void;
  closeHelp(): void;
  /** True while a canvas menu (slash, context or connection-drop) is open. */
  menuOpen(): boolean;
  closeMenus(): void;
  notify(notice: NoticeInput): void;
  addMaterial(material: NodeMaterial): void;
  target?: CommandTarget;
}

export type StopRule = 'always' | 'when-acting' | 'never';

export interface CanvasCommand {
  name: CommandName;
  /** What menus show, or a function of the state for labels that count things. */
  label: string | ((ctx: CommandContext) => string);
  /**
   * Shortcut texts, tokens joined by "+": "Mod" is Ctrl or Cmd, "Arrows" the
   * four arrow keys. The first one is what menus and titles show.
   */
  keys?: readonly string[];
  keyTest?(e: KeyLike): boolean;
  enabled?(ctx: CommandContext, e?: KeyLike): boolean;
  perform(ctx: CommandContext, e?: KeyLike): void;
  stop: StopRule;
}

const mod = (e: KeyLike) => e.ctrlKey || e.metaKey;
const plain = (e: KeyLike) => !e.ctrlKey && !e.metaKey && !e.altKey;
const selected = (ctx: CommandContext) => ctx.store.getState().selectedNodeIds;
const isMenuKey = (key: string) => key === 'Enter' || key === 'Escape' || key.startsWith('Arrow');
const targetNode = (ctx: CommandContext) => {
  const id = ctx.target?.nodeId;
  return id ? ctx.store.getState().nodes.find((n) => n.id === id) : undefined;
};
/**
 * Whether a key may act on the selected cards: only while the user sees at least one of them. A
 * selection left behind by a pan or a zoom is not changed by a key meant for something else; a
 * selection partly in view (Ctrl+A on a large canvas) is acted on as a whole. Menus and buttons aim
 * at what the user pointed at, and F brings the selection back into view.
 */
const seenByKey = (ctx: CommandContext, e?: KeyLike) => !e || ctx.view.seesAny(selected(ctx));
/** The nodes a command acts on: the aimed-at node, or the selection. */
const nodesOf = (ctx: CommandContext) => (ctx.target?.nodeId ? [ctx.target.nodeId] : [...selected(ctx)]);
const layoutFit = { padding: fitMargin, maxZoom: 1, duration: 300 };

export const canvasCommands: readonly CanvasCommand[] = [
  {
    name: 'copy',
    label: '复制节点',
    keys: ['Mod+C'],
    keyTest: (e) => mod(e) && e.key === 'c',
    enabled: (ctx) => nodesOf(ctx).length > 0,
    perform: (ctx) => {
      const s = ctx.store.getState();
      if (ctx.target?.nodeId) s.copyNode(ctx.target.nodeId);
      else s.copySelected();
    },
    stop: 'when-acting',
  },
  {
    name: 'paste',
    label: '粘贴',
    keys: ['Mod+V'],
    keyTest: (e) => mod(e) && e.key === 'v',
    perform: (ctx) => ctx.store.getState().pasteFromClipboard(ctx.target?.point ?? ctx.view.windowCentre()),
    stop: 'always',
  },
  {
    name: 'duplicate',
    label: '创建副本',
    keys: ['Mod+D'],
    keyTest: (e) => mod(e) && e.key === 'd',
    enabled: (ctx, e) => nodesOf(ctx).length > 0 && seenByKey(ctx, e),
    perform: (ctx) => {
      for (const id of nodesOf(ctx)) ctx.store.getState().duplicateNode(id);
    },
    stop: 'when-acting',
  },
  {
    name: 'group',
    label: (ctx) => `分组 ${selected(ctx).length} 个节点`,
    keys: ['Mod+G'],
    keyTest: (e) => mod(e) && e.key === 'g',
    enabled: (ctx, e) => selected(ctx).length >= 2 && seenByKey(ctx, e),
    perform: (ctx) => ctx.store.getState().groupSelected(),
    stop: 'when-acting',
  },
  {
    name: 'ungroup',
    label: '取消分组',
    enabled: (ctx) => groupOf(ctx) !== undefined,
    perform: (ctx) => {
      const g = groupOf(ctx);
      if (g) ctx.store.getState().ungroup(g.id);
    },
    stop: 'never',
  },
  {
    name: 'undo',
    label: '撤销',
    keys: ['Mod+Z'],
    keyTest: (e) => mod(e) && !e.shiftKey && e.key === 'z',
    perform: (ctx) => ctx.store.getState().undo(),
    stop: 'always',
  },
  {
    name: 'redo',
    label: '重做',
    keys: ['Mod+Shift+Z', 'Ctrl+Y'],
    keyTest: (e) => mod(e) && (e.key === 'y' || (e.shiftKey && (e.key === 'z' || e.key === 'Z'))),
    perform: (ctx) => ctx.store.getState().redo(),
    stop: 'always',
  },
  {
    name: 'help',
    label: '快捷键',
    keys: ['?'],
    keyTest: (e) => e.key === '?',
    perform: (ctx) => ctx.toggleHelp(),
    stop: 'always',
  },
  {
    // While a menu is open, Escape belongs to the menu: it closes the menu and nothing else.
    name: 'close-menu',
    label: '关闭菜单',
    keyTest: (e) => e.key === 'Escape',
    enabled: (ctx) => ctx.menuOpen(),
    perform: (ctx) => ctx.closeMenus(),
    stop: 'never',
  },
  {
    name: 'escape',
    label: '取消选中',
    keys: ['Escape'],
    keyTest: (e) => e.key === 'Escape',
    perform: (ctx) => {
      const s = ctx.store.getState();
      s.setSelectedNodes([]);
      s.setContextMenu(null);
      s.setEditingNode(null);
      ctx.closeHelp();
    },
    stop: 'never',
  },
  {
    // A held key must not start paid runs again and again: repeats are ignored.
    name: 'run-all',
    label: '运行全部',
    keys: ['Mod+Enter'],
    keyTest: (e) => mod(e) && e.key === 'Enter',
    enabled: (_ctx, e) => !e?.repeat,
    perform: (ctx) => void ctx.store.getState().runAllNodes(),
    stop: 'always',
  },
  {
    name: 'run-all-force',
    label: '强制全部重跑',
    perform: (ctx) => void ctx.store.getState().runAllNodes({ force: true }),
    stop: 'never',
  },
  {
    name: 'select-all',
    label: '全选节点',
    keys: ['Mod+A'],
    keyTest: (e) => mod(e) && e.key === 'a',
    perform: (ctx) => {
      const s = ctx.store.getState();
      s.setSelectedNodes(s.nodes.map((n) => n.id));
    },
    stop: 'always',
  },
  {
    name: 'arrow-move',
    label: '移动选中节点',
    keys: ['Arrows', 'Shift+Arrows'],
    keyTest: (e) => arrowStep(e.key, e.shiftKey) !== null,
    enabled: (ctx, e) => selected(ctx).length > 0 && seenByKey(ctx, e),
    perform: (ctx, e) => {
      const step = e ? arrowStep(e.key, e.shiftKey) : null;
      if (step) moveSelectedBy(ctx.store, step.dx, step.dy);
    },
    stop: 'when-acting',
  },
  {
    name: 'fit',
    label: '适配视图',
    keys: ['F'],
    keyTest: (e) => plain(e) && (e.key === 'f' || e.key === 'F'),
    perform: (ctx) => {
      const ids = selected(ctx);
      const opts = { padding: fitMargin, duration: 200, maxZoom: canvasZoom.max };
      if (ids.length) ctx.view.fitNodes(ids, opts);
      else ctx.view.fitAll(opts);
    },
    stop: 'always',
  },
  {
    name: 'toggle-edges',
    label: (ctx) => (ctx.store.getState().hideEdges ? '显示节点连线' : '隐藏节点连线'),
    keys: ['Shift+E'],
    keyTest: (e) => plain(e) && e.shiftKey && (e.key === 'e' || e.key === 'E'),
    perform: (ctx) => ctx.store.getState().toggleHideEdges(),
    stop: 'always',
  },
  {
    name: 'toggle-grid-snap',
    label: (ctx) => (ctx.store.getState().gridSnap ? '关闭网格吸附' : '开启网格吸附'),
    keys: ['Shift+G'],
    keyTest: (e) => plain(e) && e.shiftKey && (e.key === 'g' || e.key === 'G'),
    perform: (ctx) => ctx.store.getState().toggleGridSnap(),
    stop: 'always',
  },
  {
    name: 'auto-layout',
    label: '自动整理画布',
    enabled: (ctx) => ctx.store.getState().nodes.length >= 2,
    perform: (ctx) => {
      ctx.store.getState().autoLayout();
      setTimeout(() => ctx.view.fitAll(layoutFit), 60);
    },
    stop: 'never',
  },
  {
    name: 'locate-running',
    label: '定位到正在运行的节点',
    enabled: (ctx) => runningNode(ctx) !== undefined,
    perform: (ctx) => {
      const node = runningNode(ctx);
      if (!node) return;
      ctx.view.centreOnNode(node.id, 0.7);
      ctx.store.getState().setSelectedNodes([node.id]);
    },
    stop: 'never',
  },
  {
    name: 'add-node',
    label: '添加节点',
    enabled: (ctx) => ctx.target?.kind !== undefined,
    perform: (ctx) => {
      const kind = ctx.target?.kind;
      if (kind) ctx.store.getState().addNode(kind, ctx.target?.point, ctx.target?.data);
    },
    stop: 'never',
  },
  {
    // A node linked to the node a connection was dragged from.
    name: 'add-connected-node',
    label: '添加到画布',
    enabled: (ctx) => ctx.target?.kind !== undefined && ctx.target.from !== undefined && ctx.target.point !== undefined,
    perform: (ctx) => {
      const { kind, from, point } = ctx.target ?? {};
      if (kind && from && point) ctx.store.getState().addNodeWithConnection(kind, point, from);
    },
    stop: 'never',
  },
  {
    name: 'add-image-node',
    label: '添加图片节点',
    perform: (ctx) => void ctx.store.getState().addNode('image', ctx.target?.point),
    stop: 'never',
  },
  {
    // Opens the add-node list at the aimed-at window point, or where it last opened.
    name: 'open-add-menu',
    label: '添加节点',
    perform: (ctx) => {
      const at = ctx.target?.screen;
      if (at) timing().__slashPos = { x: at.x, y: at.y };
      ctx.store.getState().toggleSlash(true);
    },
    stop: 'never',
  },
  {
    // The keys themselves are the node-graph view's: they remove the whole selection, while the
    // user sees some of it (the editor's check before a delete).
    name: 'delete-node',
    label: '删除',
    keys: ['Delete', 'Backspace'],
    enabled: (ctx) => targetNode(ctx) !== undefined,
    perform: (ctx) => {
      if (ctx.target?.nodeId) ctx.store.getState().deleteNode(ctx.target.nodeId);
    },
    stop: 'never',
  },
  {
    name: 'delete-edge',
    label: '删除连线',
    enabled: (ctx) => Boolean(ctx.target?.edgeId),
    perform: (ctx) => {
      if (ctx.target?.edgeId) ctx.store.getState().deleteEdge(ctx.target.edgeId);
    },
    stop: 'never',
  },
  {
    name: 'edit-node',
    label: '编辑节点',
    enabled: (ctx) => Boolean(ctx.target?.nodeId),
    perform: (ctx) => ctx.store.getState().setEditingNode(ctx.target?.nodeId ?? null),
    stop: 'never',
  },
  {
    name: 'save-to-library',
    label: '保存到素材库',
    enabled: (ctx) => Boolean(targetNode(ctx)?.data.result),
    perform: (ctx) => {
      const node = targetNode(ctx);
      if (node?.data.result) ctx.addMaterial(materialFromNode(node.data, new Date()));
    },
    stop: 'never',
  },
  {
    name: 'regenerate',
    label: '重新生成',
    enabled: (ctx) => targetNode(ctx) !== undefined,
    perform: (ctx) => {
      if (ctx.target?.nodeId) void ctx.store.getState().regenerateNode(ctx.target.nodeId);
    },
    stop: 'never',
  },
  {
    name: 'optimize-prompts',
    label: (ctx) => {
      const n = optimizeTargets(ctx.store.getState(), ctx.target?.nodeId ?? '').length;
      return n > 1 ? `优化 ${n} 个提示词` : '优化提示词';
    },
    enabled: (ctx) => {
      const s = ctx.store.getState();
      const ids = new Set(optimizeTargets(s, ctx.target?.nodeId ?? ''));
      return s.nodes.some((n) => ids.has(n.id) && typeof n.data.prompt === 'string' && n.data.prompt.trim() !== '');
    },
    perform: (ctx) => {
      const ids = optimizeTargets(ctx.store.getState(), ctx.target?.nodeId ?? '');
      void ctx.store
        .getState()
        .optimizeNodePrompts(ids)
        .then((r) => ctx.notify(optimizeNotice(r)));
    },
    stop: 'never',
  },
  {
    name: 'check-compliance',
    label: '合规检验',
    enabled: (ctx) => targetNode(ctx) !== undefined,
    perform: (ctx) => {
      if (ctx.target?.nodeId) ctx.store.getState().checkCompliance(ctx.target.nodeId);
    },
    stop: 'never',
  },
  {
    name: 'add-character',
    label: '添加至角色库',
    enabled: (ctx) => targetNode(ctx) !== undefined,
    perform: (ctx) => {
      const s = ctx.store.getState();
      if (!ctx.target?.nodeId) return;
      s.addCharacter(ctx.target.nodeId);
      s.setActiveLeftPanel('characters');
    },
    stop: 'never',
  },
  {
    // The shot list is made from the edit panel.
    name: 'make-shots',
    label: '生成分镜',
    enabled: (ctx) => Boolean(ctx.target?.nodeId),
    perform: (ctx) => ctx.store.getState().setEditingNode(ctx.target?.nodeId ?? null),
    stop: 'never',
  },
];

function groupOf(ctx: CommandContext) {
  const id = ctx.target?.nodeId;
  return id ? ctx.store.getState().groups.find((g) => g.nodeIds.includes(id)) : undefined;
}

function runningNode(ctx: CommandContext) {
  return ctx.store.getState().nodes.find((n) => n.data.status === 'generating' || n.data.status === 'waiting' || n.data.status === 'retrying');
}

const byName = new Map<CommandName, CanvasCommand>();
for (const c of canvasCommands) {
  if (byName.has(c.name)) throw new Error(`canvas command "${c.name}" is defined twice`);
  byName.set(c.name, c);
}

export function commandByName(name: CommandName): CanvasCommand {
  const c = byName.get(name);
  if (!c) throw new Error(`no canvas command "${name}"`);
  return c;
}

export const commandLabel = (name: CommandName, ctx: CommandContext): string => {
  const l = commandByName(name).label;
  return typeof l === 'function' ? l(ctx) : l;
};

export const commandEnabled = (name: CommandName, ctx: CommandContext): boolean => {
  const c = commandByName(name);
  return c.enabled ? c.enabled(ctx) : true;
};

/** The last command run, by source; read by tests and by the chat's reports. */
export interface CommandRun {
  name: CommandName;
  source: CommandSource;
  acted: boolean;
}
let lastRun: CommandRun | null = null;
export const lastCommandRun = () => lastRun;

/** Runs a command from any source when it is enabled; returns whether it acted. */
export function runCommand(name: CommandName, ctx: CommandContext, source: CommandSource, e?: KeyLike): boolean {
  const c = commandByName(name);
  const on = c.enabled ? c.enabled(ctx, e) : true;
  if (on) c.perform(ctx, e);
  lastRun = { name, source, acted: on };
  return on;
}

/**
 * Runs every keyboard command whose key test passes and that is enabled;
 * returns whether the browser's default must be suppressed and which commands acted.
 */
export function dispatchCanvasKey(e: KeyLike, ctx: CommandContext): { stop: boolean; acted: CommandName[] } {
  let stop = false;
  const acted: CommandName[] = [];
  // Every row sees the state from before the key: closing a menu must not let Escape reach the canvas too.
  const menuWasOpen = ctx.menuOpen();
  const c: CommandContext = { ...ctx, target: undefined, menuOpen: () => menuWasOpen };
  const menuKeyInMenu = isMenuKey(e.key) && menuWasOpen;
  for (const cmd of canvasCommands) {
    if (!cmd.keyTest || !cmd.keyTest(e)) continue;
    // Keys a menu uses stay with the open menu: the canvas neither acts on nor suppresses
    // them, but for Escape closing the menu.
    if (menuKeyInMenu && cmd.name !== 'close-menu') continue;
    const on = runCommand(cmd.name, c, 'keyboard', e);
    if (on) acted.push(cmd.name);
    if (cmd.stop === 'always') stop = true;
    if (cmd.stop === 'when-acting' && on) stop = true;
  }
  return { stop, acted };
}

// Shortcut texts.

const helpToken: Record<string, string> = { Mod: 'Ctrl/Cmd', Arrows: '方向键', Escape: 'Esc' };
const menuToken: Record<string, string> = { Mod: 'Ctrl', Arrows: '方向键', Escape: 'Esc', Delete: 'Del' };
const tokens = (combo: string) => combo.split('+');

/** The shortcut as menus and titles show it ("Ctrl+Shift+Z"), or null. */
export function shortcutText(name: CommandName): string | null {
  const first = commandByName(name).keys?.[0];
  return first ? tokens(first).map((t) => menuToken[t] ?? t).join('+') : null;
}

const helpCombo = (combo: string) => tokens(combo).map((t) => helpToken[t] ?? t);

/**
 * The shortcut column of a help row covering `names`: "Ctrl/Cmd + Z", or, for
 * commands sharing their modifiers, "Ctrl/Cmd + C / V".
 */
export function helpKeysText(names: readonly CommandName[]): string {
  const combos = names.map((n) => commandByName(n).keys ?? []);
  if (names.length > 1 && combos.every((c) => c.length === 1)) {
    const parts = combos.map((c) => helpCombo(c[0]));
    const prefix = parts[0].slice(0, -1).join(' + ');
    if (parts.every((p) => p.slice(0, -1).join(' + ') === prefix)) {
      const lasts = parts.map((p) => p[p.length - 1]).join(' / ');
      return prefix ? `${prefix} + ${lasts}` : lasts;
    }
  }
  return combos
    .flat()
    .map((c) => helpCombo(c).join(' + '))
    .join(' / ');
}

export interface HelpShortcutRow {
  keys: string;
  desc: string;
  /** The commands the row covers; none for the view's own gestures. */
  commands: readonly CommandName[];
}

const helpRow = (commands: readonly CommandName[], desc: string): HelpShortcutRow => ({ keys: helpKeysText(commands), desc, commands });
const gestureRow = (keys: string, desc: string): HelpShortcutRow => ({ keys, desc, commands: [] });

/** The help overlay's shortcut table, in the order shown. */
export const helpShortcutRows: readonly HelpShortcutRow[] = [
  helpRow(['run-all'], '运行画布上全部节点'),
  helpRow(['undo'], '撤销'),
  helpRow(['redo'], '重做'),
  helpRow(['copy', 'paste'], '复制 / 粘贴选中节点'),
  helpRow(['duplicate'], '直接复制选中节点'),
  helpRow(['group'], '把选中的节点组合成一组'),
  helpRow(['select-all'], '全选节点'),
  helpRow(['delete-node'], '删除选中节点'),
  helpRow(['arrow-move'], '移动 1px / 10px'),
  helpRow(['fit'], '聚焦选中节点；没有选中时适配全图'),
  gestureRow('Space + 拖拽', '平移画布'),
  gestureRow('滚轮', '缩放画布'),
  helpRow(['toggle-edges'], '隐藏 / 显示节点连线'),
  helpRow(['toggle-grid-snap'], '开启 / 关闭网格吸附'),
  helpRow(['help'], '打开 / 关闭这份快捷键说明'),
  helpRow(['escape'], '取消选中并关闭菜单'),
];
