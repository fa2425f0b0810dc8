import type { StoreApi } from 'zustand';
import type { NodeKind } from '../catalogue';
import type { ChangesInput, FlowEdgeChange, FlowNodeChange } from '../flowAdapter';
import type { GenerationSlice } from './generationSlice';
import type { PendingSlice } from './pendingSlice';
import type {
  CanvasEdge,
  CanvasNode,
  Character,
  ContextMenuState,
  FlowConnection,
  LeftPanel,
  NodeDataPatch,
  NodeGroup,
  NodeStatus,
  PageState,
  PageViewport,
  UndoSnapshot,
  XY,
} from '../types';

export interface GraphSlice {
  nodes: CanvasNode[];
  edges: CanvasEdge[];
  groups: NodeGroup[];
  activePageId: string;
  pageData: Record<string, PageState>;
  setActivePage(pageId: string): void;
  onNodesChange(changes: ChangesInput<FlowNodeChange>): void;
  onEdgesChange(changes: ChangesInput<FlowEdgeChange>): void;
  onConnect(connection: FlowConnection): void;
  groupSelected(): void;
  ungroup(groupId: string): void;
}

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

export interface ConnectFrom {
  nodeId: string;
  handleId?: string | null;
  handleType: 'source' | 'target';
}

export interface ResizePatch {
  position?: XY;
  width?: number;
  height?: number;
}

export interface EditSlice {
  clipboard: CanvasNode[];
  copySelected(): void;
  copyNode(nodeId: string): void;
  pasteFromClipboard(point: XY): void;
  addNode(kind: NodeKind, position?: XY, patch?: NodeDataPatch): string;
  addNodeWithConnection(kind: NodeKind, position: XY, from: ConnectFrom): string;
  updateNodeData(nodeId: string, patch: NodeDataPatch): void;
  deleteNode(nodeId: string): void;
  deleteEdge(edgeId: string): void;
  duplicateNode(nodeId: string): void;
  setNodeStatus(nodeId: string, status: NodeStatus): void;
  resizeNode(nodeId: string, patch: ResizePatch, commit?: boolean): void;
  autoLayout(): void;
}

export interface HistorySlice {
  past: UndoSnapshot[];
  future: UndoSnapshot[];
  undo(): void;
  redo(): void;
}

/**
 * Members the store calls when a later slice provides them (the generation
 * slice's reconnection of a stored video job).
 */
export interface OptionalEngineHooks {
  resumeVideoPolling?(node: CanvasNode): Promise<void> | void;
}

/**
 * The assembled canvas store. The generation and pending-task slices join
 * this intersection, and `createCanvasStore`'s list of slices, when they land.
 */
export type CanvasState = GraphSlice & UiSlice & EditSlice & HistorySlice & GenerationSlice & PendingSlice;

export type CanvasSet = StoreApi<CanvasState>['setState'];
export type CanvasGet = () => CanvasState;
export type SliceCreator<T> = (set: CanvasSet, get: CanvasGet) => T;

/** What the store starts from: the stored canvas, or an empty document. */
export interface CanvasStartState {
  activePageId: string;
  pageData: Record<string, PageState>;
  nodes: CanvasNode[];
  edges: CanvasEdge[];
  groups: NodeGroup[];
  characters: Character[];
  pageViewports: Record<string, PageViewport>;
}

export const emptyCanvasStart = (): CanvasStartState => ({
  activePageId: '',
  pageData: {},
  nodes: [],
  edges: [],
  groups: [],
  characters: [],
  pageViewports: {},
});
