/**
 * The cancellation handle of every running video job, by node id. At most one
 * entry per node; an entry lives from registration until its job ends.
 */
export class RunningTaskRegistry {
  private entries = new Map<string, AbortController>();

  has(key: string): boolean {
    return this.entries.has(key);
  }

  /** Registers a new controller under the key; undefined when the key is taken. */
  register(key: string): AbortController | undefined {
    if (this.entries.has(key)) return undefined;
    const controller = new AbortController();
    this.entries.set(key, controller);
    return controller;
  }

  /** Removes the entry only while it still belongs to this controller. */
  release(key: string, controller: AbortController): void {
    if (this.entries.get(key) === controller) this.entries.delete(key);
  }

  /** Cancels and removes the key's job; false when there is none. */
  cancel(key: string): boolean {
    const controller = this.entries.get(key);
    if (!controller) return false;
    this.entries.delete(key);
    controller.abort();
    return true;
  }

  get size(): number {
    return this.entries.size;
  }

  keys(): string[] {
    return [...this.entries.keys()];
  }
}

let registry: RunningTaskRegistry | null = null;

/** Creates the registry at start-up (and anew in tests). */
export function initRunningTaskRegistry(): RunningTaskRegistry {
  registry = new RunningTaskRegistry();
  return registry;
}

export function runningTasks(): RunningTaskRegistry {
  if (!registry) throw new Error('RunningTaskRegistry was used before it was created');
  return registry;
}

export function cancelRunningTask(nodeId: string): boolean {
  return runningTasks().cancel(nodeId);
}

export function hasRunningTask(nodeId: string): boolean {
  return runningTasks().has(nodeId);
}
