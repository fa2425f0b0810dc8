/** The list of running video jobs in local storage, and their reconnection. */
import type { CanvasState } from '../engine/store/canvasState';
import type { CanvasNode, NodeDataPatch } from '../engine/types';
import { persistKeys, persistText } from './catalogue';
import { isPlainObject, pageKeyOf } from './snapshot';

export interface InflightJob {
  nodeId: string;
  pageId: string;
  jobId: string;
  jobProvider?: string;
  jobPath?: string;
  jobTxnId?: string;
  startedAt?: number;
}

function storage(): Storage | null {
  try {
    return typeof window !== 'undefined' ? window.localStorage : null;
  } catch {
    return null;
  }
}

/** Writes the list, or removes the key when it is empty. Never throws. */
export function writeInflightJobs(list: readonly InflightJob[]): void {
  const s = storage();
  if (!s) return;
  try {
    if (list.length) s.setItem(persistKeys.inflight, JSON.stringify(list));
    else s.removeItem(persistKeys.inflight);
  } catch {
    /* a full or unavailable storage loses only this safety net */
  }
}

/** The valid entries of the stored list; empty on any problem. */
export function readInflightJobs(): InflightJob[] {
  try {
    const text = storage()?.getItem(persistKeys.inflight);
    if (!text) return [];
    const value: unknown = JSON.parse(text);
    if (!Array.isArray(value)) return [];
    return value.filter(
      (e): e is InflightJob => isPlainObject(e) && typeof e.nodeId === 'string' && typeof e.jobId === 'string',
    );
  } catch {
    return [];
  }
}

function entryOf(node: CanvasNode, pageId: string): InflightJob {
  const d = node.data;
  const entry: InflightJob = { nodeId: node.id, pageId, jobId: d.jobId as string };
  if (d.jobProvider !== undefined) entry.jobProvider = d.jobProvider;
  if (d.jobPath !== undefined) entry.jobPath = d.jobPath;
  if (d.jobTxnId !== undefined) entry.jobTxnId = d.jobTxnId;
  if (d.jobStartedAt !== undefined) entry.startedAt = d.jobStartedAt;
  return entry;
}

type RegistryState = Pick<CanvasState, 'activePageId' | 'nodes' | 'pageData'>;

/** The entries the store's nodes give: waiting pages first, then the live page. */
export function inflightEntries(state: RegistryState): InflightJob[] {
  const active = pageKeyOf(state.activePageId);
  const out: InflightJob[] = [];
  for (const [key, page] of Object.entries(state.pageData)) {
    if (key === active) continue;
    for (const n of page.nodes) if (n.data.jobId) out.push(entryOf(n, key));
  }
  for (const n of state.nodes) if (n.data.jobId) out.push(entryOf(n, active));
  return out;
}

/**
 * Of the credit holds pending when the program started, those no kept video
 * job names: a node's job, or an entry of the running-job list read at the
 * start (a job whose id missed the snapshot). Every other run ended with the
 * last session and cannot come back to settle its hold.
 */
export function strandedHoldIds(heldAtStart: readonly string[], state: RegistryState, listedAtStart: readonly InflightJob[]): string[] {
  const kept = new Set<string>();
  for (const entry of [...inflightEntries(state), ...listedAtStart]) if (entry.jobTxnId) kept.add(entry.jobTxnId);
  return heldAtStart.filter((id) => !kept.has(id));
}

export function syncInflightRegistry(state: RegistryState): void {
  writeInflightJobs(inflightEntries(state));
}

export interface ResumeDeps {
  hasRunningTask(nodeId: string): boolean;
}

type ResumeState = Pick<CanvasState, 'activePageId' | 'nodes' | 'updateNodeData'> & {
  resumeVideoPolling?: (node: CanvasNode) => Promise<void> | void;
};

/**
 * Reconnects the running jobs of the active page: nodes that carry a job,
 * then jobs the list names for nodes whose snapshot missed the id. A node
 * whose job is already registered is left alone, so overlapping calls poll
 * each job once. `current` reads the node as it is after a write.
 */
export function resumeCanvasJobsWith(
  state: ResumeState,
  deps: ResumeDeps,
  current: (nodeId: string) => CanvasNode | undefined = (id) => state.nodes.find((n) => n.id === id),
): string[] {
  const handled = new Set<string>();
  const active = pageKeyOf(state.activePageId);
  const resume = state.resumeVideoPolling;
  const test = (node: CanvasNode) => {
    const d = node.data;
    if (!d.jobId || handled.has(node.id)) return;
    if (d.status !== 'generating' && d.status !== 'error') return;
    if (deps.hasRunningTask(node.id)) return;
    handled.add(node.id);
    void Promise.resolve(resume?.(node)).catch(() => {});
  };
  for (const node of state.nodes) test(node);
  for (const entry of readInflightJobs()) {
    if (entry.pageId !== active || handled.has(entry.nodeId)) continue;
    let node = current(entry.nodeId);
    if (!node) continue;
    if (!node.data.jobId) {
      const patch: NodeDataPatch = {
        jobId: entry.jobId,
        jobProvider: entry.jobProvider,
        jobPath: entry.jobPath,
        jobTxnId: entry.jobTxnId,
        jobStartedAt: entry.startedAt,
        status: 'generating',
        stageText: persistText.reconnecting,
      };
      state.updateNodeData(node.id, patch);
      node = current(entry.nodeId) ?? node;
    }
    test(node);
  }
  return [...handled];
}
