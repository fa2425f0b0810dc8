import type { NodeKind } from '../catalogue';
import { autoLayoutPositions, markDownstreamStale } from '../graph';
import { newNodeId } from '../ids';
import { copyForReplacing, hasNode, indexOfNode, withMember } from '../nodeIndex';
import { contentKeys, copiedNodeData, overlayData, runtimeKeys, typingKeys } from '../keys';
import { defaultNodeData } from '../nodeDefaults';
import { canvasSeams } from '../seams';
import type { CanvasEdge, CanvasNode, NodeData, NodeDataPatch, NodeStatus, XY } from '../types';
import type { SliceCreator } from './canvasState';
import { endDragIfGone, isResizeOpen, isTypingBurstOpen, setResizeOpen, touchTypingBurst } from './editingSession';
import { buildConnectionEdge, releaseNodeResources, withoutEdgesOf } from './graphSlice';
import { undoStep } from './undoSteps';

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

declare module './canvasState' {
  // eslint-disable-next-line @typescript-eslint/no-empty-object-type
  interface CanvasState extends EditSlice {}
}

const own = Object.prototype.hasOwnProperty;

/** A copy of a node with its data copied one level deep. */
function clipboardCopy(node: CanvasNode): CanvasNode {
  const data = { ...node.data } as Record<string, unknown>;
  for (const k of Object.keys(data)) {
    const v = data[k];
    if (Array.isArray(v)) data[k] = v.slice();
    else if (v && typeof v === 'object') data[k] = { ...(v as object) };
  }
  return { ...node, position: { ...node.position }, data: data as NodeData };
}

/** A new node made from an existing one (paste, duplicate): new id, place, no selection, no shared job. */
function nodeCopy(node: CanvasNode, position: XY): CanvasNode {
  const { dragging: _dragging, ...rest } = node;
  return { ...rest, id: newNodeId(node.type), position, data: copiedNodeData(node.data), selected: false };
}

function newNode(kind: NodeKind, position: XY | undefined, patch?: NodeDataPatch): CanvasNode {
  const base = defaultNodeData(kind);
  return {
    id: newNodeId(kind),
    type: kind,
    position: position ? { x: position.x, y: position.y } : { x: 200 + Math.random() * 200, y: 150 + Math.random() * 200 },
    data: patch ? overlayData(base, patch) : base,
    selected: false,
  };
}

/** What a node write does to the undo stack: nothing, a typing burst, or one step. */
export type WriteRecord = 'none' | 'typing' | 'step';

/**
 * The node list after one write of node data, with the staleness rule
 * applied, and how the write is recorded for undo; null when the list has no
 * such node. A write that changes nothing returns the same list. The live
 * page's `updateNodeData` and a run writing to its node on a page that is not
 * shown both go through here.
 */
export function patchNodeIn(
  nodes: CanvasNode[],
  edges: readonly CanvasEdge[],
  nodeId: string,
  patch: NodeDataPatch,
): { nodes: CanvasNode[]; record: WriteRecord } | null {
  const i = indexOfNode(nodes, nodeId);
  if (i < 0) return null;
  const node = nodes[i];
  const before = node.data as Record<string, unknown>;
  const p = patch as Record<string, unknown>;
  // One pass over the patch: does it change anything, does it change
  // content, is it runtime-only, does it type, and can it be laid over a
  // copy of the data (every member already there and none removed).
  let differs = false;
  let changed = false;
  let runtimeOnly = true;
  let typing = false;
  let inPlace = true;
  for (const k in p) {
    if (!own.call(p, k)) continue;
    const v = p[k];
    if (!runtimeKeys.has(k)) {
      runtimeOnly = false;
      if (typingKeys.has(k)) typing = true;
    }
    if (v === undefined ? !(k in before) : before[k] === v) continue;
    differs = true;
    if (contentKeys.has(k)) changed = true;
    if (v === undefined || !own.call(before, k)) inPlace = false;
  }
  let data = node.data;
  if (differs) {
    if (inPlace) {
      const next = { ...before };
      for (const k in p) if (own.call(p, k)) next[k] = p[k];
      data = next as NodeData;
    } else data = overlayData(node.data, patch);
  }
  if (patch.status === 'done') {
    if (data.stale) data = overlayData(data, { stale: undefined });
  } else if (changed && data.status === 'done' && data.result && !data.stale) {
    data = withMember(data, 'stale', true);
  }
  // A write that changes nothing keeps every record and records nothing.
  if (data === node.data) return { nodes, record: 'none' };

  let next = copyForReplacing(nodes);
  next[i] = { ...node, data };
  if (changed && patch.status !== 'done') next = markDownstreamStale(next, edges, nodeId);
  return { nodes: next, record: runtimeOnly ? 'none' : typing ? 'typing' : 'step' };
}

