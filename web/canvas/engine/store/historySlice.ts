import { runningStatuses } from '../keys';
import { canvasSeams } from '../seams';
import type { CanvasNode, UndoSnapshot } from '../types';
import type { CanvasState, HistorySlice, OptionalEngineHooks, SliceCreator } from './canvasState';
import { endDragIfGone } from './editingSession';
import { releaseNodeResources } from './graphSlice';
import { liveSnapshot, pushCapped } from './undoSteps';

export type ResumeFn = (node: CanvasNode) => unknown;

/**
 * After an undo or redo: nodes that went away give up their video job and
 * credit hold; restored nodes (records that differ from the ones before) that
 * carry a stored job with no registered task are handed to `resume`.
 */
export function reconcileRunningJobs(before: readonly CanvasNode[], after: readonly CanvasNode[], resume: ResumeFn): void {
  const { jobs } = canvasSeams();
  const beforeById = new Map(before.map((n) => [n.id, n]));
  const afterIds = new Set(after.map((n) => n.id));
  for (const n of before) if (!afterIds.has(n.id) && n.data.jobId) releaseNodeResources(n);
  for (const n of after) {
    if (beforeById.get(n.id) === n || !n.data.jobId) continue;
    const status = n.data.status;
    if ((runningStatuses.has(status) || status === 'error') && !jobs.hasRunningTask(n.id)) resume(n);
  }
}

/**
 * Restored nodes that claim to run but have neither a job nor a run in flight
 * would spin for ever: they come back idle, without progress or stage text.
 * Records that need no change keep their identity.
 */
export function settleRestoredRuns(before: readonly CanvasNode[], after: CanvasNode[]): CanvasNode[] {
  const { isRunInFlight } = canvasSeams();
  const beforeById = new Map(before.map((n) => [n.id, n]));
  let out: CanvasNode[] | null = null;
  after.forEach((n, i) => {
    if (beforeById.get(n.id) === n) return;
    const d = n.data;
    if (!runningStatuses.has(d.status) || d.jobId || isRunInFlight(n.id)) return;
    const { progress: _p, stageText: _s, ...rest } = d;
    out ??= after.slice();
    out[i] = { ...n, data: { ...rest, status: 'idle' } };
  });
  return out ?? after;
}

function step(
  set: (p: Partial<CanvasState>) => void,
  get: () => CanvasState & OptionalEngineHooks,
  from: 'past' | 'future',
): void {
  const s = get();
  const source = s[from];
  if (source.length === 0) return;
  const entry: UndoSnapshot = source[source.length - 1];
  const other = from === 'past' ? 'future' : 'past';
  const before = s.nodes;
  const nodes = settleRestoredRuns(before, entry.nodes);
  set({
    [from]: source.slice(0, -1),
    [other]: pushCapped(s[other], liveSnapshot(s)),
    nodes,
    edges: entry.edges,
    groups: entry.groups,
  });
  const live = new Set(nodes.map((n) => n.id));
  endDragIfGone((id) => live.has(id));
  reconcileRunningJobs(before, nodes, (node) => get().resumeVideoPolling?.(node));
  canvasSeams().syncInflightRegistry(get());
}

export const createHistorySlice: SliceCreator<HistorySlice> = (set, get) => ({
  past: [],
  future: [],
  undo: () => step(set, get, 'past'),
  redo: () => step(set, get, 'future'),
});
