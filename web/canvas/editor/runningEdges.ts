import type { CanvasEdge } from '../engine';
import { runningEdgeStyle } from './catalogue';

/** The edges handed to the view: none while hidden; the running one restyled as the flowing edge. */
export function viewEdges(edges: CanvasEdge[], runningId: string | null, hidden: boolean): CanvasEdge[] {
  if (hidden) return [];
  if (!runningId) return edges;
  const i = edges.findIndex((e) => e.id === runningId);
  if (i < 0) return edges;
  const out = edges.slice();
  const e = edges[i];
  out[i] = { ...e, type: 'flowing', animated: true, style: { ...(e.style ?? {}), ...runningEdgeStyle } };
  return out;
}
