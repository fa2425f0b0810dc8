/**
 * The one place where the node-graph component's change events meet the
 * canvas store. The component hands its changes over as a change set (or,
 * from tests and older callers, as a plain list); the store works on plain
 * lists with these rules:
 *
 * - a measured size goes into `measured` only; `width`/`height` on the record
 *   are the fixed size the user gave by resizing, so a first measurement never
 *   freezes a card at that size;
 * - untouched records keep their place and identity, and a change that leaves a
 *   record as it was (the same measured size, the same selection) keeps it too;
 * - `data` changes are not applied here: node data is written only through
 *   `updateNodeData`, which the store calls for them.
 */
import type { CanvasEdge, CanvasNode, NodeDataPatch, XY } from './types';

export interface FlowPositionChange {
  id: string;
  type: 'position';
  position?: XY;
  positionAbsolute?: XY;
  dragging?: boolean;
}
export interface FlowDimensionChange {
  id: string;
  type: 'dimensions';
  dimensions?: { width: number; height: number };
  resizing?: boolean;
  setAttributes?: boolean | 'width' | 'height';
}
export interface FlowSelectChange {
  id: string;
  type: 'select';
  selected: boolean;
}
export interface FlowRemoveChange {
  id: string;
  type: 'remove';
}
export interface FlowAddChange<T> {
  id?: string;
  type: 'add';
  item: T;
  index?: number;
}
export interface FlowReplaceChange<T> {
  id: string;
  type: 'replace';
  item: T;
}
export interface FlowUpdateChange<T> {
  id: string;
  type: 'update';
  item: Partial<T>;
}
export interface FlowDataChange {
  id: string;
  type: 'data';
  data: NodeDataPatch;
  replace?: boolean;
}

export type FlowNodeChange =
  | FlowPositionChange
  | FlowDimensionChange
  | FlowSelectChange
  | FlowRemoveChange
  | FlowAddChange<CanvasNode>
  | FlowReplaceChange<CanvasNode>
  | FlowUpdateChange<CanvasNode>
  | FlowDataChange;

export type FlowEdgeChange =
  | FlowSelectChange
  | FlowRemoveChange
  | FlowAddChange<CanvasEdge>
  | FlowReplaceChange<CanvasEdge>
  | FlowUpdateChange<CanvasEdge>
  | { id: string; type: 'data'; data: Record<string, unknown>; replace?: boolean };

/** What the component hands over: a change set (iterable, with `toArray`) or a plain list. */
export type ChangesInput<C> = readonly C[] | Iterable<C> | { toArray(): C[] };

export function toChangeList<C>(input: ChangesInput<C>): C[] {
  if (Array.isArray(input)) return input as C[];
  if (input && typeof (input as { toArray?: unknown }).toArray === 'function') {
    return (input as { toArray(): C[] }).toArray();
  }
  return Array.from(input as Iterable<C>);
}

/** Size of a node for layout: the fixed size, else the measured one, else the data's, else the fallback. */
export function nodeSize(node: CanvasNode, fallback: { width: number; height: number }): { width: number; height: number } {
  return {
    width: node.width ?? node.measured?.width ?? node.data.width ?? fallback.width,
    height: node.height ?? node.measured?.height ?? node.data.height ?? fallback.height,
  };
}

function applyOne(node: CanvasNode, change: FlowNodeChange): CanvasNode {
  switch (change.type) {
    case 'position': {
      const moves = change.position !== undefined && (change.position.x !== node.position.x || change.position.y !== node.position.y);
      const flag = change.dragging !== undefined && change.dragging !== node.dragging;
      if (!moves && !flag) return node;
      const next = { ...node };
      if (moves) next.position = { x: change.position!.x, y: change.position!.y };
      if (change.dragging !== undefined) next.dragging = change.dragging;
      return next;
    }
    case 'dimensions': {
      let next = node;
      const d = change.dimensions;
      if (d && (node.measured?.width !== d.width || node.measured?.height !== d.height)) {
        next = { ...next, measured: { width: d.width, height: d.height } };
      }
      // An explicit request for a fixed size (the component's own resizer).
      if (d && (change.setAttributes === true || change.setAttributes === 'width') && next.width !== d.width) {
        next = next === node ? { ...next } : next;
        next.width = d.width;
      }
      if (d && (change.setAttributes === true || change.setAttributes === 'height') && next.height !== d.height) {
        next = next === node ? { ...next } : next;
        next.height = d.height;
      }
      if (typeof change.resizing === 'boolean' && node.resizing !== change.resizing) {
        next = { ...next, resizing: change.resizing };
      }
      return next;
    }
    case 'select':
      return node.selected === change.selected ? node : { ...node, selected: change.selected };
    case 'replace':
      return change.item;
    case 'update':
      return { ...node, ...change.item, data: node.data };
    default:
      return node;
  }
}

