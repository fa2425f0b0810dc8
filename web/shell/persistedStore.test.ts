import { afterEach, describe, expect, it, vi } from 'vitest';
import { create } from 'zustand';
import { persisted, resetStorageWarnings } from './persistedStore';

interface Counter {
  count: number;
  label: string;
  bump(): void;
}

const makeStore = () =>
  create<Counter>()(
    persisted((set) => ({ count: 0, label: 'a', bump: () => set((s) => ({ count: s.count + 1 })) }), {
      name: 'test-counter',
      partialize: (s) => ({ count: s.count }) as Counter,
    }),
  );

afterEach(() => resetStorageWarnings());

describe('persisted store', () => {
  it('writes exactly the {state, version: 0} envelope on each change', () => {
    const store = makeStore();
    store.getState().bump();
    expect(JSON.parse(localStorage.getItem('test-counter')!)).toEqual({ state: { count: 1 }, version: 0 });
  });

  it('restores synchronously at creation, merged shallowly over the defaults', () => {
    localStorage.setItem('test-counter', JSON.stringify({ state: { count: 7 }, version: 0 }));
    const store = makeStore();
    expect(store.getState().count).toBe(7);
    expect(store.getState().label).toBe('a');
  });

  it('keeps a refused write in memory and logs it once', () => {
    const store = makeStore();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.stubGlobal('localStorage', {
      getItem: () => null,
      removeItem: () => {},
      setItem: () => {
        throw new DOMException('full', 'QuotaExceededError');
      },
    });
    expect(() => {
      store.getState().bump();
      store.getState().bump();
    }).not.toThrow();
    expect(store.getState().count).toBe(2);
    expect(warn).toHaveBeenCalledTimes(1);
    vi.unstubAllGlobals();
  });
});
