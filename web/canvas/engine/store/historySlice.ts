import { overlayData, runningStatuses } from '../keys';
import { copyForReplacing, hasNode, indexOfNode } from '../nodeIndex';
import { canvasSeams } from '../seams';
import type { CanvasNode, NodeData, NodeDataPatch, UndoSnapshot } from '../types';
import type { CanvasState, OptionalEngineHooks, SliceCreator } from './canvasState';
import { closeTypingBurst, endDragIfGone } from './editingSession';
import { releaseNodeResources } from './graphSlice';
import { liveSnapshot, pushCapped } from './undoSteps';

export interface HistorySlice {
  past: UndoSnapshot[];
  future: UndoSnapshot[];
  undo(): void;
  redo(): void;
}

declare module './canvasState' {
  // eslint-disable-next-line @typescript-eslint/no-empty-object-type
  interface CanvasState extends HistorySlice {}
}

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

/** The generation slice's view of a node's run, as undo and redo need it. */
export interface RunsInFlight {
  /** A run is in flight on the node, or a cascade holds it. */
  busy(nodeId: string): boolean;
  /** The runtime members the node's run in flight has written. */
  state(nodeId: string): NodeDataPatch | undefined;
  /** The node went away: its run stops. */
  stop(nodeId: string): void;
}

/**
 * After an undo or redo: nodes that went away give up their video job and
 * credit hold, and their runs in flight stop; restored nodes (records that
 * differ from the ones before) that carry a stored job with no registered
 * task are handed to `resume`.
 */
export function reconcileRunningJobs(
  before: readonly CanvasNode[],
  after: readonly CanvasNode[],
  resume: ResumeFn,
  runs?: Pick<RunsInFlight, 'busy' | 'stop'>,
): void {
  const { jobs } = canvasSeams();
  for (const n of before) {
    if (!n.data.jobId && !runs?.busy(n.id)) continue;
    if (hasNode(after, n.id)) continue;
    if (n.data.jobId) releaseNodeResources(n);
    runs?.stop(n.id);
  }
  for (const i of restoredNodes(before, after)) {
    const n = after[i];
    if (!n.data.jobId) continue;
    const status = n.data.status;
    if ((runningStatuses.has(status) || status === 'error') && !jobs.hasRunningTask(n.id)) resume(n);
  }
}

/** Whether laying `patch` over `data` would change a member. */
function changesData(data: NodeData, patch: NodeDataPatch): boolean {
  const d = data as Record<string, unknown>;
  const p = patch as Record<string, unknown>;
  for (const k in p) {
    if (!Object.prototype.hasOwnProperty.call(p, k)) continue;
    if (p[k] === undefined ? k in d : d[k] !== p[k]) return true;
  }
  return false;
}

/**
 * Restored nodes whose run is still in flight get the run's state back
 * (running, its progress, its video job), so the job stays visible and
 * cancellable while the run goes on writing. Restored nodes that claim to run
 * but have neither a job nor a run in flight would spin for ever: they come
 * back idle, without progress or stage text. Records that need no change keep
 * their identity.
 */
export function settleRestoredRuns(
  before: readonly CanvasNode[],
  after: CanvasNode[],
  runs?: Pick<RunsInFlight, 'state'>,
): CanvasNode[] {
  const { isRunInFlight } = canvasSeams();
  let out: CanvasNode[] | null = null;
  for (const i of restoredNodes(before, after)) {
    const n = after[i];
    const d = n.data;
    const running = runs?.state(n.id);
    if (running) {
      if (!changesData(d, running)) continue;
      out ??= copyForReplacing(after);
      out[i] = { ...n, data: overlayData(d, running) };
      continue;
    }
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
  const runs: RunsInFlight = {
    busy: (id) => get().isNodeRunInFlight(id),
    state: (id) => get().nodeRunState(id),
    stop: (id) => get().stopNodeRun(id),
  };
  const nodes = settleRestoredRuns(before, entry.nodes, runs);
  set({
    [from]: source.slice(0, -1),
    [other]: pushCapped(s[other], liveSnapshot(s)),
    nodes,
    edges: entry.edges,
    groups: entry.groups,
  });
  endDragIfGone((id) => hasNode(nodes, id));
  reconcileRunningJobs(before, nodes, (node) => get().resumeVideoPolling?.(node), runs);
  canvasSeams().syncInflightRegistry(get());
}

export const createHistorySlice: SliceCreator<HistorySlice> = (set, get) => ({
  past: [],
  future: [],
  undo: () => step(set, get, 'past'),
  redo: () => step(set, get, 'future'),
});