export const createEditSlice: SliceCreator<EditSlice> = (set, get) => ({
  clipboard: [],

  copySelected() {
    const { nodes, selectedNodeIds } = get();
    const ids = new Set(selectedNodeIds);
    set({ clipboard: nodes.filter((n) => ids.has(n.id)).map(clipboardCopy) });
  },

  copyNode(nodeId) {
    const node = get().nodes.find((n) => n.id === nodeId);
    if (node) set({ clipboard: [clipboardCopy(node)] });
  },

  pasteFromClipboard(point) {
    const s = get();
    if (s.clipboard.length === 0) return;
    const copies = s.clipboard.map((n) => nodeCopy(n, { x: point.x + 40, y: point.y + 40 }));
    set({ ...undoStep(s), nodes: [...s.nodes, ...copies] });
  },

  addNode(kind, position, patch) {
    const s = get();
    const node = newNode(kind, position, patch);
    set({ ...undoStep(s), nodes: [...s.nodes, node], editingNodeId: null, pendingCenterNodeId: node.id });
    return node.id;
  },

  addNodeWithConnection(kind, position, from) {
    const s = get();
    const node = newNode(kind, position);
    const connection =
      from.handleType === 'target'
        ? { source: node.id, sourceHandle: 'right', target: from.nodeId, targetHandle: from.handleId || 'left' }
        : { source: from.nodeId, sourceHandle: from.handleId || 'right', target: node.id, targetHandle: 'left' };
    const edges: CanvasEdge[] = from.nodeId ? [...s.edges, buildConnectionEdge(connection)] : s.edges;
    set({ ...undoStep(s), nodes: [...s.nodes, node], edges, editingNodeId: null });
    return node.id;
  },

  updateNodeData(nodeId, patch) {
    const s = get();
    const next = patchNodeIn(s.nodes, s.edges, nodeId, patch);
    if (!next || next.nodes === s.nodes) return;
    if (next.record === 'none') {
      set({ nodes: next.nodes });
    } else if (next.record === 'typing') {
      const opening = !isTypingBurstOpen();
      touchTypingBurst();
      set(opening ? { ...undoStep(s), nodes: next.nodes } : { nodes: next.nodes });
    } else {
      set({ ...undoStep(s), nodes: next.nodes });
    }
  },

  deleteNode(nodeId) {
    const s = get();
    const node = s.nodes.find((n) => n.id === nodeId);
    if (!node) return;
    releaseNodeResources(node);
    get().stopNodeRun(nodeId);
    set({
      ...undoStep(s),
      nodes: s.nodes.filter((n) => n !== node),
      edges: withoutEdgesOf(s.edges, new Set([nodeId])),
      editingNodeId: s.editingNodeId === nodeId ? null : s.editingNodeId,
    });
    endDragIfGone((id) => id !== nodeId && hasNode(get().nodes, id));
    canvasSeams().syncInflightRegistry(get());
  },

  deleteEdge(edgeId) {
    const s = get();
    if (!s.edges.some((e) => e.id === edgeId)) return;
    set({ ...undoStep(s), edges: s.edges.filter((e) => e.id !== edgeId) });
  },

  duplicateNode(nodeId) {
    const s = get();
    const node = s.nodes.find((n) => n.id === nodeId);
    if (!node) return;
    set({ ...undoStep(s), nodes: [...s.nodes, nodeCopy(node, { x: node.position.x + 60, y: node.position.y + 60 })] });
  },

  setNodeStatus(nodeId, status) {
    const s = get();
    const i = indexOfNode(s.nodes, nodeId);
    if (i < 0 || s.nodes[i].data.status === status) return;
    const nodes = copyForReplacing(s.nodes);
    nodes[i] = { ...nodes[i], data: { ...nodes[i].data, status } };
    set({ nodes });
  },

  resizeNode(nodeId, patch, commit = false) {
    const s = get();
    const opening = !isResizeOpen() && !commit;
    if (opening) setResizeOpen(true);
    const i = indexOfNode(s.nodes, nodeId);
    let nodes = s.nodes;
    const touches = patch.position !== undefined || patch.width !== undefined || patch.height !== undefined;
    if (i >= 0 && touches) {
      const node = s.nodes[i];
      let next: CanvasNode = patch.position ? { ...node, position: { x: patch.position.x, y: patch.position.y } } : node;
      let data = node.data;
      if (patch.width !== undefined) {
        next = withMember(next, 'width', patch.width);
        data = withMember(data, 'width', patch.width);
      }
      if (patch.height !== undefined) {
        next = withMember(next, 'height', patch.height);
        data = withMember(data, 'height', patch.height);
      }
      if (data !== node.data) next = { ...next, data };
      nodes = copyForReplacing(s.nodes);
      nodes[i] = next;
    }
    if (opening) set({ ...undoStep(s), nodes });
    else if (nodes !== s.nodes) set({ nodes });
    if (commit) setResizeOpen(false);
  },

  autoLayout() {
    const s = get();
    if (s.nodes.length < 2) return;
    const positions = autoLayoutPositions(s.nodes, s.edges);
    let moved = false;
    const nodes = s.nodes.map((n) => {
      const p = positions.get(n.id);
      if (!p || (p.x === n.position.x && p.y === n.position.y)) return n;
      moved = true;
      return { ...n, position: p };
    });
    if (moved) set({ ...undoStep(s), nodes });
  },
});
