import { defaultPageKey, groupName, groupPalette } from '../catalogue';
import {
  applyEdgeChangeList,
  applyNodeChangeList,
  toChangeList,
  type ChangesInput,
  type FlowDataChange,
  type FlowEdgeChange,
  type FlowNodeChange,
} from '../flowAdapter';
import { connectionEdgeId, isDuplicateEdge } from '../graph';
import { newGroupId } from '../ids';
import { hasNode } from '../nodeIndex';
import { canvasSeams } from '../seams';
import type { CanvasEdge, CanvasNode, FlowConnection, NodeGroup, PageState } from '../types';
import { releaseCreditHold } from '../creditsStore';
import type { CanvasStartState, SliceCreator } from './canvasState';
import { closeTypingBurst, endDrag, endDragIfGone, isDragInProgress, noteDragged, startDrag } from './editingSession';
import { undoStep } from './undoSteps';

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

declare module './canvasState' {
  // eslint-disable-next-line @typescript-eslint/no-empty-object-type
  interface CanvasState extends GraphSlice {}
}

export const activePageKey = (activePageId: string) => activePageId || defaultPageKey;

const emptyPage = (): PageState => ({ nodes: [], edges: [], groups: [], past: [], future: [] });

/** Cancels the node's video job and returns its credit hold, as removing a node requires. */
export function releaseNodeResources(node: CanvasNode): void {
  if (node.data.jobId) canvasSeams().jobs.cancelRunningTask(node.id);
  if (node.data.jobTxnId) releaseCreditHold(node.data.jobTxnId);
}

/** The edge list without the edges attached to any of `ids`; the same list when none is. */
export function withoutEdgesOf(edges: CanvasEdge[], ids: ReadonlySet<string>): CanvasEdge[] {
  if (!edges.some((e) => ids.has(e.source) || ids.has(e.target))) return edges;
  return edges.filter((e) => !ids.has(e.source) && !ids.has(e.target));
}

export function buildConnectionEdge(c: FlowConnection): CanvasEdge {
  const marker = c.markerEnd && typeof c.markerEnd === 'object' ? (c.markerEnd as object) : {};
  return {
    ...c,
    id: connectionEdgeId(c),
    source: c.source,
    target: c.target,
    sourceHandle: c.sourceHandle ?? null,
    targetHandle: c.targetHandle ?? null,
    animated: true,
    markerEnd: { ...marker, type: 'arrowclosed' },
  };
}

export const createGraphSlice =
  (start: CanvasStartState): SliceCreator<GraphSlice> =>
  (set, get) => ({
    nodes: start.nodes,
    edges: start.edges,
    groups: start.groups,
    activePageId: start.activePageId,
    pageData: start.pageData,

    setActivePage(pageId) {
      const s = get();
      if (pageId === s.activePageId) return;
      closeTypingBurst();
      const stashed: PageState = { nodes: s.nodes, edges: s.edges, groups: s.groups, past: s.past, future: s.future };
      const pageData = { ...s.pageData, [activePageKey(s.activePageId)]: stashed };
      const target = pageData[activePageKey(pageId)] ?? emptyPage();
      set({
        activePageId: pageId,
        pageData,
        nodes: target.nodes,
        edges: target.edges,
        groups: target.groups,
        past: target.past,
        future: target.future,
        selectedNodeIds: [],
        editingNodeId: null,
        slashOpen: false,
      });
      setTimeout(() => canvasSeams().resumeCanvasJobs(get()), 0);
    },

    onNodesChange(input) {
      const all = toChangeList<FlowNodeChange>(input);
      const dataChanges = all.filter((c): c is FlowDataChange => c.type === 'data');
      const changes = dataChanges.length ? all.filter((c) => c.type !== 'data') : all;
      const s = get();

      const dragSteps = changes.filter((c) => c.type === 'position' && c.dragging === true);
      if (dragSteps.length) {
        if (isDragInProgress()) {
          noteDragged(dragSteps.map((c) => c.id as string));
          set({ nodes: applyNodeChangeList(s.nodes, changes) });
        } else {
          set({ nodes: applyNodeChangeList(s.nodes, changes), ...undoStep(s) });
          startDrag(dragSteps.map((c) => c.id as string));
        }
      } else if (changes.some((c) => c.type === 'position')) {
        set({ nodes: applyNodeChangeList(s.nodes, changes) });
        endDrag();
      } else if (changes.some((c) => c.type === 'add' || c.type === 'remove')) {
        const removed = new Set(changes.filter((c) => c.type === 'remove').map((c) => c.id as string));
        for (const n of s.nodes) {
          if (!removed.has(n.id)) continue;
          releaseNodeResources(n);
          get().stopNodeRun(n.id);
        }
        const nodes = applyNodeChangeList(s.nodes, changes);
        const gone = new Set([...removed].filter((id) => !hasNode(nodes, id)));
        // Removals of ids that name no node change nothing and record nothing.
        if (nodes !== s.nodes) set({
          ...undoStep(s),
          nodes,
          edges: withoutEdgesOf(s.edges, gone),
          editingNodeId: s.editingNodeId && gone.has(s.editingNodeId) ? null : s.editingNodeId,
        });
        if (removed.size) {
          endDragIfGone((id) => hasNode(nodes, id));
          canvasSeams().syncInflightRegistry(get());
        }
      } else if (changes.length) {
        const nodes = applyNodeChangeList(s.nodes, changes);
        if (nodes !== s.nodes) set({ nodes });
      }
      for (const c of dataChanges) get().updateNodeData(c.id, c.data);
    },

    onEdgesChange(input) {
      const changes = toChangeList(input);
      const s = get();
      const edges = applyEdgeChangeList(s.edges, changes);
      if (edges === s.edges) return;
      if (changes.some((c) => c.type === 'remove')) set({ edges, ...undoStep(s) });
      else set({ edges });
    },

    onConnect(connection) {
      const s = get();
      if (!connection.source || !connection.target || isDuplicateEdge(s.edges, connection)) return;
      set({ ...undoStep(s), edges: [...s.edges, buildConnectionEdge(connection)] });
    },

    groupSelected() {
      const s = get();
      if (s.selectedNodeIds.length < 2) return;
      const n = s.groups.length;
      set({
        ...undoStep(s),
        groups: [
          ...s.groups,
          { id: newGroupId(), name: groupName(n + 1), nodeIds: [...s.selectedNodeIds], color: groupPalette[n % groupPalette.length] },
        ],
      });
    },

    ungroup(groupId) {
      const s = get();
      if (!s.groups.some((g) => g.id === groupId)) return;
      set({ ...undoStep(s), groups: s.groups.filter((g) => g.id !== groupId) });
    },
  });
