/** The layout of a skill's chain of nodes. */
import type { CanvasEdge, CanvasNode, XY } from '../types';

export const chainStep = 600;
export const chainOffset = 500;
export const chainColour = '#4b3fe3';

/** Where the chain starts: the origin on an empty page, else right of the right-most node at the highest row. */
export function chainStart(nodes: readonly CanvasNode[], origin: XY): XY {
  if (nodes.length === 0) return { x: origin.x, y: origin.y };
  let maxX = -Infinity;
  let minY = Infinity;
  for (const n of nodes) {
    if (n.position.x > maxX) maxX = n.position.x;
    if (n.position.y < minY) minY = n.position.y;
  }
  return { x: maxX + chainOffset, y: minY };
}

/** The prompt of step i: the first carries the request after its prefix, the others their prefix alone (the request when empty). */
export function chainStepPrompt(i: number, promptPrefix: string | undefined, request: string): string {
  const prefix = promptPrefix ?? '';
  if (i === 0) return prefix + request;
  return prefix || request;
}

/** The edge that links step `i` to the next. */
export function chainEdge(source: string, target: string, i: number, now: number): CanvasEdge {
  return {
    id: `edge-${source}-${target}-${now + i}`,
    source,
    target,
    sourceHandle: 'right',
    targetHandle: 'left',
    animated: true,
    style: { stroke: chainColour, strokeWidth: 2 },
    markerEnd: { type: 'arrowclosed', color: chainColour },
  };
}
