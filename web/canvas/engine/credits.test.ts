import { beforeEach, describe, expect, it, vi } from 'vitest';
import { estimateGenerationCost, todaySpend, type CreditRecord } from './credits';
import { creditsStorageKey, initCreditsStore, useCreditsStore } from './creditsStore';

describe('estimateGenerationCost', () => {
  it.each([
    ['video', { duration: 7 }, 1637],
    ['video', { duration: 3 }, 1169],
    ['video', { duration: 10 }, 2338],
    ['video', {}, 1169],
    ['video', { duration: 0 }, 1169],
    ['image', { quantity: 4 }, 320],
    ['image', { quantity: 0 }, 80],
    ['image', {}, 80],
    ['text', {}, 10],
    ['audio', {}, 60],
    ['script', { duration: 30 }, 12],
    ['director', {}, 0],
    ['video-edit', {}, 0],
    ['table', {}, 0],
  ] as const)('%s %j costs %i', (kind, opts, cost) => {
    expect(estimateGenerationCost(kind, opts)).toBe(cost);
  });
});

describe('todaySpend', () => {
  it('counts records from local midnight on', () => {
    const midnight = new Date(2026, 5, 1, 0, 0, 0, 0).getTime();
    const now = new Date(2026, 5, 1, 15, 30).getTime();
    const records: CreditRecord[] = [
      { at: midnight, kind: 'text', cost: 10, label: 'a' },
      { at: midnight - 1, kind: 'image', cost: 80, label: 'b' },
      { at: now, kind: 'audio', cost: 60, label: 'c' },
    ];
    expect(todaySpend(records, now)).toBe(70);
    expect(todaySpend([], now)).toBe(0);
  });
});

describe('credit store', () => {
  const credits = () => useCreditsStore.getState();
  const stored = () => JSON.parse(localStorage.getItem(creditsStorageKey) ?? 'null');

  beforeEach(() => {
    initCreditsStore();
  });

  it('holds when the balance covers the cost, and refuses otherwise without a change', () => {
    credits().reset(50);
    expect(credits().hold({ id: 't-1', kind: 'text', cost: 10, label: '文本' })).toBe(true);
    expect(credits().balance).toBe(40);
    expect(credits().pending).toEqual([{ id: 't-1', at: expect.any(Number), kind: 'text', cost: 10, label: '文本' }]);
    credits().reset(10);
    expect(credits().hold({ id: 't-3', kind: 'text', cost: 10, label: '文本' })).toBe(true);
    expect(credits().balance).toBe(0);
    credits().reset(9);
    const before = useCreditsStore.getState();
    expect(credits().hold({ id: 't-2', kind: 'text', cost: 10, label: '文本' })).toBe(false);
    expect(useCreditsStore.getState()).toBe(before);
  });

  it('a hold of nothing stands without a change', () => {
    const before = useCreditsStore.getState();
    expect(credits().hold({ id: 'd-1', kind: 'director', cost: 0, label: '3D导演' })).toBe(true);
    expect(useCreditsStore.getState()).toBe(before);
  });

  it('settle turns a hold into a record once; release returns the exact cost once', () => {
    credits().hold({ id: 'a', kind: 'video', cost: 1169, label: '镜头一' });
    credits().hold({ id: 'b', kind: 'image', cost: 320, label: '图片' });
    credits().settle('a');
    credits().settle('a');
    expect(credits().records).toEqual([{ at: expect.any(Number), kind: 'video', cost: 1169, label: '镜头一' }]);
    expect(credits().balance).toBe(20000 - 1169 - 320);
    credits().release('b');
    credits().release('b');
    credits().release('a');
    expect(credits().balance).toBe(20000 - 1169);
    expect(credits().pending).toEqual([]);
    expect(stored()).toEqual({ state: { balance: 18831, records: credits().records, pending: [] }, version: 0 });
  });

  it('keeps the newest 50 records', () => {
    for (let i = 0; i < 51; i += 1) {
      credits().hold({ id: `h${i}`, kind: 'text', cost: 10, label: `n${i}` });
      credits().settle(`h${i}`);
    }
    expect(credits().records).toHaveLength(50);
    expect(credits().records[0].label).toBe('n50');
    expect(credits().records.at(-1)!.label).toBe('n1');
  });

  it('reset empties the lists and sets 20,000 unless given an amount', () => {
    credits().hold({ id: 'a', kind: 'text', cost: 10, label: 'x' });
    credits().reset();
    expect(credits()).toMatchObject({ balance: 20000, records: [], pending: [] });
    credits().reset(300);
    expect(credits().balance).toBe(300);
  });

  it.each([
    ['records that are not a list', { balance: 77, records: 'x', pending: null }, { balance: 77, records: [], pending: [] }],
    ['a balance that is not a number', { balance: 'lots', records: [] }, { balance: 20000 }],
    ['a balance that is not finite', { balance: null }, { balance: 20000 }],
  ])('restores %s', (_name, state, expected) => {
    localStorage.setItem(creditsStorageKey, JSON.stringify({ state, version: 0 }));
    initCreditsStore();
    expect(credits()).toMatchObject(expected);
    expect(credits().hold({ id: 'x', kind: 'text', cost: 10, label: 'x' })).toBe(true);
  });

  it('a hold never passes against a balance that is not a number', () => {
    useCreditsStore.setState({ balance: Number.NaN });
    expect(credits().hold({ id: 'x', kind: 'text', cost: 10, label: 'x' })).toBe(false);
    expect(credits().pending).toEqual([]);
  });

  it('records the settle time', () => {
    vi.useFakeTimers({ now: new Date(2026, 0, 2, 0, 0, 0, 0) });
    try {
      credits().hold({ id: 'a', kind: 'text', cost: 10, label: 'x' });
      credits().settle('a');
      expect(todaySpend(credits().records)).toBe(10);
    } finally {
      vi.useRealTimers();
    }
  });
});
