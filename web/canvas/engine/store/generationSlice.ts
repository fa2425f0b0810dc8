/**
 * The generation slice: running one node with its upstream context, cascades,
 * run-all in dependency order, prompt creation from skills, prompt
 * optimising, the compliance screen, the sample shot list, cancel and the
 * reconnection to a stored video job.
 *
 * Every run carries a token. The node's current run is the one whose token is
 * in `runs`; a run that is no longer current (a cascade, an undo, a cancel or
 * a newer run took the node over) writes nothing to the node, but still
 * settles or releases its own credit hold.
 */
import { AiError, dispatchGeneration, optimizePrompt, resolveModel, resumeVideoJob, toUserMessage } from '../../../gateway';
import type { GenerationProgress } from '../../../gateway';
import { gatewayText } from '../../../gateway/catalogue';
import { findSkillWorkflow } from '../../../settings/skillWorkflows';
import { notifyUnlessVisible, useNoticeStore, type NoticeInput } from '../../../shell/noticeStore';
import { kindLabel, type NodeKind } from '../catalogue';
import { useCreditsStore } from '../creditsStore';
import { clearedJobFields, overlayData } from '../keys';
import { kindCategory } from '../../../gateway/models';
import { copyForReplacing, indexOfNode } from '../nodeIndex';
import { canvasSeams } from '../seams';
import type { CanvasNode, ComplianceResult, HistoryEntry, NodeDataPatch } from '../types';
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
import { runText } from '../run/runText';
import { cascadeOrder, dependencyWaves, downstreamSet, inBatches } from '../run/schedule';
import { chainEdge, chainStart, chainStepPrompt } from '../run/skillChain';
import { buildUpstreamContext, fullPrompt, upstreamFieldPatch } from '../run/upstream';
import type { CanvasGet, CanvasSet, SliceCreator } from './canvasState';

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
  /** Whether a run (or reconnection) of the node is in flight in this program run. */
  isNodeRunInFlight(nodeId: string): boolean;
}

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Notices and material deposits never fail a run. */
function safely(fn: () => void): void {
  try {
    fn();
  } catch (error) {
    console.warn('[canvas] side effect of a run failed', error);
  }
}

