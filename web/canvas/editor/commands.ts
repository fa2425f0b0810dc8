/**
 * The canvas commands reachable from the keyboard, as data: each has a name,
 * a key test, whether it acts in the current state, what it does, and whether
 * it suppresses the browser's default for its key. Menus and other callers
 * look commands up by name; the key handler tests every command against
 * every key-down, independently.
 */
import type { CanvasState, XY } from '../engine';
import { fitMargin, canvasZoom, type FitMargin } from './catalogue';
import { arrowStep, moveSelectedBy } from './arrowMove';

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

export interface FitOptions {
  padding: FitMargin;
  duration: number;
  maxZoom: number;
}

export interface CommandContext {
  store: { getState(): CanvasStoreState; setState(patch: Partial<CanvasState>): void };
  /** Canvas point under the centre of the window. */
  windowCentre(): XY;
  fitAll(opts: FitOptions): void;
  fitNodes(ids: string[], opts: FitOptions): void;
  toggleHelp(): void;
  closeHelp(): void;
  /** True while a canvas menu (slash, context or connection-drop) is open. */
  menuOpen(): boolean;
  closeMenus(): void;
}

export type StopRule = 'always' | 'when-acting' | 'never';

export interface CanvasCommand {
  name: string;
  keyTest(e: KeyLike): boolean;
  enabled?(ctx: CommandContext, e: KeyLike): boolean;
  perform(ctx: CommandContext, e: KeyLike): void;
  stop: StopRule;
}

const mod = (e: KeyLike) => e.ctrlKey || e.metaKey;
const plain = (e: KeyLike) => !e.ctrlKey && !e.metaKey && !e.altKey;
const selected = (ctx: CommandContext) => ctx.store.getState().selectedNodeIds;
const isMenuKey = (key: string) => key === 'Enter' || key === 'Escape' || key.startsWith('Arrow');

export const canvasCommands: readonly CanvasCommand[] = [
  {
    name: 'copy',
    keyTest: (e) => mod(e) && e.key === 'c',
    enabled: (ctx) => selected(ctx).length > 0,
    perform: (ctx) => ctx.store.getState().copySelected(),
    stop: 'when-acting',
  },
  {
    name: 'paste',
    keyTest: (e) => mod(e) && e.key === 'v',
    perform: (ctx) => ctx.store.getState().pasteFromClipboard(ctx.windowCentre()),
    stop: 'always',
  },
  {
    name: 'duplicate',
    keyTest: (e) => mod(e) && e.key === 'd',
    enabled: (ctx) => selected(ctx).length > 0,
    perform: (ctx) => {
      for (const id of [...selected(ctx)]) ctx.store.getState().duplicateNode(id);
    },
    stop: 'when-acting',
  },
  {
    name: 'group',
    keyTest: (e) => mod(e) && e.key === 'g',
    enabled: (ctx) => selected(ctx).length >= 2,
    perform: (ctx) => ctx.store.getState().groupSelected(),
    stop: 'when-acting',
  },
  {
    name: 'undo',
    keyTest: (e) => mod(e) && !e.shiftKey && e.key === 'z',
    perform: (ctx) => ctx.store.getState().undo(),
    stop: 'always',
  },
  {
    name: 'redo',
    keyTest: (e) => mod(e) && (e.key === 'y' || (e.shiftKey && (e.key === 'z' || e.key === 'Z'))),
    perform: (ctx) => ctx.store.getState().redo(),
    stop: 'always',
  },
  {
    name: 'help',
    keyTest: (e) => e.key === '?',
    perform: (ctx) => ctx.toggleHelp(),
    stop: 'always',
  },
  {
    // While a menu is open, Escape belongs to the menu: it closes the menu and nothing else.
    name: 'close-menu',
    keyTest: (e) => e.key === 'Escape',
    enabled: (ctx) => ctx.menuOpen(),
    perform: (ctx) => ctx.closeMenus(),
    stop: 'never',
  },
  {
    name: 'escape',
    keyTest: (e) => e.key === 'Escape',
    enabled: (ctx) => !ctx.menuOpen(),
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
    keyTest: (e) => mod(e) && e.key === 'Enter',
    enabled: (ctx, e) => !e.repeat && !ctx.menuOpen(),
    perform: (ctx) => void ctx.store.getState().runAllNodes(),
    stop: 'always',
  },
  {
    name: 'select-all',
    keyTest: (e) => mod(e) && e.key === 'a',
    perform: (ctx) => {
      const s = ctx.store.getState();
      s.setSelectedNodes(s.nodes.map((n) => n.id));
    },
    stop: 'always',
  },
  {
    name: 'arrow-move',
    keyTest: (e) => arrowStep(e.key, e.shiftKey) !== null,
    enabled: (ctx) => selected(ctx).length > 0 && !ctx.menuOpen(),
    perform: (ctx, e) => {
      const step = arrowStep(e.key, e.shiftKey)!;
      moveSelectedBy(ctx.store, step.dx, step.dy);
    },
    stop: 'when-acting',
  },
  {
    name: 'fit',
    keyTest: (e) => plain(e) && (e.key === 'f' || e.key === 'F'),
    perform: (ctx) => {
      const ids = selected(ctx);
      const opts = { padding: fitMargin, duration: 200, maxZoom: canvasZoom.max };
      if (ids.length) ctx.fitNodes(ids, opts);
      else ctx.fitAll(opts);
    },
    stop: 'always',
  },
  {
    name: 'toggle-edges',
    keyTest: (e) => plain(e) && e.shiftKey && (e.key === 'e' || e.key === 'E'),
    perform: (ctx) => ctx.store.getState().toggleHideEdges(),
    stop: 'always',
  },
  {
    name: 'toggle-grid-snap',
    keyTest: (e) => plain(e) && e.shiftKey && (e.key === 'g' || e.key === 'G'),
    perform: (ctx) => ctx.store.getState().toggleGridSnap(),
    stop: 'always',
  },
];

export const commandByName = (name: string) => canvasCommands.find((c) => c.name === name);

/**
 * Runs every command whose key test passes and that is enabled; returns
 * whether the browser's default must be suppressed and which commands acted.
 */
export function dispatchCanvasKey(e: KeyLike, ctx: CommandContext): { stop: boolean; acted: string[] } {
  let stop = false;
  const acted: string[] = [];
  // Every row sees the state from before the key: closing a menu must not let Escape reach the canvas too.
  const menuWasOpen = ctx.menuOpen();
  const c: CommandContext = { ...ctx, menuOpen: () => menuWasOpen };
  const menuKeyInMenu = isMenuKey(e.key) && menuWasOpen;
  for (const cmd of canvasCommands) {
    if (!cmd.keyTest(e)) continue;
    const on = cmd.enabled ? cmd.enabled(c, e) : true;
    if (on) {
      cmd.perform(c, e);
      acted.push(cmd.name);
    }
    // Keys a menu uses stay with the menu: the canvas neither acts on nor suppresses them.
    if (cmd.stop === 'always' && !menuKeyInMenu) stop = true;
    if (cmd.stop === 'when-acting' && on) stop = true;
  }
  return { stop, acted };
}
