import { createJSONStorage, persist, type PersistOptions, type PersistStorage, type StateStorage } from 'zustand/middleware';
import type { StateCreator, StoreApi } from 'zustand';
import { storageTexts } from './catalogue';
import { useNoticeStore } from './noticeStore';

const warned = new Set<string>();
/** Keys whose last write was refused; cleared by the next write that goes through. */
const refused = new Set<string>();
/** What the notice of a refused write calls each store's records. */
const labels = new Map<string, string>();

/** A JSON object (not a list, not null). */
export const isPlainObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

/**
 * Logs a refused write once per key, and tells the user once per run of
 * refusals (until a write of that key goes through again).
 */
function reportRefusedWrite(name: string, error: unknown): void {
  if (!warned.has(name)) {
    warned.add(name);
    console.warn(`[storage] could not write "${name}"; the change is kept in memory only`, error);
  }
  if (refused.has(name)) return;
  refused.add(name);
  try {
    useNoticeStore.getState().push({
      tone: 'error',
      title: storageTexts.refusedTitle(labels.get(name)),
      detail: storageTexts.refusedDetail,
    });
  } catch {
    /* before the notice store exists the console line is all there is */
  }
}

/**
 * Local storage that never throws: a refused write (quota, private mode, no
 * storage at all) keeps the change in memory, is logged once per key and
 * shown once as a notice until a write of that key goes through again.
 */
export const safeLocalStorage: StateStorage = {
  getItem(name) {
    try {
      return globalThis.localStorage?.getItem(name) ?? null;
    } catch {
      return null;
    }
  },
  setItem(name, value) {
    try {
      globalThis.localStorage.setItem(name, value);
      refused.delete(name);
    } catch (error) {
      reportRefusedWrite(name, error);
    }
  },
  removeItem(name) {
    try {
      globalThis.localStorage.removeItem(name);
    } catch {
      /* nothing to keep */
    }
  },
};

/**
 * At most this many side copies of one key are kept: the first one ever made
 * and the newest. The first holds the records as they were when damage was
 * first met, before any repair wrote over them, so it usually has the most
 * of the user's work; the newest holds the latest work damaged since. Copies
 * in between lose only what a later repair had already carried over.
 */
export const SIDE_COPIES_KEPT = 2;

const sidePrefix = (name: string) => `${name}.unreadable-`;

/** The side keys of a key ("<key>.unreadable-<time>"), oldest first. */
export function sideKeysOf(storage: Storage, name: string): string[] {
  const prefix = sidePrefix(name);
  const found: [number, string][] = [];
  for (let i = 0; i < storage.length; i += 1) {
    const key = storage.key(i);
    if (!key?.startsWith(prefix)) continue;
    const at = Number(key.slice(prefix.length));
    if (Number.isFinite(at)) found.push([at, key]);
  }
  return found.sort((a, b) => a[0] - b[0]).map(([, key]) => key);
}

/** Removes the side copies of a key but the first and the `keep` - 1 newest. */
function dropMiddleCopies(storage: Storage, name: string, keep: number): void {
  const keys = sideKeysOf(storage, name);
  for (const key of keys.slice(1, Math.max(1, keys.length - (keep - 1)))) storage.removeItem(key);
}

/**
 * Copies a stored text that could not be read to a side key beside its own
 * ("<key>.unreadable-<time>"), so that nothing overwrites it without a copy.
 * A text already kept under a side key of that key is not copied again; the
 * copies are bounded (see `SIDE_COPIES_KEPT`). When storage is too full for
 * the copy, the copies between the first and the newest make room for it.
 * Answers the side key holding the text, or null when storage refused the copy.
 */
export function setAsideStoredText(name: string, text: string, now = Date.now()): string | null {
  try {
    const storage = globalThis.localStorage;
    const existing = sideKeysOf(storage, name);
    const same = existing.find((key) => storage.getItem(key) === text);
    if (same) return same;
    const last = existing.length > 0 ? Number(existing[existing.length - 1].slice(sidePrefix(name).length)) : -Infinity;
    const side = `${sidePrefix(name)}${Math.max(now, last + 1)}`;
    try {
      storage.setItem(side, text);
    } catch (error) {
      if (existing.length < 2) throw error;
      dropMiddleCopies(storage, name, 1);
      storage.setItem(side, text);
    }
    dropMiddleCopies(storage, name, SIDE_COPIES_KEPT);
    return side;
  } catch {
    return null;
  }
}

/** Keys whose stored text could not be read at start in this run. */
const unreadableKeys = new Set<string>();
/** Keys whose unreadable text has no copy: they are not overwritten in this run. */
const heldKeys = new Set<string>();

/**
 * Copies a stored text that cannot be used whole aside and logs it; without a
 * copy the key is held for this run (writes through `guardedStorage` skip it).
 * Answers whether the text has a copy, so its repair may be written over it.
 */
export function keepAside(name: string, text: string, what: string): boolean {
  const side = setAsideStoredText(name, text);
  if (side) {
    console.error(`[storage] "${name}" ${what}; the stored text is kept as "${side}"`);
    return true;
  }
  heldKeys.add(name);
  console.error(`[storage] "${name}" ${what} and could not be copied aside; it is not overwritten in this run`);
  return false;
}

