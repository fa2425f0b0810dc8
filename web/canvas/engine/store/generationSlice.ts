/**
 * The generation slice: running one node with its upstream context, cascades,
 * run-all in dependency order, prompt creation from skills, prompt
 * optimising, the compliance screen, the sample shot list, cancel and the
 * reconnection to a stored video job.
 *
 * A run writes to its node by id, on whatever page the node lives: when the
 * user opens another page, the run follows the node into the stashed page
 * data; an undo or redo in the middle of a run leaves the run writing.
 *
 * One run per node is current (see `RunBook`). A newer run, a cascade, a
 * cancel or the node's removal takes the node over: the older run's request
 * is aborted and its credit hold goes back. A result that had already
 * arrived is not thrown away: it goes into the node's history with its cost.
 * So every settled hold pays for a result the user can find on the node.
 */
import { AiError, dispatchGeneration, optimizePrompt, resolveModel, resumeVideoJob, toUserMessage } from '../../../gateway';
import type { GenerationProgress } from '../../../gateway';
import { gatewayText } from '../../../gateway/catalogue';
import { findSkillWorkflow } from '../../../settings/skillWorkflows';
import { notifyUnlessVisible, useNoticeStore, type NoticeInput } from '../../../core/noticeStore';
import { kindLabel, type NodeKind } from '../catalogue';
import { useCreditsStore } from '../creditsStore';
import { clearedJobFields, overlayData } from '../keys';
import { kindCategory } from '../../../gateway/models';
import { copyForReplacing, indexOfNode } from '../nodeIndex';
import { canvasSeams } from '../seams';
import type { CanvasEdge, CanvasNode, ComplianceResult, HistoryEntry, NodeData, NodeDataPatch, PageState } from '../types';
import { complianceDelayMs, sampleShots, screenText, shotListDelayMs } from '../run/compliance';
import {
  finalStageText,
  historyWithResult,
  jobProviderOf,
  materialDeposits,
  runCost,
  runExtra,
  type RunAnswer,
} from '../run/runRecords';
import { RunBook, type Run } from '../run/runBook';
import { runText } from '../run/runText';
import { cascadeOrder, dependencyWaves, downstreamSet, inBatches } from '../run/schedule';
import { chainEdge, chainStart, chainStepPrompt } from '../run/skillChain';
import { buildUpstreamContext, fullPrompt, upstreamFieldPatch } from '../run/upstream';
import type { CanvasGet, CanvasSet, SliceCreator } from './canvasState';
import { patchNodeIn } from './editSlice';
import { activePageKey } from './graphSlice';
import { liveSnapshot, pushCapped } from './undoSteps';

export const prepPauseMs = 140;
export const finalPauseMs = 90;
export const tickMs = 120;
export const resumeBudgetMs = 120_000;
export const optimizeLimit = 20;

export interface RunOptions {
  /**
   * The user asked for this one node (its retry button, the regenerate
   * action): a refusal because the node's video job is still running is
   * shown to the user. Other callers leave such a node untouched, silently.
   */
  explicit?: boolean;
  /**
   * The page the node lives on, when a batch that began there goes on after
   * the user opened another page; the live page when absent.
   */
  page?: string;
}

export interface CreateNodesRequest {
  prompt: string;
  skillCmd?: string;
  autoRun?: boolean;
  originX?: number;
  originY?: number;
}

