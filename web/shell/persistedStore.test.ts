import { afterEach, describe, expect, it, vi } from 'vitest';
import { create } from 'zustand';
import { persisted, resetStorageWarnings, storedTextWasUnreadable } from './persistedStore';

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

  const sideKeys = () => Object.keys(localStorage).filter((k) => k.startsWith('test-counter.unreadable-'));

  it.each([
    ['a truncated text', '{"state":{"count":'],
    ['a version this program does not know', JSON.stringify({ state: { count: 3 }, version: 2 })],
    ['a list', '[1]'],
    ['an envelope without a state', JSON.stringify({ version: 0 })],
  ])('%s is set aside under a side key, logged, and only then replaced', (_name, text) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    localStorage.setItem('test-counter', text);
    const store = makeStore();
    expect(store.getState().count).toBe(0);
    expect(storedTextWasUnreadable('test-counter')).toBe(true);
    expect(sideKeys().map((k) => localStorage.getItem(k))).toEqual([text]);
    expect(error).toHaveBeenCalledTimes(1);
    expect(error.mock.calls[0]![0]).toContain(sideKeys()[0]);
    store.getState().bump();
    expect(JSON.parse(localStorage.getItem('test-counter')!)).toEqual({ state: { count: 1 }, version: 0 });
  });

  it('a readable text is restored and nothing is set aside', () => {
    localStorage.setItem('test-counter', JSON.stringify({ state: { count: 4 } }));
    expect(makeStore().getState().count).toBe(4);
    expect(storedTextWasUnreadable('test-counter')).toBe(false);
    expect(sideKeys()).toEqual([]);
  });

  it('when no copy can be made the unreadable text is not overwritten in this run', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const real = localStorage;
    const stored = new Map([['test-counter', '{"state":']]);
    vi.stubGlobal('localStorage', {
      getItem: (k: string) => stored.get(k) ?? null,
      removeItem: (k: string) => stored.delete(k),
      setItem: (k: string, v: string) => {
        if (k.startsWith('test-counter.unreadable-')) throw new DOMException('full', 'QuotaExceededError');
        stored.set(k, v);
      },
    });
    const store = makeStore();
    store.getState().bump();
    expect(store.getState().count).toBe(1);
    expect(stored.get('test-counter')).toBe('{"state":');
    vi.unstubAllGlobals();
    expect(localStorage).toBe(real);
  });
});
