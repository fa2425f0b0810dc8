import type { CanvasState } from './canvasState';
import type { UndoSnapshot } from '../types';

export const undoLimit = 50;

/** The live page's three lists. Lists are replaced, never changed in place, so sharing them is a copy. */
export function liveSnapshot(s: Pick<CanvasState, 'nodes' | 'edges' | 'groups'>): UndoSnapshot {
  return { nodes: s.nodes, edges: s.edges, groups: s.groups };
}

/** `stack` with `entry` appended, keeping the newest `undoLimit`. */
export function pushCapped(stack: readonly UndoSnapshot[], entry: UndoSnapshot): UndoSnapshot[] {
  const from = stack.length >= undoLimit ? stack.length - undoLimit + 1 : 0;
  const next = stack.slice(from);
  next.push(entry);
  return next;
}

/** The fields of one recorded undo step: the page as it stood before the change. */
export function undoStep(s: CanvasState): Pick<CanvasState, 'past' | 'future'> {
  return { past: pushCapped(s.past, liveSnapshot(s)), future: [] };
}
