import type { CanvasEdge, CanvasNode, FlowConnection, XY } from './types';
import { runtimeKeys } from './keys';
import { nodeSize } from './flowAdapter';
import { copyForReplacing, withMember } from './nodeIndex';

/** Successor lists by source id, cached per edge list (lists are never changed in place). */
const successorCache = new WeakMap<readonly CanvasEdge[], Map<string, string[]>>();

function successorsOf(edges: readonly CanvasEdge[]): Map<string, string[]> {
  let map = successorCache.get(edges);
  if (!map) {
    map = new Map();
    for (const e of edges) {
      const list = map.get(e.source);
      if (list) list.push(e.target);
      else map.set(e.source, [e.target]);
    }
    successorCache.set(edges, map);
  }
  return map;
}

/**
 * Marks every finished node below `nodeId` stale. Nodes that do not change
 * keep their identity; when none changes the same list comes back.
 */
export function markDownstreamStale(nodes: CanvasNode[], edges: readonly CanvasEdge[], nodeId: string): CanvasNode[] {
  const succ = successorsOf(edges);
  // A node with nothing below it (the end of a chain, a lone card) is the common case while typing.
  if (!succ.has(nodeId)) return nodes;
  const reached = new Set<string>();
  const queue: string[] = [nodeId];
  for (let i = 0; i < queue.length; i += 1) {
    const next = succ.get(queue[i]);
    if (!next) continue;
    for (const t of next) {
      if (!reached.has(t)) {
        reached.add(t);
        queue.push(t);
      }
    }
  }
  if (reached.size === 0) return nodes;
  let out: CanvasNode[] | null = null;
  for (let i = 0; i < nodes.length; i += 1) {
    const n = nodes[i];
    if (!reached.has(n.id)) continue;
    const d = n.data;
    if (d.status === 'done' && d.result && !d.stale) {
      out ??= copyForReplacing(nodes);
      out[i] = { ...n, data: withMember(d, 'stale', true) };
    }
  }
  return out ?? nodes;
}

/**
 * Whether two node lists are the same for saving: positions and every data
 * member outside the runtime keys. Sizes, selection and the component's own
 * members are not compared. Node ids are unique in a list.
 *
 * The autosave asks this after every store change, run progress included, so
 * it walks both lists side by side: a list made by replacing records at their
 * places shares every other record with its predecessor at the same index,
 * and only lists that were reordered need the lookup by id.
 */
export function nodesEqualIgnoringRuntime(a: readonly CanvasNode[], b: readonly CanvasNode[]): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  let byId: Map<string, CanvasNode> | null = null;
  for (let i = 0; i < b.length; i += 1) {
    const nb = b[i];
    let na: CanvasNode | undefined = a[i];
    if (na === nb) continue;
    if (na.id !== nb.id) {
      if (!byId) {
        byId = new Map();
        for (const n of a) byId.set(n.id, n);
      }
      na = byId.get(nb.id);
      if (!na) return false;
      if (na === nb) continue;
    }
    if (na.position.x !== nb.position.x || na.position.y !== nb.position.y) return false;
    const da = na.data as Record<string, unknown>;
    const db = nb.data as Record<string, unknown>;
    if (da === db) continue;
    for (const k of Object.keys(da)) if (!runtimeKeys.has(k) && da[k] !== db[k]) return false;
    for (const k of Object.keys(db)) if (!runtimeKeys.has(k) && da[k] !== db[k]) return false;
  }
  return true;
}

export const layoutDefaults = { width: 340, height: 320, columnGap: 140, rowGap: 56 } as const;

/** Left-to-right layered positions of the nodes, anchored at the graph's current top-left corner. */
export function autoLayoutPositions(nodes: readonly CanvasNode[], edges: readonly CanvasEdge[]): Map<string, XY> {
  const result = new Map<string, XY>();
  if (nodes.length === 0) return result;
  const index = new Map<string, number>();
  nodes.forEach((n, i) => index.set(n.id, i));
  const succ: number[][] = nodes.map(() => []);
  const indeg = new Array<number>(nodes.length).fill(0);
  for (const e of edges) {
    const s = index.get(e.source);
    const t = index.get(e.target);
    if (s === undefined || t === undefined || s === t) continue;
    succ[s].push(t);
    indeg[t] += 1;
  }
  const layer = new Array<number>(nodes.length).fill(-1);
  const queue: number[] = [];
  for (let i = 0; i < nodes.length; i += 1) {
    if (indeg[i] === 0) {
      layer[i] = 0;
      queue.push(i);
    }
  }
  let highest = 0;
  for (let q = 0; q < queue.length; q += 1) {
    const u = queue[q];
    for (const v of succ[u]) {
      layer[v] = Math.max(layer[v] < 0 ? 0 : layer[v], layer[u] + 1);
      indeg[v] -= 1;
      if (indeg[v] === 0) queue.push(v);
    }
  }
  for (const u of queue) highest = Math.max(highest, layer[u]);
  const joined = new Set(queue);
  const lastLayer = joined.size === nodes.length ? highest : highest + 1;
  const columns: number[][] = Array.from({ length: lastLayer + 1 }, () => []);
  for (let i = 0; i < nodes.length; i += 1) columns[joined.has(i) ? layer[i] : highest + 1].push(i);
  for (const col of columns) {
    col.sort((a, b) => nodes[a].position.y - nodes[b].position.y || nodes[a].position.x - nodes[b].position.x);
  }
  const sizes = nodes.map((n) => nodeSize(n, layoutDefaults));
  const colWidth = columns.map((col) =>
    col.length ? Math.max(...col.map((i) => sizes[i].width)) : layoutDefaults.width,
  );
  const colHeight = columns.map((col) =>
    col.length ? col.reduce((sum, i) => sum + sizes[i].height, 0) + layoutDefaults.rowGap * (col.length - 1) : 0,
  );
  const tallest = Math.max(...colHeight);
  let left = Infinity;
  let top = Infinity;
  for (const n of nodes) {
    left = Math.min(left, n.position.x);
    top = Math.min(top, n.position.y);
  }
  let x = left;
  columns.forEach((col, c) => {
    let y = top + (tallest - colHeight[c]) / 2;
    for (const i of col) {
      result.set(nodes[i].id, { x: x + (colWidth[c] - sizes[i].width) / 2, y });
      y += sizes[i].height + layoutDefaults.rowGap;
    }
    x += colWidth[c] + layoutDefaults.columnGap;
  });
  return result;
}

/** Id of an edge made from a connection: a null handle counts as empty text. */
export function connectionEdgeId(c: FlowConnection): string {
  return `flow-edge-${c.source}${c.sourceHandle ?? ''}-${c.target}${c.targetHandle ?? ''}`;
}

/** Whether an edge already links the same ends through the same handles. */
export function isDuplicateEdge(edges: readonly CanvasEdge[], c: FlowConnection): boolean {
  const sh = c.sourceHandle ?? null;
  const th = c.targetHandle ?? null;
  return edges.some(
    (e) => e.source === c.source && e.target === c.target && (e.sourceHandle ?? null) === sh && (e.targetHandle ?? null) === th,
  );
}
