import { createJSONStorage, persist, type PersistOptions, type PersistStorage, type StateStorage } from 'zustand/middleware';
import type { StateCreator } from 'zustand';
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
 * Copies a stored text that could not be read to a side key beside its own
 * ("<key>.unreadable-<time>"), so that nothing overwrites it without a copy.
 * Answers the side key, or null when storage refused the copy.
 */
export function setAsideStoredText(name: string, text: string, now = Date.now()): string | null {
  try {
    const storage = globalThis.localStorage;
    let at = now;
    while (storage.getItem(`${name}.unreadable-${at}`) !== null) at += 1;
    const side = `${name}.unreadable-${at}`;
    storage.setItem(side, text);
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
 */
export function keepAside(name: string, text: string, what: string): void {
  const side = setAsideStoredText(name, text);
  if (side) {
    console.error(`[storage] "${name}" ${what}; the stored text is kept as "${side}"`);
  } else {
    heldKeys.add(name);
    console.error(`[storage] "${name}" ${what} and could not be copied aside; it is not overwritten in this run`);
  }
}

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
  /** False when something stored had to be dropped or replaced: the text is then copied aside first. */
  complete: boolean;
}

/**
 * The envelope storage of a store. With `restore`, the stored state is
 * checked before it is merged, and a text whose state could be used only in
 * part is copied aside before the store may write over it.
 */
function envelopeStorage<P>(restore?: (stored: unknown) => Restored<P>): PersistStorage<P> {
  const json = createJSONStorage<P>(() => guardedStorage)!;
  if (!restore) return json;
  return {
    ...json,
    getItem(name) {
      const text = guardedStorage.getItem(name) as string | null;
      if (text === null) return null;
      const { state, complete } = restore((JSON.parse(text) as { state: unknown }).state);
      if (!complete) keepAside(name, text, 'held records of the wrong shape, repaired');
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
};

/**
 * zustand persist over `safeLocalStorage`: writes the envelope
 * {"state": …, "version": 0} on every change and restores it synchronously,
 * merged shallowly over the defaults, when the store is created.
 */
export function persisted<T, P = T>(
  creator: StateCreator<T, [['zustand/persist', unknown]], []>,
  { restore, label, ...options }: PersistedOptions<T, P>,
) {
  if (label) labelStoredKey(options.name, label);
  return persist<T, [], [], P>(creator, {
    ...options,
    version: 0,
    storage: envelopeStorage<P>(restore),
  });
}

/** Test hook: forget which keys have already been warned about, found unreadable or held. */
export function resetStorageWarnings(): void {
  warned.clear();
  refused.clear();
  unreadableKeys.clear();
  heldKeys.clear();
}
