import { createJSONStorage, persist, type PersistOptions, type StateStorage } from 'zustand/middleware';
import type { StateCreator } from 'zustand';

const warned = new Set<string>();

/**
 * Local storage that never throws: a refused write (quota, private mode, no
 * storage at all) keeps the change in memory and is logged once per key.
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
    } catch (error) {
      if (!warned.has(name)) {
        warned.add(name);
        console.warn(`[storage] could not write "${name}"; the change is kept in memory only`, error);
      }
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

/** Whether the envelope {state, version} can be restored: JSON, a state object, and version 0 when it names one. */
export function isReadableEnvelope(text: string): boolean {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return false;
  }
  const plain = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
  if (!plain(value) || !plain(value.state)) return false;
  return typeof value.version !== 'number' || value.version === 0;
}

/**
 * The persisted stores' storage: a stored envelope that cannot be restored
 * (damaged text, a version this program does not know) is set aside under a
 * side key and logged before the store's first write replaces it; when no
 * copy can be made, the store keeps its changes in memory for this run.
 */
const guardedStorage: StateStorage = {
  getItem(name) {
    const text = safeLocalStorage.getItem(name);
    unreadableKeys.delete(name);
    heldKeys.delete(name);
    if (text === null || typeof text !== 'string' || isReadableEnvelope(text)) return text;
    unreadableKeys.add(name);
    const side = setAsideStoredText(name, text);
    if (side) {
      console.error(`[storage] "${name}" could not be read and starts from defaults; the stored text is kept as "${side}"`);
    } else {
      heldKeys.add(name);
      console.error(`[storage] "${name}" could not be read and could not be copied aside; it is not overwritten in this run`);
    }
    return null;
  },
  setItem(name, value) {
    if (heldKeys.has(name)) return;
    safeLocalStorage.setItem(name, value);
  },
  removeItem(name) {
    if (heldKeys.has(name)) return;
    safeLocalStorage.removeItem(name);
  },
};

/** Whether the stored text of a persisted store could not be read when it was restored in this run. */
export function storedTextWasUnreadable(name: string): boolean {
  return unreadableKeys.has(name);
}

export type PersistedOptions<T, P> = Omit<PersistOptions<T, P>, 'storage' | 'version'> & {
  /** Storage key in local storage. */
  name: string;
};

/**
 * zustand persist over `safeLocalStorage`: writes the envelope
 * {"state": …, "version": 0} on every change and restores it synchronously,
 * merged shallowly over the defaults, when the store is created.
 */
export function persisted<T, P = T>(
  creator: StateCreator<T, [['zustand/persist', unknown]], []>,
  options: PersistedOptions<T, P>,
) {
  return persist<T, [], [], P>(creator, {
    ...options,
    version: 0,
    storage: createJSONStorage<P>(() => guardedStorage),
  });
}

/** Test hook: forget which keys have already been warned about, found unreadable or held. */
export function resetStorageWarnings(): void {
  warned.clear();
  unreadableKeys.clear();
  heldKeys.clear();
}