export interface GenerationSlice {
  buildUpstreamContext(nodeId: string): string;
  applyUpstreamFieldPatch(nodeId: string): NodeDataPatch;
  simulateNodeGeneration(nodeId: string, prompt?: string, options?: RunOptions): Promise<void>;
  regenerateNode(nodeId: string): Promise<void>;
  restoreNodeHistory(nodeId: string, entry: HistoryEntry): void;
  cancelNodeGeneration(nodeId: string): void;
  forceSaveCanvas(): void;
  resumeVideoPolling(node: CanvasNode): Promise<void>;
  regenerateNodeCascade(nodeId: string): Promise<void>;
  runAllNodes(options?: { force?: boolean }): Promise<void>;
  createNodesFromPrompt(request: CreateNodesRequest): Promise<string[]>;
  optimizeNodePrompts(ids: string[]): Promise<{ done: number; failed: number }>;
  setComplianceResult(nodeId: string, result: ComplianceResult): void;
  checkCompliance(nodeId: string): void;
  generateShots(nodeId: string): void;
  /** Whether a run (or reconnection) of the node is in flight, or a cascade holds it, in this program run. */
  isNodeRunInFlight(nodeId: string): boolean;
  /**
   * The runtime members (status, progress, stage text, job) the node's run in
   * flight on the live page has written; undefined when there is none.
   */
  nodeRunState(nodeId: string): NodeDataPatch | undefined;
  /** The node is going away: its run in flight stops (request aborted, hold returned). */
  stopNodeRun(nodeId: string): void;
}

declare module './canvasState' {
  // eslint-disable-next-line @typescript-eslint/no-empty-object-type
  interface CanvasState extends GenerationSlice {}
}

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Notices and material deposits never fail a run, whether they throw or reject. */
function safely(fn: () => unknown): void {
  const warn = (error: unknown) => console.warn('[canvas] side effect of a run failed', error);
  try {
    const out = fn();
    if (out && typeof (out as PromiseLike<unknown>).then === 'function') (out as PromiseLike<unknown>).then(undefined, warn);
  } catch (error) {
    warn(error);
  }
}

function credits() {
  try {
    return useCreditsStore.getState();
  } catch {
    return null;
  }
}

/** Credits of a hold that is still pending; 0 for none. */
function pendingCost(id: string | undefined): number {
  if (!id) return 0;
  return credits()?.pending.find((h) => h.id === id)?.cost ?? 0;
}

function notify(notice: NoticeInput): void {
  safely(() => notifyUnlessVisible(notice));
}

const jobFailurePatch = (title: string, detail: string): NodeDataPatch => ({
  status: 'error',
  progress: 0,
  stageText: title,
  error: detail,
  complianceResult: undefined,
  ...clearedJobFields,
});

const cancelledPatch: NodeDataPatch = {
  status: 'idle',
  progress: 0,
  stageText: runText.cancelled,
  error: undefined,
  complianceResult: undefined,
  ...clearedJobFields,
};

/** Patches a ticker writes; a page that is not shown skips them (nobody sees them, and they would save). */
const tickKeys: ReadonlySet<string> = new Set(['progress', 'stageText']);
const onlyTicks = (patch: NodeDataPatch) => Object.keys(patch).every((k) => tickKeys.has(k));

function liveNode(get: CanvasGet, nodeId: string): CanvasNode | undefined {
  const { nodes } = get();
  const i = indexOfNode(nodes, nodeId);
  return i < 0 ? undefined : nodes[i];
}

/** Sets members of a node's data directly: no staleness, no undo step. */
function writeDirect(set: CanvasSet, get: CanvasGet, nodeId: string, patch: NodeDataPatch): boolean {
  const { nodes } = get();
  const i = indexOfNode(nodes, nodeId);
  if (i < 0) return false;
  const next = copyForReplacing(nodes);
  next[i] = { ...nodes[i], data: overlayData(nodes[i].data, patch) };
  set({ nodes: next });
  return true;
}

/** A pass of run-all over one page. */
interface RunAllPass {
  force: boolean;
  page: string;
  /** The book's clock when the pass was asked for. */
  since: number;
  /** Nodes whose run was in flight when the pass was asked for. */
  inFlight: ReadonlySet<string>;
  /** Nodes with a result newer than the request: run by this pass, or counted as its run. */
  fresh: Set<string>;
  /** A newer pass took over: start no more batches. */
  stopped: boolean;
  done: Promise<void>;
  /** Resolves when this pass and every pass that took over from it have ended. */
  whole: Promise<void>;
}

