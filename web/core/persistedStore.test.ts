import { afterEach, describe, expect, it, vi } from 'vitest';
import { create } from 'zustand';
import { stubRefusingStorage } from '../../tests/unit/refusingStorage';
import { persisted, resetStorageWarnings, setAsideStoredText, sideKeysOf, storedTextWasUnreadable } from './persistedStore';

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

afterEach(() => {
  resetStorageWarnings();
  localStorage.clear();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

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

describe('a repaired stored state', () => {
  const makeRepairing = () =>
    create<Counter>()(
      persisted((set) => ({ count: 0, label: 'a', bump: () => set((s) => ({ count: s.count + 1 })) }), {
        name: 'test-counter',
        partialize: (s) => ({ count: s.count, label: s.label }) as Counter,
        // a count that is not a number is repaired to 0
        restore: (stored) => {
          const { count, label } = stored as { count: unknown; label: unknown };
          return typeof count === 'number' ? { state: { count, label } as Counter, complete: true } : { state: { label } as Counter, complete: false };
        },
      }),
    );

  it.each([
    ['a state it repaired', JSON.stringify({ state: { count: 'x', label: 'b' }, version: 0 }), { count: 0, label: 'b' }],
    ['a text it could not read', '{"state":{"count":', { count: 0, label: 'a' }],
  ])('%s is written back at once; the next start finds it whole and sets nothing more aside', (_name, text, state) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    localStorage.setItem('test-counter', text);
    makeRepairing();
    expect(JSON.parse(localStorage.getItem('test-counter')!)).toEqual({ state, version: 0 });
    makeRepairing();
    expect(sideKeysOf(localStorage, 'test-counter').map((k) => localStorage.getItem(k))).toEqual([text]);
    expect(console.error).toHaveBeenCalledTimes(1);
  });

  it('a whole state is not written at start', () => {
    const text = JSON.stringify({ state: { count: 2, label: 'b' }, version: 0, extra: 1 });
    localStorage.setItem('test-counter', text);
    makeRepairing();
    expect(localStorage.getItem('test-counter')).toBe(text);
  });
});

describe('side copies of a stored text', () => {
  const kept = (name = 'k') => sideKeysOf(localStorage, name).map((key) => localStorage.getItem(key));

  it.each<[string, string[], string[]]>([
    ['the same text met at three starts is copied once', ['a', 'a', 'a'], ['a']],
    ['two texts are both kept', ['a', 'b'], ['a', 'b']],
    ['of more texts the first and the newest are kept', ['a', 'b', 'c', 'd'], ['a', 'd']],
    ['a text already kept, first or newest, is not copied again', ['a', 'b', 'a', 'b'], ['a', 'b']],
  ])('%s', (_name, texts, expected) => {
    texts.forEach((text, i) => setAsideStoredText('k', text, 1000 + i));
    expect(kept()).toEqual(expected);
  });

  it('answer the key that holds the text, also when it was kept before', () => {
    const first = setAsideStoredText('k', 'a', 1000);
    expect(setAsideStoredText('k', 'a', 2000)).toBe(first);
    expect(localStorage.getItem(first!)).toBe('a');
  });

  it('are counted per key', () => {
    ['a', 'b', 'c'].forEach((text, i) => setAsideStoredText('k', text, 1000 + i));
    ['x', 'y', 'z'].forEach((text, i) => setAsideStoredText('k2', text, 1000 + i));
    expect([kept('k'), kept('k2')]).toEqual([
      ['a', 'c'],
      ['x', 'z'],
    ]);
  });

  it('follow one another in the order they were made, whatever the clock says', () => {
    setAsideStoredText('k', 'a', 5000);
    setAsideStoredText('k', 'b', 1000);
    setAsideStoredText('k', 'c', 1000);
    expect(kept()).toEqual(['a', 'c']);
  });

  it('when storage is too full, the newest copy gives way to a newer one, the first never', () => {
    setAsideStoredText('k', 'first', 1000);
    setAsideStoredText('k', 'second', 1001);
    // room for two copies only
    const { control, data } = stubRefusingStorage(() => false);
    control.refuses = (key) => key.startsWith('k.unreadable-') && [...data.keys()].filter((k) => k.startsWith('k.unreadable-')).length >= 2;
    expect(setAsideStoredText('k', 'third', 1002)).toBe('k.unreadable-1002');
    expect(kept()).toEqual(['first', 'third']);
    // with the first copy alone there is nothing to give way: no copy
    data.delete('k.unreadable-1002');
    control.refuses = (key) => key.startsWith('k.unreadable-');
    expect(setAsideStoredText('k', 'fourth', 1003)).toBeNull();
    expect(kept()).toEqual(['first']);
  });
});
