/**
 * What the canvas commands need from the page, gathered once per workspace:
 * the store, the node-graph view, the editor's own flags (help overlay,
 * connection-drop list), notices and the material library. The editor
 * registers its flags; menus, panels and buttons run commands through
 * `useRunCommand`.
 */
import { useReactFlow, useReactFlowStoreApi } from '@xyflow/react';
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, type ReactNode } from 'react';
import { useNoticeStore } from '../../core/noticeStore';
import { canvasSeams, useCanvasStore, type CanvasEdge, type CanvasNode } from '../engine';
import { inView } from './viewRings';
import { fitShare } from './catalogue';
import { fitPaddingNow } from './fitRoom';
import { runCommand, type CommandContext, type CommandName, type CommandSource, type CommandTarget, type CommandView } from './commands';

/** The editor's local flags that commands read and change. */
export interface EditorFlags {
  toggleHelp(): void;
  closeHelp(): void;
  dropOpen(): boolean;
  closeDrop(): void;
  /** Gives the keyboard focus to the canvas, where its keys act. */
  focusCanvas(): void;
}

const noFlags: EditorFlags = { toggleHelp() {}, closeHelp() {}, dropOpen: () => false, closeDrop() {}, focusCanvas() {} };

interface Registry {
  flags: { current: EditorFlags };
  view: CommandView;
}

const CommandsContext = createContext<Registry | null>(null);

// The workspace on screen, for sources that live beside it (the chat panel).
let mounted: Registry | null = null;

/** Holds the command context of one canvas workspace; must sit inside the graph view's provider. */
export function CanvasCommandsProvider({ children }: { children: ReactNode }) {
  const flow = useReactFlow<CanvasNode, CanvasEdge>();
  const stores = useReactFlowStoreApi();
  const flags = useRef<EditorFlags>(noFlags);
  const view = useMemo<CommandView>(
    () => ({
      windowCentre: () => flow.screenToFlowPosition({ x: window.innerWidth / 2, y: window.innerHeight / 2 }),
      // Fits keep the cards clear of what stands over the canvas.
      fitAll: (o) => void flow.fitView({ ...o, padding: fitPaddingNow(fitShare) ?? o.padding }),
      fitNodes: (ids, o) => void flow.fitView({ ...o, padding: fitPaddingNow(fitShare) ?? o.padding, nodes: ids.map((id) => ({ id })) }),
      centreOnNode: (id, minZoom) => {
        const node = useCanvasStore.getState().nodes.find((n) => n.id === id);
        if (!node) return;
        const internal = flow.getInternalNode(id);
        const w = internal?.measured?.width || 340;
        const h = internal?.measured?.height || 240;
        const p = internal?.internals.positionAbsolute ?? node.position;
        void flow.setCenter(p.x + w / 2, p.y + h / 2, { zoom: Math.max(flow.getZoom(), minZoom), duration: 400 });
      },
      seesAny: (ids, edges = []) => {
        const view = stores.viewportStore.getState();
        const lookup = stores.nodesStore.getState().nodeLookup;
        const box = (id: string) => {
          const node = lookup.get(id);
          if (!node) return null;
          const { x, y } = node.internals.positionAbsolute;
          return { x, y, width: node.measured.width ?? 0, height: node.measured.height ?? 0 };
        };
        const seen = (id: string) => {
          const b = box(id);
          return b !== null && inView(view, b, 0);
        };
        const spanSeen = ({ source, target }: { source: string; target: string }) => {
          const a = box(source);
          const b = box(target);
          if (!a || !b) return false;
          const x = Math.min(a.x, b.x);
          const y = Math.min(a.y, b.y);
          return inView(view, { x, y, width: Math.max(a.x + a.width, b.x + b.width) - x, height: Math.max(a.y + a.height, b.y + b.height) - y }, 0);
        };
        return ids.some(seen) || edges.some(spanSeen);
      },
    }),
    [flow, stores],
  );
  const registry = useMemo(() => ({ flags, view }), [view]);
  useEffect(() => {
    mounted = registry;
    return () => {
      if (mounted === registry) mounted = null;
    };
  }, [registry]);
  return <CommandsContext.Provider value={registry}>{children}</CommandsContext.Provider>;
}

function contextFrom(reg: Registry, target?: CommandTarget): CommandContext {
  const store = useCanvasStore;
  const flags = reg.flags.current;
  return {
    store,
    view: reg.view,
    toggleHelp: () => flags.toggleHelp(),
    closeHelp: () => flags.closeHelp(),
    menuOpen: () => {
      const s = store.getState();
      return s.slashOpen || s.contextMenu !== null || flags.dropOpen();
    },
    closeMenus: () => {
      const s = store.getState();
      if (s.slashOpen) s.toggleSlash(false);
      if (s.contextMenu) s.setContextMenu(null);
      flags.closeDrop();
    },
    notify: (n) => void useNoticeStore.getState().push(n),
    addMaterial: (m) => canvasSeams().depositMaterial(m),
    target,
  };
}

function useRegistry(): Registry {
  const reg = useContext(CommandsContext);
  if (!reg) throw new Error('canvas commands used outside the canvas workspace');
  return reg;
}

/** Builds a command context aimed at `target`, read fresh at each call. */
export function useCommandContext(): (target?: CommandTarget) => CommandContext {
  const reg = useRegistry();
  return useCallback((target?: CommandTarget) => contextFrom(reg, target), [reg]);
}

/** Lets the editor hand its local flags to the commands. */
export function useEditorFlagsRegistration(): { current: EditorFlags } {
  return useRegistry().flags;
}

/** Gives the keyboard focus back to the canvas (a menu that held it closing on Escape). */
export function useFocusCanvas(): () => void {
  const reg = useRegistry();
  return useCallback(() => reg.flags.current.focusCanvas(), [reg]);
}

/** Runs a command from `source`, aimed at a target; returns whether it acted. */
export function useRunCommand(source: CommandSource): (name: CommandName, target?: CommandTarget) => boolean {
  const reg = useRegistry();
  return useCallback((name: CommandName, target?: CommandTarget) => runCommand(name, contextFrom(reg, target), source), [reg, source]);
}

/**
 * Runs a command on the canvas on screen from a source outside its workspace
 * (the chat panel); false when no canvas is shown or the command did not act.
 */
export function runCanvasCommand(name: CommandName, source: CommandSource, target?: CommandTarget): boolean {
  return mounted ? runCommand(name, contextFrom(mounted, target), source) : false;
}
