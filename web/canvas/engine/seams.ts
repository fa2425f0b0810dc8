/**
 * Late-bound pieces the canvas store calls but does not own. Each later part
 * of the program registers its function here at start-up; until then the
 * store calls the harmless default, so the store works and is tested alone.
 */
import { settleCreditHold } from './creditsStore';
import type { CanvasState } from './store/canvasState';
import type { MaterialDeposit } from './run/runRecords';

export interface RunningJobRegistry {
  /** Cancels and removes the node's job; true when there was one. */
  cancelRunningTask(nodeId: string): boolean;
  /** Whether the node has a registered job. */
  hasRunningTask(nodeId: string): boolean;
}

export interface CanvasSeams {
  jobs: RunningJobRegistry;
  /** Whether a run of the node is in flight in this program run (any kind, with or without a job). */
  isRunInFlight(nodeId: string): boolean;
  /** Rebuilds the list of running video jobs from the store's state. */
  syncInflightRegistry(state: CanvasState): void;
  /** Reconnects the running jobs of the active page. */
  resumeCanvasJobs(state: CanvasState): void;
  /** Saves the canvas at once. */
  requestCanvasSave(): void;
  /** Files a generated result in the material library; a failure (thrown or rejected) never fails the run. */
  depositMaterial(material: MaterialDeposit): unknown;
  /**
   * Charges the credit hold of a result just written to the store: at once
   * while the page lives (the canvas save follows); once the window is
   * closing, only when a write of the canvas holds the result. Without the
   * canvas persistence, at once.
   */
  settleWhenKept(holdId: string): void;
}

const defaults: CanvasSeams = {
  jobs: { cancelRunningTask: () => false, hasRunningTask: () => false },
  isRunInFlight: () => false,
  syncInflightRegistry: () => {},
  resumeCanvasJobs: () => {},
  requestCanvasSave: () => {},
  depositMaterial: () => {},
  settleWhenKept: (holdId) => settleCreditHold(holdId),
};

let current: CanvasSeams = { ...defaults };

/** The registered functions, read at the moment of each call. */
export function canvasSeams(): CanvasSeams {
  return current;
}

export function registerRunningJobRegistry(jobs: RunningJobRegistry | null): void {
  current = { ...current, jobs: jobs ?? defaults.jobs };
}
export function registerRunTracker(fn: ((nodeId: string) => boolean) | null): void {
  current = { ...current, isRunInFlight: fn ?? defaults.isRunInFlight };
}
export function registerInflightSync(fn: ((state: CanvasState) => void) | null): void {
  current = { ...current, syncInflightRegistry: fn ?? defaults.syncInflightRegistry };
}
export function registerCanvasJobsResume(fn: ((state: CanvasState) => void) | null): void {
  current = { ...current, resumeCanvasJobs: fn ?? defaults.resumeCanvasJobs };
}
export function registerCanvasSaveRequest(fn: (() => void) | null): void {
  current = { ...current, requestCanvasSave: fn ?? defaults.requestCanvasSave };
}
export function registerMaterialDeposit(fn: ((material: MaterialDeposit) => unknown) | null): void {
  current = { ...current, depositMaterial: fn ?? defaults.depositMaterial };
}

export function registerResultCharge(fn: ((holdId: string) => void) | null): void {
  current = { ...current, settleWhenKept: fn ?? defaults.settleWhenKept };
}

/** Store writes that wait on a timer (the editor's view), made at once when the window closes. */
const closeFlushes = new Set<() => void>();

/** Has `fn` run when the window closes, before the canvas is saved; answers the undoing. */
export function onCanvasClose(fn: () => void): () => void {
  closeFlushes.add(fn);
  return () => closeFlushes.delete(fn);
}

/** Runs what waits for the window's close; the close's save comes after it. */
export function flushForCanvasClose(): void {
  for (const fn of closeFlushes) {
    try {
      fn();
    } catch (error) {
      console.error('[canvas] a write before closing failed', error);
    }
  }
}

/** Tests: forget every registration. */
export function resetCanvasSeams(): void {
  current = { ...defaults };
}