function credits() {
  try {
    return useCreditsStore.getState();
  } catch {
    return null;
  }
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

/** The bookkeeping of the runs in flight of one store. */
class RunBook {
  private current = new Map<string, number>();
  private counter = 0;

  /** Makes a new run the node's current one and returns its token. */
  claim(nodeId: string): number {
    this.counter += 1;
    this.current.set(nodeId, this.counter);
    return this.counter;
  }

  isCurrent(nodeId: string, token: number): boolean {
    return this.current.get(nodeId) === token;
  }

  /** Takes the node away from whatever run holds it. */
  supersede(nodeId: string): void {
    this.current.delete(nodeId);
  }

  /** Ends the run's claim, when it still holds one. */
  finish(nodeId: string, token: number): void {
    if (this.current.get(nodeId) === token) this.current.delete(nodeId);
  }

  has(nodeId: string): boolean {
    return this.current.has(nodeId);
  }
}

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

export const createGenerationSlice: SliceCreator<GenerationSlice> = (set, get) => {
  const book = new RunBook();
  let runAll: Promise<void> | null = null;

  /**
   * A write of a run: only while the run is the node's current one and the
   * node is still in the state the run put it in (an undo that restored an
   * earlier record, a cascade or a cancel took it out of "generating").
   */
  const owns = (nodeId: string, token: number, started: boolean): boolean => {
    if (!book.isCurrent(nodeId, token)) return false;
    const node = liveNode(get, nodeId);
    if (!node) return false;
    if (started && node.data.status !== 'generating') {
      book.supersede(nodeId);
      return false;
    }
    return true;
  };
  const write = (nodeId: string, token: number, patch: NodeDataPatch, started = true): boolean => {
    if (!owns(nodeId, token, started)) return false;
    get().updateNodeData(nodeId, patch);
    return true;
  };
  const sync = () => safely(() => canvasSeams().syncInflightRegistry(get()));

  const simulateNodeGeneration = async (nodeId: string, prompt?: string, options: RunOptions = {}): Promise<void> => {
    const first = liveNode(get, nodeId);
    if (!first) return;
    const page = get().activePageId;
    // The node's video job still runs: this request must not touch it.
    if (canvasSeams().jobs.hasRunningTask(nodeId)) {
      if (options.explicit) {
        safely(() =>
          useNoticeStore.getState().push({
            tone: 'error',
            title: runText.failedTitle(first.data.label || runText.taskFallback),
            detail: gatewayText.taskRunning,
            pageId: page,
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
    const token = book.claim(nodeId);

    let holdId: string | undefined;
    let ticker: ReturnType<typeof setInterval> | undefined;
    const stopTicker = () => {
      if (ticker !== undefined) clearInterval(ticker);
      ticker = undefined;
    };
    try {
      get().updateNodeData(nodeId, get().applyUpstreamFieldPatch(nodeId));
      const s = get();
      const incoming = s.edges.filter((e) => e.target === nodeId);
      s.setActiveRunningEdgeId(incoming.length === 1 ? incoming[0].id : null);

      const own = prompt || liveNode(get, nodeId)?.data.prompt || '';
      const promptText = fullPrompt(get().buildUpstreamContext(nodeId), own);
      const label = kindLabel(kind);

      if (
        !write(
          nodeId,
          token,
          {
            prompt: own,
            status: 'generating',
            progress: 0,
            stageText: runText.preparing,
            error: undefined,
            result: undefined,
            candidates: undefined,
            complianceResult: undefined,
          },
          false,
        )
      ) {
        return;
      }
      write(nodeId, token, { progress: 5, stageText: runText.gettingReady });
      await pause(prepPauseMs);
      if (!write(nodeId, token, { progress: 20 })) return;
      const calledAt = Date.now();
      write(nodeId, token, { progress: 22, stageText: runText.calling(label) });

      const data = liveNode(get, nodeId)!.data;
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
          if (write(nodeId, token, patch) && event.jobId) get().forceSaveCanvas();
        };
      }

      const cost = runCost(kind, data);
      if (cost > 0 && !demo) {
        const store = credits();
        if (store) {
          const id = `${nodeId}-${Date.now()}`;
          const taken = store.hold({ id, kind, cost, label: data.label || label });
          if (!taken) {
            write(nodeId, token, {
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
        taskKey: nodeId,
      });
      if (kind !== 'video') {
        ticker = setInterval(() => {
          const n = liveNode(get, nodeId);
          if (!n) return;
          if ((n.data.progress ?? 20) >= 55) return;
          const seconds = (Date.now() - calledAt) / 1000;
          write(nodeId, token, { progress: Math.round(Math.min(55, 22 + Math.min(33, 8 * seconds))) });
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
        const node = liveNode(get, nodeId);
        const current = owns(nodeId, token, true);
        const keptJob = error?.kind === 'timeout' && !!node?.data.jobId && (current || node.data.jobTxnId === holdId);
        const hold = holdId;
        if (hold && !keptJob) credits()?.release(hold);
        if (!current) return;
        if (cancelled) {
          write(nodeId, token, cancelledPatch);
          sync();
          return;
        }
        if (keptJob) {
          write(nodeId, token, {
            status: 'error',
            stageText: runText.keptTimeout,
            error: runText.jobMayStillRun,
            complianceResult: undefined,
          });
          sync();
          return;
        }
        const { title, detail } = toUserMessage(failure);
        write(nodeId, token, jobFailurePatch(title, detail));
        sync();
        const name = liveNode(get, nodeId)?.data.label || runText.taskFallback;
        notify({ pageId: page, nodeId, title: runText.failedTitle(name), detail: title, tone: 'error' });
        return;
      }
      stopTicker();

      const current = write(nodeId, token, { progress: 55, stageText: runText.processing });
      if (current) {
        write(nodeId, token, { progress: 85, stageText: runText.finishing });
        await pause(finalPauseMs);
      }
      const at = Date.now();
      const before = liveNode(get, nodeId)?.data ?? data;
      const wrote = write(nodeId, token, {
        status: 'done',
        progress: 100,
        stageText: finalStageText(answer, demo),
        result: answer.value,
        candidates: answer.values && answer.values.length > 0 ? answer.values : undefined,
        error: undefined,
        history: historyWithResult(before, promptText, answer, at),
        ...clearedJobFields,
      });
      get().setActiveRunningEdgeId(null);
      if (holdId) credits()?.settle(holdId);
      sync();
      for (const material of materialDeposits(before, answer, at)) safely(() => canvasSeams().depositMaterial(material));
      if (wrote) {
        notify({
          pageId: page,
          nodeId,
          title: runText.doneTitle(before.label || runText.taskFallback),
          ...(answer.model ? { detail: runText.modelDetail(answer.model) } : {}),
          tone: 'success',
        });
      }
    } finally {
      stopTicker();
      book.finish(nodeId, token);
    }
  };

  const resumeVideoPolling = async (node: CanvasNode): Promise<void> => {
    const jobId = node.data.jobId;
    if (!jobId) return;
    const hold = node.data.jobTxnId;
    const page = get().activePageId;
    const name = node.data.label || runText.videoFallback;
    const token = book.claim(node.id);
    try {
      const progress = Math.max(60, node.data.progress ?? 60);
      if (
        !write(
          node.id,
          token,
          { status: 'generating', progress, stageText: runText.resuming, error: undefined, complianceResult: undefined },
          false,
        )
      ) {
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
            write(node.id, token, { progress: event.overallPercent, stageText: event.stageText || runText.resuming });
          },
        });
      } catch (failure) {
        const error = failure instanceof AiError ? failure : null;
        const current = owns(node.id, token, true);
        if (error?.kind === 'timeout') {
          if (current) {
            write(node.id, token, { status: 'error', stageText: runText.resumeTimeout, error: runText.jobMayStillRun });
            sync();
          }
          return;
        }
        if (hold) credits()?.release(hold);
        if (!current) return;
        if (error?.kind === 'cancelled') {
          write(node.id, token, { status: 'idle', progress: 0, stageText: runText.cancelled, error: undefined, ...clearedJobFields });
          sync();
          return;
        }
        const { title, detail } = toUserMessage(failure);
        write(node.id, token, { status: 'error', progress: 0, stageText: title, error: detail, ...clearedJobFields });
        notify({ pageId: page, nodeId: node.id, title: runText.resumeFailedTitle(name), detail: title, tone: 'error' });
        sync();
        return;
      }
      const wrote = write(node.id, token, {
        status: 'done',
        progress: 100,
        stageText: runText.done,
        result: video.url,
        error: undefined,
        ...clearedJobFields,
      });
      if (hold) credits()?.settle(hold);
      const data = liveNode(get, node.id)?.data ?? node.data;
      const [material] = materialDeposits({ ...data, kind: 'video', label: name }, { value: video.url, model: video.model, isMock: false }, Date.now());
      safely(() => canvasSeams().depositMaterial(material));
      if (wrote) {
        notify({
          pageId: page,
          nodeId: node.id,
          title: runText.resumedTitle(name),
          ...(video.model ? { detail: runText.modelDetail(video.model) } : {}),
          tone: 'success',
        });
      }
      sync();
    } finally {
      book.finish(node.id, token);
    }
  };

  const runTurn = async (nodeId: string, force: boolean): Promise<void> => {
    const node = liveNode(get, nodeId);
    if (!node) return;
    const d = node.data;
    if (!force && d.status === 'done' && d.result && !d.stale) return;
    // A node that is already running is left to its run.
    if (d.status === 'generating' || book.has(nodeId)) return;
    try {
      await get().simulateNodeGeneration(nodeId, d.prompt || '');
    } catch {
      // a failed run does not stop the others
    }
  };

  const runAllNow = async (force: boolean): Promise<void> => {
    const s = get();
    const waves = dependencyWaves(
      s.nodes.map((n) => n.id),
      s.edges,
    );
    for (const wave of waves) {
      for (const batch of inBatches(wave)) await Promise.all(batch.map((id) => runTurn(id, force)));
    }
  };

  return {
    isNodeRunInFlight: (nodeId) => book.has(nodeId),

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

    async regenerateNodeCascade(nodeId) {
      if (!liveNode(get, nodeId)) return;
      const set0 = downstreamSet(nodeId, get().edges);
      for (const id of set0) {
        const node = liveNode(get, id);
        if (!node) continue;
        const d = node.data;
        if (d.jobTxnId) credits()?.release(d.jobTxnId);
        if (d.jobId) canvasSeams().jobs.cancelRunningTask(id);
        book.supersede(id);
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
      for (const id of cascadeOrder(set0, get().edges)) {
        const node = liveNode(get, id);
        if (!node) continue;
        try {
          await get().simulateNodeGeneration(id, node.data.prompt || '');
        } catch {
          // the cascade goes on
        }
      }
    },

    runAllNodes(options = {}) {
      // One run-all at a time: a second call while one runs joins it.
      if (runAll) return runAll;
      const force = options.force === true;
      runAll = runAllNow(force).finally(() => {
        runAll = null;
      });
      return runAll;
    },

    async createNodesFromPrompt({ prompt, skillCmd, autoRun = true, originX = 0, originY = 0 }) {
      const origin = { x: originX, y: originY };
      const runOne = async (id: string, text: string) => {
        try {
          await get().simulateNodeGeneration(id, text);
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
          const node = liveNode(get, id);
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