/** Whether writes of the key are held in this run: its unreadable text has no copy. */
export const storedKeyIsHeld = (name: string): boolean => heldKeys.has(name);

/** Whether the envelope {state, version} can be restored: JSON, a state object, and version 0 when it names one. */
export function isReadableEnvelope(text: string): boolean {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return false;
  }
  if (!isPlainObject(value) || !isPlainObject(value.state)) return false;
  return typeof value.version !== 'number' || value.version === 0;
}

/**
 * The persisted stores' storage: a stored envelope that cannot be restored
 * (damaged text, a version this program does not know) is set aside under a
 * side key and logged before the store's first write replaces it; when no
 * copy can be made, the store keeps its changes in memory for this run.
 */
export const guardedStorage: StateStorage = {
  getItem(name) {
    const text = safeLocalStorage.getItem(name);
    unreadableKeys.delete(name);
    heldKeys.delete(name);
    if (text === null || typeof text !== 'string' || isReadableEnvelope(text)) return text;
    unreadableKeys.add(name);
    keepAside(name, text, 'could not be read and starts from defaults');
    return null;
  },
  setItem(name, value) {
    if (heldKeys.has(name)) {
      reportRefusedWrite(name, new Error('the stored text it would replace has no copy'));
      return;
    }
    safeLocalStorage.setItem(name, value);
  },
  removeItem(name) {
    if (heldKeys.has(name)) return;
    safeLocalStorage.removeItem(name);
  },
};

/** Names a key's records in the notice of a refused write ("素材库" gives "素材库未能保存"). */
export function labelStoredKey(name: string, label: string): void {
  labels.set(name, label);
}

/** Whether the stored text of a persisted store could not be read when it was restored in this run. */
export function storedTextWasUnreadable(name: string): boolean {
  return unreadableKeys.has(name);
}

/** What a store's `restore` makes of the stored state. */
export interface Restored<P> {
  /** The usable members, laid over the defaults (members absent here keep their defaults). */
  state: Partial<P>;
  /** False when something stored had to be dropped or replaced: the text is then copied aside first, and the repair written back. */
  complete: boolean;
}

/**
 * The envelope storage of a store. With `restore`, the stored state is
 * checked before it is merged, and a text whose state could be used only in
 * part is copied aside before the store may write over it. `onRepaired`
 * hears of every text that was not restored as it is stored.
 */
function envelopeStorage<P>(restore: ((stored: unknown) => Restored<P>) | undefined, onRepaired: () => void): PersistStorage<P> {
  const json = createJSONStorage<P>(() => guardedStorage)!;
  return {
    ...json,
    getItem(name) {
      const text = guardedStorage.getItem(name) as string | null;
      if (storedTextWasUnreadable(name)) onRepaired();
      if (text === null) return null;
      const parsed = JSON.parse(text) as { state: P };
      if (!restore) return { state: parsed.state, version: 0 };
      const { state, complete } = restore(parsed.state);
      if (!complete) {
        keepAside(name, text, 'held records of the wrong shape, repaired');
        onRepaired();
      }
      return { state: state as P, version: 0 };
    },
  };
}

export type PersistedOptions<T, P> = Omit<PersistOptions<T, P>, 'storage' | 'version'> & {
  /** Storage key in local storage. */
  name: string;
  /** Checks the stored state before it is merged: keeps what is usable and says whether anything had to go. */
  restore?: (stored: unknown) => Restored<P>;
  /** What the notice of a refused write calls this store's records ("项目列表"). */
  label?: string;
  /**
   * Whether the store writes what it restored back at once when the stored
   * text had to be repaired or replaced (true unless the store writes itself
   * back at start-up by other means), so the next start finds the repair
   * rather than repairing, and setting aside, the same text again.
   */
  writeRepair?: boolean;
};

/**
 * zustand persist over `safeLocalStorage`: writes the envelope
 * {"state": …, "version": 0} on every change and restores it synchronously,
 * merged shallowly over the defaults, when the store is created.
 */
export function persisted<T, P = T>(
  creator: StateCreator<T, [['zustand/persist', unknown]], []>,
  { restore, label, writeRepair = true, ...options }: PersistedOptions<T, P>,
) {
  if (label) labelStoredKey(options.name, label);
  const { name, onRehydrateStorage } = options;
  let api: StoreApi<T> | null = null;
  let repaired = false;
  return persist<T, [], [], P>(
    (set, get, store) => {
      api = store;
      return creator(set, get, store);
    },
    {
      ...options,
      version: 0,
      storage: envelopeStorage<P>(restore, () => {
        repaired = true;
      }),
      onRehydrateStorage(state) {
        repaired = false;
        const after = onRehydrateStorage?.(state);
        return (restored, error) => {
          after?.(restored, error);
          // A repair is written back once; without a copy of the stored text it is not written at all.
          if (repaired && writeRepair && !error && !storedKeyIsHeld(name)) api?.setState({});
          repaired = false;
        };
      },
    },
  );
}

/** Test hook: forget which keys have already been warned about, found unreadable or held. */
export function resetStorageWarnings(): void {
  warned.clear();
  refused.clear();
  unreadableKeys.clear();
  heldKeys.clear();
}
