import { characterName } from '../catalogue';
import { newCharacterId } from '../ids';
import { copyForReplacing } from '../nodeIndex';
import type { CanvasStartState, SliceCreator, UiSlice } from './canvasState';
import { activePageKey } from './graphSlice';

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
