/**
 * Who owns a node's run. At most one run per node is current; a newer run, a
 * cascade, a cancel or the node's removal takes the node away from it, which
 * aborts its request. A cascade also holds the nodes it has yet to run, so
 * that a run-all started meanwhile waits for them instead of running them a
 * second time.
 */
import { runtimeKeys } from '../keys';
import type { NodeDataPatch } from '../types';

export interface Run {
  /** Start order: a larger token started later. */
  readonly token: number;
  readonly nodeId: string;
  /** Key of the page the node lives on. */
  readonly page: string;
  readonly controller: AbortController;
  /** The runtime members this run has written, laid again over a record that undo or redo brings back. */
  runtime: NodeDataPatch;
}

/** Something that holds nodes it will run later (a cascade). */
export interface BatchOwner {
  /** The book's clock when the batch began: runs with a larger token started after it. */
  readonly since: number;
}

export class RunBook {
  private runs = new Map<string, Run>();
  private held = new Map<string, BatchOwner>();
  private lastStart = new Map<string, number>();
  private counter = 0;
  private waiters: Array<() => void> = [];

  /** The token of the newest run started so far. */
  get clock(): number {
    return this.counter;
  }

  /** A new batch owner whose clock starts now. */
  batch(): BatchOwner {
    return { since: this.counter };
  }

  /**
   * Makes a new run the node's current one. The run it replaces, if any, is
   * aborted and returned.
   */
  start(nodeId: string, page: string): { run: Run; replaced: Run | undefined } {
    const replaced = this.supersede(nodeId);
    this.counter += 1;
    const run: Run = { token: this.counter, nodeId, page, controller: new AbortController(), runtime: {} };
    this.runs.set(nodeId, run);
    this.lastStart.set(nodeId, run.token);
    return { run, replaced };
  }

  current(nodeId: string): Run | undefined {
    return this.runs.get(nodeId);
  }

  isCurrent(run: Run): boolean {
    return this.runs.get(run.nodeId) === run;
  }

  /** Takes the node away from its current run, aborting the run's request; returns that run. */
  supersede(nodeId: string): Run | undefined {
    const run = this.runs.get(nodeId);
    if (!run) return undefined;
    this.runs.delete(nodeId);
    run.controller.abort();
    this.changed();
    return run;
  }

  /** Ends the run's claim, when it still holds one. */
  finish(run: Run): void {
    if (this.runs.get(run.nodeId) !== run) return;
    this.runs.delete(run.nodeId);
    this.changed();
  }

  /** Notes the runtime members of a write the run made. */
  noteWrite(run: Run, patch: NodeDataPatch): void {
    const p = patch as Record<string, unknown>;
    let runtime: Record<string, unknown> | null = null;
    for (const k in p) {
      if (!Object.prototype.hasOwnProperty.call(p, k) || !runtimeKeys.has(k)) continue;
      runtime ??= { ...run.runtime };
      runtime[k] = p[k];
    }
    if (runtime) run.runtime = runtime as NodeDataPatch;
  }

  /** Holds the node for a batch until `release`; a newer batch takes it over. */
  hold(nodeId: string, owner: BatchOwner): void {
    this.held.set(nodeId, owner);
  }

  release(nodeId: string, owner: BatchOwner): void {
    if (this.held.get(nodeId) !== owner) return;
    this.held.delete(nodeId);
    this.changed();
  }

  heldByBatch(nodeId: string): boolean {
    return this.held.has(nodeId);
  }

  /** Whether a run is in flight on the node or a batch holds it. */
  busy(nodeId: string): boolean {
    return this.runs.has(nodeId) || this.held.has(nodeId);
  }

  /** Whether a run of the node started after the batch clock `since`. */
  startedSince(nodeId: string, since: number): boolean {
    return (this.lastStart.get(nodeId) ?? 0) > since;
  }

  /**
   * Resolves once no run is in flight on the node and no batch other than
   * `owner` holds it. A newer batch never waits for an older one's hold (it
   * took the hold over), so waits cannot go round in a circle.
   */
  async whenFree(nodeId: string, owner?: BatchOwner): Promise<void> {
    for (;;) {
      const holder = this.held.get(nodeId);
      if (!this.runs.has(nodeId) && (holder === undefined || holder === owner)) return;
      await new Promise<void>((resolve) => this.waiters.push(resolve));
    }
  }

  private changed(): void {
    if (this.waiters.length === 0) return;
    const waiting = this.waiters;
    this.waiters = [];
    for (const wake of waiting) wake();
  }
}
