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
    storage: createJSONStorage<P>(() => safeLocalStorage),
  });
}

/** Test hook: forget which keys have already been warned about. */
export function resetStorageWarnings(): void {
  warned.clear();
}