function groupById<C extends { id?: string; type: string }>(changes: readonly C[]): Map<string, C[]> {
  const map = new Map<string, C[]>();
  for (const c of changes) {
    if (c.type === 'add' || c.id === undefined) continue;
    const list = map.get(c.id);
    if (list) list.push(c);
    else map.set(c.id, [c]);
  }
  return map;
}

function addedItems<T extends { id: string }>(changes: readonly { type: string; item?: unknown; index?: number }[]) {
  return changes.filter((c) => c.type === 'add').map((c) => ({ item: c.item as T, index: c.index }));
}

/**
 * Applies node changes (all but `data`) in one pass: removed nodes go, added
 * ones are inserted (at their index when given, else at the end), every
 * other record keeps its place, and its identity when nothing changes it.
 */
export function applyNodeChangeList(nodes: CanvasNode[], changes: readonly FlowNodeChange[]): CanvasNode[] {
  const byId = groupById(changes);
  let changed = false;
  const out: CanvasNode[] = [];
  for (const node of nodes) {
    const list = byId.get(node.id);
    if (!list) {
      out.push(node);
      continue;
    }
    let next: CanvasNode | null = node;
    for (const c of list) {
      if (c.type === 'remove') {
        next = null;
        break;
      }
      next = applyOne(next, c);
    }
    if (next !== node) changed = true;
    if (next) out.push(next);
  }
  const added = addedItems<CanvasNode>(changes);
  for (const { item, index } of added) {
    changed = true;
    if (index !== undefined && index >= 0 && index <= out.length) out.splice(index, 0, item);
    else out.push(item);
  }
  return changed ? out : nodes;
}

/**
 * Whether two lists of nodes differ in measured sizes at most: the same nodes in the same order,
 * each the same object or a copy whose only other value is its `measured` size.
 */
export function sameButMeasured(a: readonly CanvasNode[], b: readonly CanvasNode[]): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i += 1) {
    const x = a[i] as unknown as Record<string, unknown>;
    const y = b[i] as unknown as Record<string, unknown>;
    if (x === y) continue;
    for (const k in x) if (k !== 'measured' && x[k] !== y[k]) return false;
    for (const k in y) if (k !== 'measured' && !(k in x)) return false;
  }
  return true;
}

function applyEdgeOne(edge: CanvasEdge, change: FlowEdgeChange): CanvasEdge {
  switch (change.type) {
    case 'select':
      return edge.selected === change.selected ? edge : { ...edge, selected: change.selected };
    case 'replace':
      return change.item;
    case 'update':
      return { ...edge, ...change.item };
    case 'data':
      return { ...edge, data: change.replace ? change.data : { ...((edge.data as object) ?? {}), ...change.data } };
    default:
      return edge;
  }
}

export function applyEdgeChangeList(edges: CanvasEdge[], changes: readonly FlowEdgeChange[]): CanvasEdge[] {
  const byId = groupById(changes);
  let changed = false;
  const out: CanvasEdge[] = [];
  for (const edge of edges) {
    const list = byId.get(edge.id);
    if (!list) {
      out.push(edge);
      continue;
    }
    let next: CanvasEdge | null = edge;
    for (const c of list) {
      if (c.type === 'remove') {
        next = null;
        break;
      }
      next = applyEdgeOne(next, c);
    }
    if (next !== edge) changed = true;
    if (next) out.push(next);
  }
  for (const { item, index } of addedItems<CanvasEdge>(changes)) {
    changed = true;
    if (index !== undefined && index >= 0 && index <= out.length) out.splice(index, 0, item);
    else out.push(item);
  }
  return changed ? out : edges;
}
