/** Dependency order of batch runs: run-all waves and the cascade below a node. */
import type { CanvasEdge } from '../types';

/** Nodes a run-all runs at the same time. */
export const runAllConcurrency = 3;

/**
 * The waves of a run-all: wave 1 holds the nodes without an upstream, each
 * later wave the nodes whose upstreams all lie in earlier waves, each in
 * node-list order. Nodes on a cycle, or below one, are in no wave. Edges whose
 * ends are not both in `ids` are ignored.
 */
export function dependencyWaves(ids: readonly string[], edges: readonly CanvasEdge[]): string[][] {
  const known = new Set(ids);
  const indegree = new Map<string, number>();
  const successors = new Map<string, string[]>();
  for (const id of ids) indegree.set(id, 0);
  for (const e of edges) {
    if (!known.has(e.source) || !known.has(e.target)) continue;
    indegree.set(e.target, indegree.get(e.target)! + 1);
    const list = successors.get(e.source);
    if (list) list.push(e.target);
    else successors.set(e.source, [e.target]);
  }
  const order = new Map(ids.map((id, i) => [id, i] as const));
  const waves: string[][] = [];
  const finished = new Set<string>();
  let ready = ids.filter((id) => indegree.get(id) === 0);
  while (ready.length > 0) {
    waves.push(ready);
    const next: string[] = [];
    for (const id of ready) finished.add(id);
    for (const id of ready) {
      for (const s of successors.get(id) ?? []) {
        if (finished.has(s)) continue;
        const d = indegree.get(s)! - 1;
        indegree.set(s, d);
        if (d === 0) next.push(s);
      }
    }
    ready = [...new Set(next)].sort((a, b) => order.get(a)! - order.get(b)!);
  }
  return waves;
}

/** `list` cut into consecutive batches of at most `size`. */
export function inBatches<T>(list: readonly T[], size: number = runAllConcurrency): T[][] {
  const out: T[][] = [];
  for (let i = 0; i < list.length; i += size) out.push(list.slice(i, i + size));
  return out;
}

/** The node and every node reachable from it along edges, breadth first. */
export function downstreamSet(startId: string, edges: readonly CanvasEdge[]): string[] {
  const successors = new Map<string, string[]>();
  for (const e of edges) {
    const list = successors.get(e.source);
    if (list) list.push(e.target);
    else successors.set(e.source, [e.target]);
  }
  const seen = new Set([startId]);
  const out = [startId];
  for (let i = 0; i < out.length; i += 1) {
    for (const t of successors.get(out[i]) ?? []) {
      if (seen.has(t)) continue;
      seen.add(t);
      out.push(t);
    }
  }
  return out;
}

/**
 * The run order of a cascade's set: in-degrees over the edges inside the set,
 * a queue of the set's nodes of in-degree 0 in collection order, each
 * successor appended when its in-degree drops to 0. Nodes on or below a cycle
 * inside the set are left out.
 */
export function cascadeOrder(set: readonly string[], edges: readonly CanvasEdge[]): string[] {
  const inSet = new Set(set);
  const indegree = new Map<string, number>(set.map((id) => [id, 0]));
  const successors = new Map<string, string[]>();
  for (const e of edges) {
    if (!inSet.has(e.source) || !inSet.has(e.target)) continue;
    indegree.set(e.target, indegree.get(e.target)! + 1);
    const list = successors.get(e.source);
    if (list) list.push(e.target);
    else successors.set(e.source, [e.target]);
  }
  const queue = set.filter((id) => indegree.get(id) === 0);
  for (let i = 0; i < queue.length; i += 1) {
    for (const t of successors.get(queue[i]) ?? []) {
      const d = indegree.get(t)! - 1;
      indegree.set(t, d);
      if (d === 0) queue.push(t);
    }
  }
  return queue;
}

/**
 * The wall time a perfect three-at-a-time run-all needs: per wave, ceil(nodes
 * / 3) batches, each lasting one run.
 */
export function runAllLowerBound(waves: readonly (readonly string[])[], runMs: number): number {
  let batches = 0;
  for (const w of waves) batches += Math.ceil(w.length / runAllConcurrency);
  return batches * runMs;
}
