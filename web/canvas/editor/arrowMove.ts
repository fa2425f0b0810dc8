/**
 * Moving the selected nodes with the arrow keys. Positions are written
 * straight into the store; one undo step covers each 350 ms window, counted
 * from the first move of a burst.
 */
import { undoLimit, type CanvasState } from '../engine';

type StoreLike = { getState(): CanvasState; setState(patch: Partial<CanvasState>): void };

export const arrowWindowMs = 350;
let arrowMoveTimer: ReturnType<typeof setTimeout> | null = null;

/** Closes the current undo window (a page switch must not share one with the page before). */
export function resetArrowMoveWindow(): void {
  if (arrowMoveTimer !== null) clearTimeout(arrowMoveTimer);
  arrowMoveTimer = null;
}

export function arrowStep(key: string, shift: boolean): { dx: number; dy: number } | null {
  const step = shift ? 10 : 1;
  switch (key) {
    case 'ArrowUp':
      return { dx: 0, dy: -step };
    case 'ArrowDown':
      return { dx: 0, dy: step };
    case 'ArrowLeft':
      return { dx: -step, dy: 0 };
    case 'ArrowRight':
      return { dx: step, dy: 0 };
    default:
      return null;
  }
}

export function moveSelectedBy(store: StoreLike, dx: number, dy: number): void {
  const s = store.getState();
  const ids = new Set(s.selectedNodeIds);
  if (ids.size === 0) return;
  const nodes = s.nodes.map((n) => (ids.has(n.id) ? { ...n, position: { x: n.position.x + dx, y: n.position.y + dy } } : n));
  if (arrowMoveTimer === null) {
    const past = [...s.past, { nodes: s.nodes, edges: s.edges, groups: s.groups }];
    store.setState({ nodes, past: past.length > undoLimit ? past.slice(past.length - undoLimit) : past, future: [] });
    arrowMoveTimer = setTimeout(() => {
      arrowMoveTimer = null;
    }, arrowWindowMs);
  } else {
    store.setState({ nodes });
  }
}
