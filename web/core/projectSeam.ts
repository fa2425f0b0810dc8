import { useSyncExternalStore } from 'react';

/**
 * What the shell needs of the project tree: its canvas entries in tree order
 * (pinned, each project's pages in project order, ungrouped) for the search
 * palette and page titles, and the request that opens the create-project
 * dialog. The project store registers both when it is created; until then the
 * list is empty and the request does nothing.
 */
export interface ProjectEntry {
  label: string;
  path: string;
}

export interface ProjectSource {
  /** The entries; the same list object as long as the tree has not changed. */
  entries(): readonly ProjectEntry[];
  requestCreateProject(): void;
  /** Calls `listener` after each change of the tree; returns the unsubscribe. */
  subscribe?(listener: () => void): () => void;
}

let source: ProjectSource | null = null;
const listeners = new Set<() => void>();
let unsubscribeSource: (() => void) | null = null;
const EMPTY: readonly ProjectEntry[] = [];

const notify = () => listeners.forEach((l) => l());

export function registerProjectSource(next: ProjectSource | null): void {
  unsubscribeSource?.();
  source = next;
  unsubscribeSource = next?.subscribe?.(notify) ?? null;
  notify();
}

let last: readonly ProjectEntry[] = EMPTY;
const sameEntries = (a: readonly ProjectEntry[], b: readonly ProjectEntry[]) =>
  a.length === b.length && a.every((e, i) => e.label === b[i].label && e.path === b[i].path);

/** The entries; an equal list comes back as the same object, so views can compare by reference. */
export function listProjectEntries(): readonly ProjectEntry[] {
  const next = source?.entries() ?? EMPTY;
  if (next !== last && !sameEntries(next, last)) last = next;
  return last;
}

export function requestCreateProject(): void {
  source?.requestCreateProject();
}

const subscribe = (listener: () => void) => {
  listeners.add(listener);
  return () => listeners.delete(listener);
};

/** The entries, kept current as the tree changes. */
export function useProjectEntries(): readonly ProjectEntry[] {
  return useSyncExternalStore(subscribe, listProjectEntries, listProjectEntries);
}