export const createGenerationSlice: SliceCreator<GenerationSlice> = (set, get) => {
  const book = new RunBook();
  const passes = new Map<string, RunAllPass>();

  const isLive = (pageId: string) => activePageKey(get().activePageId) === activePageKey(pageId);

  /** The node and edge lists of a page: the live ones, or the stashed ones. */
  const listsOf = (pageId: string): { nodes: CanvasNode[]; edges: CanvasEdge[] } | undefined => {
    const s = get();
    if (isLive(pageId)) return { nodes: s.nodes, edges: s.edges };
    const stash = s.pageData[activePageKey(pageId)];
    return stash ? { nodes: stash.nodes, edges: stash.edges } : undefined;
  };

  const nodeOn = (pageId: string, nodeId: string): CanvasNode | undefined => {
    const lists = listsOf(pageId);
    if (!lists) return undefined;
    const i = indexOfNode(lists.nodes, nodeId);
    return i < 0 ? undefined : lists.nodes[i];
  };

  /**
   * Writes node data on the node's page: the live page through
   * `updateNodeData`, a stashed page by the same rule, with its undo step in
   * the stashed stack. False when the node is not there.
   */
  const writeOn = (pageId: string, nodeId: string, patch: NodeDataPatch): boolean => {
    const s = get();
    if (isLive(pageId)) {
      if (indexOfNode(s.nodes, nodeId) < 0) return false;
      s.updateNodeData(nodeId, patch);
      return true;
    }
    const key = activePageKey(pageId);
    const stash = s.pageData[key];
    if (!stash) return false;
    if (onlyTicks(patch)) return indexOfNode(stash.nodes, nodeId) >= 0;
    const next = patchNodeIn(stash.nodes, stash.edges, nodeId, patch);
    if (!next) return false;
    if (next.nodes === stash.nodes) return true;
    const page: PageState =
      next.record === 'none'
        ? { ...stash, nodes: next.nodes }
        : { ...stash, nodes: next.nodes, past: pushCapped(stash.past, liveSnapshot(stash)), future: [] };
    set({ pageData: { ...s.pageData, [key]: page } });
    return true;
  };

  /** A write of a run: only while the run is the node's current one. */
  const write = (run: Run, patch: NodeDataPatch): boolean => {
    if (!book.isCurrent(run)) return false;
    if (!writeOn(run.page, run.nodeId, patch)) return false;
    book.noteWrite(run, patch);
    return true;
  };

  /** Takes the node from its run in flight: the request is aborted, a registered video job cancelled. */
  const takeOver = (nodeId: string): void => {
    if (book.supersede(nodeId)) canvasSeams().jobs.cancelRunningTask(nodeId);
  };

  const sync = () => safely(() => canvasSeams().syncInflightRegistry(get()));

  /**
   * Lands a result: on the node when the run is still its current one, else
   * (a newer run took the node over after this answer arrived) in the node's
   * history only. The hold is charged for a result kept either way (once the
   * canvas keeps it), and returned when the node is gone. `current` tells
   * whether the run was still the node's own.
   */
  const land = (run: Run, holdId: string | undefined, final: (data: NodeData, cost: number) => NodeDataPatch): { current: boolean; data?: NodeData } => {
    const here = nodeOn(run.page, run.nodeId);
    if (!here) {
      if (holdId) credits()?.release(holdId);
      return { current: false };
    }
    const cost = pendingCost(holdId);
    const patch = final(here.data, cost);
    const current = book.isCurrent(run);
    const kept = current ? write(run, patch) : writeOn(run.page, run.nodeId, { history: patch.history });
    if (!kept) {
      if (holdId) credits()?.release(holdId);
      return { current: false };
    }
    if (holdId) canvasSeams().settleWhenKept(holdId);
    return { current, data: here.data };
  };

  const simulateNodeGeneration = async (nodeId: string, prompt?: string, options: RunOptions = {}): Promise<void> => {
    const pageId = options.page ?? get().activePageId;
    const first = nodeOn(pageId, nodeId);
    if (!first) return;
    // The node's video job still runs: this request must not touch it.
    if (canvasSeams().jobs.hasRunningTask(nodeId)) {
      if (options.explicit) {
        safely(() =>
          useNoticeStore.getState().push({
            tone: 'error',
            title: runText.failedTitle(first.data.label || runText.taskFallback),
            detail: gatewayText.taskRunning,
            pageId,
            nodeId,
          }),
        );
      }
      return;
    }
    const kind = (first.data.kind ?? first.type) as NodeKind;
    const model = resolveModel({
      category: kindCategory(kind),
      ref: first.data.modelConfigId || first.data.model || null,
    });
    const demo = model.isMock;
    const provider = jobProviderOf(model.realModelId);
    // A run in flight on this node gives way: its request is aborted and its hold returned.
    const { run } = book.start(nodeId, pageId);
    const nodeNow = () => nodeOn(pageId, nodeId);

    let holdId: string | undefined;
    let ticker: ReturnType<typeof setInterval> | undefined;
    const stopTicker = () => {
      if (ticker !== undefined) clearInterval(ticker);
      ticker = undefined;
    };
    try {
      // A job kept after a status time-out gives way to the new run: its
      // hold goes back now, its members go with the start write.
      const keptJob = !!first.data.jobId;
      if (first.data.jobTxnId) credits()?.release(first.data.jobTxnId);

      const lists = listsOf(pageId)!;
      writeOn(pageId, nodeId, upstreamFieldPatch(lists.nodes, lists.edges, nodeId));
      if (isLive(pageId)) {
        const incoming = get().edges.filter((e) => e.target === nodeId);
        get().setActiveRunningEdgeId(incoming.length === 1 ? incoming[0].id : null);
      }

      const own = prompt || nodeNow()?.data.prompt || '';
      const now = listsOf(pageId)!;
      const promptText = fullPrompt(buildUpstreamContext(now.nodes, now.edges, nodeId), own);
      const label = kindLabel(kind);

      const started = write(run, {
        prompt: own,
        status: 'generating',
        progress: 0,
        stageText: runText.preparing,
        error: undefined,
        result: undefined,
        candidates: undefined,
        complianceResult: undefined,
        ...clearedJobFields,
      });
      if (keptJob) sync();
      if (!started) return;
      write(run, { progress: 5, stageText: runText.gettingReady });
      await pause(prepPauseMs);
      if (!write(run, { progress: 20 })) return;
      const calledAt = Date.now();
      write(run, { progress: 22, stageText: runText.calling(label) });

      const data = nodeNow()?.data ?? first.data;
      const extra: Record<string, unknown> = runExtra(data);
      if (kind === 'video') {
        extra.onProgress = (event: GenerationProgress) => {
          const patch: NodeDataPatch = {
            progress: event.overallPercent,
            stageText: event.stageText || runText.calling(label),
          };
          if (event.jobId) {
            Object.assign(patch, {
              jobId: event.jobId,
              jobProvider: provider,
              jobPath: event.jobPath,
              jobTxnId: holdId,
              jobStartedAt: Date.now(),
            });
          }
          if (write(run, patch) && event.jobId) get().forceSaveCanvas();
        };
      }

      const cost = runCost(kind, data);
      if (cost > 0 && !demo) {
        const store = credits();
        if (store) {
          const id = `${nodeId}-${Date.now()}`;
          const taken = store.hold({ id, kind, cost, label: data.label || label });
          if (!taken) {
            write(run, {
              status: 'error',
              progress: 0,
              stageText: runText.noCredits,
              error: runText.noCreditsDetail(cost, credits()?.balance ?? 0),
              complianceResult: undefined,
            });
            get().setActiveRunningEdgeId(null);
            return;
          }
          holdId = id;
        }
      }

      const dispatch = dispatchGeneration({
        kind,
        prompt: promptText,
        ...(data.modelConfigId || data.model ? { modelId: data.modelConfigId || data.model } : {}),
        extra,
        // Taking the node over aborts the request (and cancels a video job).
        signal: run.controller.signal,
        taskKey: nodeId,
      });
      if (kind !== 'video') {
        ticker = setInterval(() => {
          const n = nodeNow();
          if (!n) return;
          if ((n.data.progress ?? 20) >= 55) return;
          const seconds = (Date.now() - calledAt) / 1000;
          write(run, { progress: Math.round(Math.min(55, 22 + Math.min(33, 8 * seconds))) });
        }, tickMs);
      }

      let answer: RunAnswer;
      try {
        answer = await dispatch;
      } catch (failure) {
        stopTicker();
        get().setActiveRunningEdgeId(null);
        const error = failure instanceof AiError ? failure : null;
        const cancelled = error?.kind === 'cancelled';
        const node = nodeNow();
        const current = book.isCurrent(run) && !!node;
        const kept = error?.kind === 'timeout' && !!node?.data.jobId && (current || node.data.jobTxnId === holdId);
        if (holdId && !kept) credits()?.release(holdId);
        if (!current) return;
        if (cancelled) {
          write(run, cancelledPatch);
          sync();
          return;
        }
        if (kept) {
          write(run, {
            status: 'error',
            stageText: runText.keptTimeout,
            error: runText.jobMayStillRun,
            complianceResult: undefined,
          });
          sync();
          return;
        }
        const { title, detail } = toUserMessage(failure);
        write(run, jobFailurePatch(title, detail));
        sync();
        const name = nodeNow()?.data.label || runText.taskFallback;
        notify({ pageId, nodeId, title: runText.failedTitle(name), detail: title, tone: 'error' });
        return;
      }
      stopTicker();

      if (write(run, { progress: 55, stageText: runText.processing })) {
        write(run, { progress: 85, stageText: runText.finishing });
        await pause(finalPauseMs);
      }
      const at = Date.now();
      const landed = land(run, holdId, (before, paid) => ({
        status: 'done',
        progress: 100,
        stageText: finalStageText(answer, demo),
        result: answer.value,
        candidates: answer.values && answer.values.length > 0 ? answer.values : undefined,
        error: undefined,
        history: historyWithResult(before, promptText, answer, at, paid),
        ...clearedJobFields,
      }));
      get().setActiveRunningEdgeId(null);
      sync();
      if (!landed.data) return;
      const before = landed.data;
      for (const material of materialDeposits(before, answer, at)) safely(() => canvasSeams().depositMaterial(material));
      if (landed.current) {
        notify({
          pageId,
          nodeId,
          title: runText.doneTitle(before.label || runText.taskFallback),
          ...(answer.model ? { detail: runText.modelDetail(answer.model) } : {}),
          tone: 'success',
        });
      }
    } finally {
      stopTicker();
      book.finish(run);
    }
  };

  const resumeVideoPolling = async (node: CanvasNode): Promise<void> => {
    const jobId = node.data.jobId;
    if (!jobId) return;
    const hold = node.data.jobTxnId;
    const pageId = get().activePageId;
    const name = node.data.label || runText.videoFallback;
    const { run, replaced } = book.start(node.id, pageId);
    if (replaced) canvasSeams().jobs.cancelRunningTask(node.id);
    try {
      const progress = Math.max(60, node.data.progress ?? 60);
      if (!write(run, { status: 'generating', progress, stageText: runText.resuming, error: undefined, complianceResult: undefined })) {
        return;
      }
      const ref = node.data.modelConfigId || node.data.model;
      let video: { url: string; model: string };
      try {
        video = await resumeVideoJob({
          jobId,
          ...(node.data.jobProvider ? { jobProvider: node.data.jobProvider } : {}),
          ...(node.data.jobPath ? { jobPath: node.data.jobPath } : {}),
          ...(ref ? { modelId: ref } : {}),
          taskKey: node.id,
          timeoutMs: resumeBudgetMs,
          onProgress: (event) => {
            write(run, { progress: event.overallPercent, stageText: event.stageText || runText.resuming });
          },
        });
      } catch (failure) {
        const error = failure instanceof AiError ? failure : null;
        const current = book.isCurrent(run) && !!nodeOn(pageId, node.id);
        if (error?.kind === 'timeout') {
          if (current) {
            write(run, { status: 'error', stageText: runText.resumeTimeout, error: runText.jobMayStillRun });
            sync();
          }
          return;
        }
        if (hold) credits()?.release(hold);
        if (!current) return;
        if (error?.kind === 'cancelled') {
          write(run, { status: 'idle', progress: 0, stageText: runText.cancelled, error: undefined, ...clearedJobFields });
          sync();
          return;
        }
        const { title, detail } = toUserMessage(failure);
        write(run, { status: 'error', progress: 0, stageText: title, error: detail, ...clearedJobFields });
        notify({ pageId, nodeId: node.id, title: runText.resumeFailedTitle(name), detail: title, tone: 'error' });
        sync();
        return;
      }
      const at = Date.now();
      const answer: RunAnswer = { value: video.url, model: video.model, isMock: false };
      // The reconnected result goes into the history like any other, so a later run cannot lose it.
      const landed = land(run, hold, (before, paid) => ({
        status: 'done',
        progress: 100,
        stageText: runText.done,
        result: video.url,
        error: undefined,
        history: historyWithResult(before, before.prompt ?? '', answer, at, paid),
        ...clearedJobFields,
      }));
      sync();
      if (!landed.data) return;
      const [material] = materialDeposits({ ...landed.data, kind: 'video', label: name }, answer, at);
      safely(() => canvasSeams().depositMaterial(material));
      if (landed.current) {
        notify({
          pageId,
          nodeId: node.id,
          title: runText.resumedTitle(name),
          ...(video.model ? { detail: runText.modelDetail(video.model) } : {}),
          tone: 'success',
        });
      }
    } finally {
      book.finish(run);
    }
  };

  /**
   * A run-all's turn for one node. Work that already owns the node stands
   * for this pass's run, so no node is charged twice for one request: a
   * cascade that has yet to reach it, a run that started after the pass was
   * asked for, and a run that was in flight then (unless something upstream
   * has got a newer result since: then the node runs again once that run has
   * ended). A node that nothing owns is run whatever its status says.
   */
  const runTurn = async (pass: RunAllPass, nodeId: string, upstream: readonly string[]): Promise<void> => {
    const owned = () => {
      if (book.heldByBatch(nodeId)) return true;
      const run = book.current(nodeId);
      if (run) return run.token > pass.since || !upstream.some((id) => pass.fresh.has(id));
      if (book.startedSince(nodeId, pass.since)) return true;
      // In flight when the pass was asked for, ended by now (a plain pass a forced one took over from).
      return pass.inFlight.has(nodeId) && !upstream.some((id) => pass.fresh.has(id));
    };
    if (owned()) {
      pass.fresh.add(nodeId);
      return;
    }
    await book.whenFree(nodeId);
    if (owned()) {
      pass.fresh.add(nodeId);
      return;
    }
    const node = nodeOn(pass.page, nodeId);
    if (!node) return;
    const d = node.data;
    if (!pass.force && d.status === 'done' && d.result && !d.stale) return;
    pass.fresh.add(nodeId);
    try {
      await get().simulateNodeGeneration(nodeId, d.prompt || '', { page: pass.page });
    } catch {
      // a failed run does not stop the others
    }
  };

  const runPass = async (pass: RunAllPass): Promise<void> => {
    const lists = listsOf(pass.page);
    if (!lists) return;
    const waves = dependencyWaves(
      lists.nodes.map((n) => n.id),
      lists.edges,
    );
    const upstream = new Map<string, string[]>();
    for (const e of lists.edges) {
      const list = upstream.get(e.target);
      if (list) list.push(e.source);
      else upstream.set(e.target, [e.source]);
    }
    for (const wave of waves) {
      for (const batch of inBatches(wave)) {
        if (pass.stopped) return;
        await Promise.all(batch.map((id) => runTurn(pass, id, upstream.get(id) ?? [])));
      }
    }
  };

  /** Resolves when the page's newest pass has ended, following passes that take over meanwhile. */
  const passesEnded = async (page: string): Promise<void> => {
    for (let pass = passes.get(page); pass; pass = passes.get(page)) {
      await pass.done;
      if (passes.get(page) === pass) return;
    }
  };

  return {
    isNodeRunInFlight: (nodeId) => book.busy(nodeId),

    nodeRunState(nodeId) {
      const run = book.current(nodeId);
      return run && isLive(run.page) ? run.runtime : undefined;
    },

    stopNodeRun: takeOver,

    buildUpstreamContext(nodeId) {
      const { nodes, edges } = get();
      return buildUpstreamContext(nodes, edges, nodeId);
    },

    applyUpstreamFieldPatch(nodeId) {
      const { nodes, edges } = get();
      return upstreamFieldPatch(nodes, edges, nodeId);
    },

    simulateNodeGeneration,

    regenerateNode(nodeId) {
      const node = liveNode(get, nodeId);
      if (!node) return Promise.resolve();
      return get().simulateNodeGeneration(nodeId, node.data.prompt || '', { explicit: true });
    },

    restoreNodeHistory(nodeId, entry) {
      const node = liveNode(get, nodeId);
      if (!node) return;
      const patch: NodeDataPatch = { prompt: entry.prompt || node.data.prompt, error: undefined };
      if (entry.model) patch.model = entry.model;
      const p = entry.params ?? {};
      for (const k of ['modelConfigId', 'ratio', 'quality', 'quantity', 'resolution', 'voice'] as const) {
        if (p[k] !== undefined && p[k] !== '') patch[k] = p[k];
      }
      if (p.duration !== undefined) patch.duration = p.duration;
      if (p.speechRate !== undefined) patch.speechRate = p.speechRate;
      patch.result = entry.resultRef || undefined;
      patch.candidates = entry.candidates;
      patch.thumbnailUrl = entry.thumbnailUrl;
      if (entry.resultRef) {
        patch.status = 'done';
        patch.progress = 100;
      }
      get().updateNodeData(nodeId, patch);
    },

    cancelNodeGeneration(nodeId) {
      const node = liveNode(get, nodeId);
      if (!node) return;
      if (!canvasSeams().jobs.cancelRunningTask(nodeId)) return;
      if (node.data.jobTxnId) credits()?.release(node.data.jobTxnId);
      // The waiting run ends through its cancel path, which must not write over what follows.
      book.supersede(nodeId);
      get().updateNodeData(nodeId, cancelledPatch);
      get().setActiveRunningEdgeId(null);
      sync();
    },

    forceSaveCanvas() {
      safely(() => canvasSeams().requestCanvasSave());
      sync();
    },

    resumeVideoPolling,

    /**
     * A cascade takes its nodes from whatever runs them now (their requests
     * are aborted, their holds returned) and holds them until their turn, so
     * that a run-all started meanwhile waits instead of running them too.
     */
    async regenerateNodeCascade(nodeId) {
      if (!liveNode(get, nodeId)) return;
      const pageId = get().activePageId;
      const owner = book.batch();
      const members = downstreamSet(nodeId, get().edges);
      for (const id of members) {
        const node = liveNode(get, id);
        if (!node) continue;
        takeOver(id);
        const d = node.data;
        if (d.jobTxnId) credits()?.release(d.jobTxnId);
        if (d.jobId) canvasSeams().jobs.cancelRunningTask(id);
        book.hold(id, owner);
        const start = id === nodeId;
        get().updateNodeData(id, {
          status: start ? 'retrying' : 'waiting',
          stageText: start ? runText.retrying : runText.waitingUpstream,
          progress: undefined,
          error: undefined,
          result: undefined,
          complianceResult: undefined,
          thumbnailUrl: undefined,
          stale: false,
          ...(start ? { retryCount: (d.retryCount ?? 0) + 1 } : {}),
          ...clearedJobFields,
        });
      }
      set({ pendingCenterNodeId: nodeId });
      try {
        for (const id of cascadeOrder(members, get().edges)) {
          await book.whenFree(id, owner);
          // Another run of the node began after the cascade did: that run stands for this one.
          if (!book.startedSince(id, owner.since)) {
            const node = nodeOn(pageId, id);
            if (node) {
              try {
                await get().simulateNodeGeneration(id, node.data.prompt || '', { page: pageId });
              } catch {
                // the cascade goes on
              }
            }
          }
          book.release(id, owner);
        }
      } finally {
        for (const id of members) book.release(id, owner);
      }
    },

    /**
     * Joins the page's pass in progress unless this call forces and that one
     * does not: then the plain pass starts no more batches and a forced pass
     * follows it, running every node again in dependency order.
     */
    runAllNodes(options = {}) {
      const force = options.force === true;
      const pageId = get().activePageId;
      const key = activePageKey(pageId);
      const running = passes.get(key);
      if (running && (running.force || !force)) return running.whole;
      if (running) running.stopped = true;
      const inFlight = new Set((listsOf(pageId)?.nodes ?? []).filter((n) => book.current(n.id)).map((n) => n.id));
      const ready = Promise.resolve();
      const pass: RunAllPass = { force, page: pageId, since: book.clock, inFlight, fresh: new Set(), stopped: false, done: ready, whole: ready };
      pass.done = (async () => {
        if (running) await running.done;
        await runPass(pass);
      })().finally(() => {
        if (passes.get(key) === pass) passes.delete(key);
      });
      passes.set(key, pass);
      pass.whole = passesEnded(key);
      return pass.whole;
    },

    async createNodesFromPrompt({ prompt, skillCmd, autoRun = true, originX = 0, originY = 0 }) {
      const origin = { x: originX, y: originY };
      const pageId = get().activePageId;
      const runOne = async (id: string, text: string) => {
        try {
          await get().simulateNodeGeneration(id, text, { page: pageId });
        } catch {
          // reported on the node
        }
      };
      if (!skillCmd) {
        const id = get().addNode('text', origin, { label: runText.chainTextLabel, prompt });
        if (autoRun) await runOne(id, prompt);
        return [id];
      }
      const workflow = findSkillWorkflow(skillCmd);
      if (!workflow) {
        const text = runText.skillPrompt(skillCmd, prompt);
        const id = get().addNode('text', origin, { label: skillCmd, prompt: text });
        if (autoRun) await runOne(id, text);
        return [id];
      }
      const start = chainStart(get().nodes, origin);
      const ids = workflow.items.map((step, i) =>
        get().addNode(step.kind, { x: start.x + i * 600, y: start.y }, {
          label: step.label,
          prompt: chainStepPrompt(i, step.promptPrefix, prompt),
        }),
      );
      const now = Date.now();
      const links = ids.slice(1).map((target, i) => chainEdge(ids[i], target, i, now));
      if (links.length > 0) set({ edges: [...get().edges, ...links] });
      if (autoRun) {
        for (const id of ids) {
          const node = nodeOn(pageId, id);
          if (node) await runOne(id, node.data.prompt || '');
        }
      }
      set({ pendingCenterNodeId: ids[0] ?? null });
      return ids;
    },

    async optimizeNodePrompts(ids) {
      const distinct = [...new Set(ids)].slice(0, optimizeLimit);
      let done = 0;
      let failed = 0;
      for (const id of distinct) {
        const node = liveNode(get, id);
        const text = node?.data.prompt ?? '';
        if (!node || text.trim() === '') continue;
        try {
          const rewritten = await optimizePrompt(text);
          get().updateNodeData(id, { prompt: rewritten });
          done += 1;
        } catch {
          failed += 1;
        }
      }
      return { done, failed };
    },

    setComplianceResult(nodeId, result) {
      writeDirect(set, get, nodeId, { complianceResult: result });
    },

    checkCompliance(nodeId) {
      const node = liveNode(get, nodeId);
      if (!node) return;
      get().setComplianceResult(nodeId, 'checking');
      const verdict = screenText(node.data.prompt, node.data.result);
      setTimeout(() => get().setComplianceResult(nodeId, verdict), complianceDelayMs);
    },

    generateShots(nodeId) {
      const node = liveNode(get, nodeId);
      if (!node) return;
      const patch: NodeDataPatch = { status: 'generating' };
      if (!node.data.shots || node.data.shots.length === 0) patch.shots = sampleShots();
      writeDirect(set, get, nodeId, patch);
      setTimeout(() => get().setNodeStatus(nodeId, 'done'), shotListDelayMs);
    },
  };
};
