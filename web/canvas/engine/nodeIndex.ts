import type { CanvasNode } from './types';

/**
 * Position of every node id, kept per node list. Lists are never changed in
 * place, and a list made by replacing records at their places keeps its
 * predecessor's positions, so a run of writes to single nodes (typing, run
 * progress) finds its node without scanning the list.
 */
const positions = new WeakMap<readonly CanvasNode[], Map<string, number>>();
/** The list most recently looked up or made, checked before the weak map. */
let lastList: readonly CanvasNode[] | null = null;
let lastMap: Map<string, number> | null = null;

function cachedMap(nodes: readonly CanvasNode[]): Map<string, number> | undefined {
  if (nodes === lastList) return lastMap!;
  const map = positions.get(nodes);
  if (map) {
    lastList = nodes;
    lastMap = map;
  }
  return map;
}

/** Lists this short are scanned instead. */
const scanBelow = 32;

export function indexOfNode(nodes: readonly CanvasNode[], id: string): number {
  let map = cachedMap(nodes);
  if (!map) {
    if (nodes.length < scanBelow) {
      for (let i = 0; i < nodes.length; i += 1) if (nodes[i].id === id) return i;
      return -1;
    }
    map = new Map();
    for (let i = 0; i < nodes.length; i += 1) if (!map.has(nodes[i].id)) map.set(nodes[i].id, i);
    positions.set(nodes, map);
    lastList = nodes;
    lastMap = map;
  }
  return map.get(id) ?? -1;
}

export function hasNode(nodes: readonly CanvasNode[], id: string): boolean {
  return indexOfNode(nodes, id) >= 0;
}

/** A copy of the list for replacing records at their places; it shares the id positions. */
export function copyForReplacing(nodes: readonly CanvasNode[]): CanvasNode[] {
  const next = nodes.slice();
  const map = cachedMap(nodes);
  if (map) {
    // Only the newest list is remembered here; older ones keep their own entry.
    lastList = next;
    lastMap = map;
  }
  return next;
}

/** `obj` with one member set. Spreading and then adding a new member is slow in V8, so this avoids it. */
export function withMember<T extends object, K extends string>(obj: T, key: K, value: unknown): T {
  return key in obj ? { ...obj, [key]: value } : Object.assign({}, obj, { [key]: value });
}
