import { characterName } from '../catalogue';
import { newCharacterId } from '../ids';
import { copyForReplacing } from '../nodeIndex';
import type { CanvasStartState, SliceCreator } from './canvasState';
import type { Character, ContextMenuState, LeftPanel, PageViewport } from '../types';
import { activePageKey } from './graphSlice';

export interface UiSlice {
  selectedNodeIds: string[];
  editingNodeId: string | null;
  slashOpen: boolean;
  activeLeftPanel: LeftPanel;
  contextMenu: ContextMenuState | null;
  characters: Character[];
  pageViewports: Record<string, PageViewport>;
  hydratedAt: number;
  pendingCenterNodeId: string | null;
  activeRunningEdgeId: string | null;
  showMinimap: boolean;
  hideEdges: boolean;
  gridSnap: boolean;
  setSelectedNodes(ids: string[]): void;
  consumeCenterNodeId(): string | null;
  /** Asks the editor to bring a node into view (null forgets a pending request). */
  setPendingCenterNodeId(id: string | null): void;
  setEditingNode(id: string | null): void;
  toggleSlash(open: boolean): void;
  setActiveLeftPanel(panel: LeftPanel): void;
  setContextMenu(menu: ContextMenuState | null): void;
  setActiveRunningEdgeId(id: string | null): void;
  setPageViewport(viewport: PageViewport, pageKey?: string): void;
  addCharacter(nodeId: string, name?: string): void;
  removeCharacter(id: string): void;
  toggleMinimap(): void;
  toggleHideEdges(): void;
  toggleGridSnap(): void;
}

declare module './canvasState' {
  // eslint-disable-next-line @typescript-eslint/no-empty-object-type
  interface CanvasState extends UiSlice {}
}

export const createUiSlice =
  (start: CanvasStartState): SliceCreator<UiSlice> =>
  (set, get) => ({
    selectedNodeIds: [],
    editingNodeId: null,
    slashOpen: false,
    activeLeftPanel: '',
    contextMenu: null,
    characters: start.characters,
    pageViewports: start.pageViewports,
    hydratedAt: 0,
    pendingCenterNodeId: null,
    activeRunningEdgeId: null,
    showMinimap: false,
    hideEdges: false,
    gridSnap: false,

    setSelectedNodes(ids) {
      const wanted = new Set(ids);
      const { nodes } = get();
      let next: typeof nodes | null = null;
      for (let i = 0; i < nodes.length; i += 1) {
        const n = nodes[i];
        const sel = wanted.has(n.id);
        if (Boolean(n.selected) !== sel) {
          next ??= copyForReplacing(nodes);
          next[i] = { ...n, selected: sel };
        }
      }
      set(next ? { selectedNodeIds: ids, nodes: next } : { selectedNodeIds: ids });
    },

    consumeCenterNodeId() {
      const id = get().pendingCenterNodeId;
      if (id !== null) set({ pendingCenterNodeId: null });
      return id;
    },

    setPendingCenterNodeId: (id) => set({ pendingCenterNodeId: id }),
    setEditingNode: (id) => set({ editingNodeId: id }),
    toggleSlash: (open) => set({ slashOpen: open }),
    setActiveLeftPanel: (panel) => set({ activeLeftPanel: panel }),
    setContextMenu: (menu) => set({ contextMenu: menu }),
    setActiveRunningEdgeId: (id) => set({ activeRunningEdgeId: id }),

    setPageViewport(viewport, pageKey) {
      const key = pageKey || activePageKey(get().activePageId);
      set({ pageViewports: { ...get().pageViewports, [key]: viewport } });
    },

    addCharacter(nodeId, name) {
      const s = get();
      const node = s.nodes.find((n) => n.id === nodeId);
      if (!node) return;
      set({
        characters: [
          ...s.characters,
          {
            id: newCharacterId(),
            name: name || characterName(s.characters.length + 1),
            nodeId,
            prompt: node.data.prompt,
            thumbnailUrl: node.data.thumbnailUrl,
            createdAt: Date.now(),
          },
        ],
      });
    },

    removeCharacter(id) {
      const { characters } = get();
      if (characters.some((c) => c.id === id)) set({ characters: characters.filter((c) => c.id !== id) });
    },

    toggleMinimap: () => set({ showMinimap: !get().showMinimap }),
    toggleHideEdges: () => set({ hideEdges: !get().hideEdges }),
    toggleGridSnap: () => set({ gridSnap: !get().gridSnap }),
  });
