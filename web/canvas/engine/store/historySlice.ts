import { overlayData, runningStatuses } from '../keys';
import { copyForReplacing, hasNode, indexOfNode } from '../nodeIndex';
import { canvasSeams } from '../seams';
import type { CanvasNode, UndoSnapshot } from '../types';
import type { CanvasState, HistorySlice, OptionalEngineHooks, SliceCreator } from './canvasState';
import { closeTypingBurst, endDragIfGone } from './editingSession';
import { releaseNodeResources } from './graphSlice';
import { liveSnapshot, pushCapped } from './undoSteps';

export type ResumeFn = (node: CanvasNode) => unknown;

/**
 * Nodes of `after` whose record is not the one `before` holds under the same
 * id (new ones included). Lists restored by undo mostly share their records
 * at the same places, so those are skipped without a lookup.
 */
function restoredNodes(before: readonly CanvasNode[], after: readonly CanvasNode[]): number[] {
  const out: number[] = [];
  for (let i = 0; i < after.length; i += 1) {
    const n = after[i];
    if (before[i] === n) continue;
    const j = indexOfNode(before, n.id);
    if (j < 0 || before[j] !== n) out.push(i);
  }
  return out;
}

/**
 * After an undo or redo: nodes that went away give up their video job and
 * credit hold; restored nodes (records that differ from the ones before) that
 * carry a stored job with no registered task are handed to `resume`.
 */
export function reconcileRunningJobs(before: readonly CanvasNode[], after: readonly CanvasNode[], resume: ResumeFn): void {
  const { jobs } = canvasSeams();
  for (const n of before) if (n.data.jobId && !hasNode(after, n.id)) releaseNodeResources(n);
  for (const i of restoredNodes(before, after)) {
    const n = after[i];
    if (!n.data.jobId) continue;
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
  let out: CanvasNode[] | null = null;
  for (const i of restoredNodes(before, after)) {
    const n = after[i];
    const d = n.data;
    if (!runningStatuses.has(d.status) || d.jobId || isRunInFlight(n.id)) continue;
    out ??= copyForReplacing(after);
    out[i] = { ...n, data: overlayData(d, { status: 'idle', progress: undefined, stageText: undefined }) };
  }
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
  closeTypingBurst();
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
  endDragIfGone((id) => hasNode(nodes, id));
  reconcileRunningJobs(before, nodes, (node) => get().resumeVideoPolling?.(node));
  canvasSeams().syncInflightRegistry(get());
}

export const createHistorySlice: SliceCreator<HistorySlice> = (set, get) => ({
  past: [],
  future: [],
  undo: () => step(set, get, 'past'),
  redo: () => step(set, get, 'future'),
});
