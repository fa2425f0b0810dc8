/** Small builders for the canvas tests and the benchmark. */
import type { NodeKind } from './catalogue';
import type { CanvasEdge, CanvasNode, NodeData } from './types';

export function node(id: string, data: Partial<NodeData> = {}, extra: Partial<CanvasNode> = {}): CanvasNode {
  const kind = (data.kind ?? 'text') as NodeKind;
  return {
    id,
    type: kind,
    position: { x: 0, y: 0 },
    selected: false,
    ...extra,
    data: { kind, label: id, status: 'idle', ...data },
  };
}

export const done = (id: string, extra: Partial<NodeData> = {}) => node(id, { status: 'done', result: `r-${id}`, ...extra });

export function edge(source: string, target: string, extra: Partial<CanvasEdge> = {}): CanvasEdge {
  return { id: `flow-edge-${source}-${target}`, source, target, sourceHandle: null, targetHandle: null, ...extra };
}

/** A chain n0 → n1 → … of `count` finished nodes. */
export function chain(count: number): { nodes: CanvasNode[]; edges: CanvasEdge[] } {
  const nodes: CanvasNode[] = [];
  const edges: CanvasEdge[] = [];
  for (let i = 0; i < count; i += 1) {
    nodes.push(done(`n${i}`, { prompt: `p${i}` }));
    if (i > 0) edges.push(edge(`n${i - 1}`, `n${i}`));
  }
  return { nodes, edges };
}
