import { beforeEach, describe, expect, it, vi } from 'vitest';
import { create } from 'zustand';
import { initCreditsStore } from '../creditsStore';
import { resetCanvasSeams } from '../seams';
import { node } from '../testFixtures';
import { createCanvasStore, stateCopier } from './canvasStore';
import type { CanvasState } from './canvasState';

type Anything = Record<string, unknown>;

describe('stateCopier merges as Object.assign({}, state, partial) does', () => {
  const fn = () => 1;
  const state: Anything = { a: 1, b: fn, c: [1], 'odd key"\n': 'x', 7: 'seven' };
  it.each<[string, Anything[]]>([
    ['one member replaced', [{ a: 2 }]],
    ['several members', [{ a: 2, c: [] }, { b: null }]],
    ['a member set to undefined stays, undefined', [{ a: undefined }]],
    ['a new member is added last, then kept by later copies', [{ added: 1 }, { a: 5 }, { added: 2, more: 3 }, { a: 6 }]],
    ['an empty partial copies', [{}, {}]],
    ['keys that need quoting', [{ 'odd key"\n': 'y', 7: 'sept' }]],
  ])('%s', (_name, partials) => {
    const copy = stateCopier();
    let mine: object = state;
    let reference: object = state;
    for (const partial of partials) {
      const next = copy(mine, partial);
      const expected = Object.assign({}, reference, partial);
      expect(next).not.toBe(mine);
      expect(next).toStrictEqual(expected);
      expect(Object.keys(next)).toEqual(Object.keys(expected));
      mine = next;
      reference = expected;
    }
    // The source states are never changed.
    expect(state).toStrictEqual({ a: 1, b: fn, c: [1], 'odd key"\n': 'x', 7: 'seven' });
  });

  it('copies a state it did not make (replaced whole) with that state’s members', () => {
    const copy = stateCopier();
    const first = copy({ a: 1, b: 2 }, { a: 3 });
    expect(first).toStrictEqual({ a: 3, b: 2 });
    expect(copy({ x: 1 }, { y: 2 })).toStrictEqual({ x: 1, y: 2 });
  });
});

describe('the canvas store’s setState', () => {
  beforeEach(() => {
    resetCanvasSeams();
    initCreditsStore();
  });

  /** The same calls on the store and on a plain zustand store give equal states and the same notifications. */
  it('behaves as zustand’s own: partial, function, replace, unchanged state', () => {
    const store = createCanvasStore({ nodes: [node('a')] });
    const plain = create<CanvasState>()(() => ({ ...store.getState() }));
    const seen: [number, number][] = [];
    const plainSeen: [number, number][] = [];
    const added = node('n1');
    store.subscribe((next, prev) => seen.push([next.nodes.length, prev.nodes.length]));
    plain.subscribe((next, prev) => plainSeen.push([next.nodes.length, prev.nodes.length]));
    const steps: ((s: typeof store.setState) => void)[] = [
      (set) => set({ slashOpen: true }),
      (set) => set((s) => ({ nodes: [...s.nodes, added] })),
      (set) => set((s) => s),
      (set) => set({ hideEdges: true, showMinimap: false }),
    ];
    for (const step of steps) {
      const before = store.getState();
      step(store.setState);
      step(plain.setState);
      if (store.getState() !== before) expect(store.getState()).not.toBe(before);
      // Actions are bound to each store; compare the data members only.
      const data = (s: CanvasState) =>
        Object.fromEntries(Object.entries(s).filter(([, v]) => typeof v !== 'function'));
      expect(data(store.getState())).toEqual(data(plain.getState()));
      expect(Object.keys(store.getState())).toEqual(Object.keys(plain.getState()));
    }
    expect(seen).toEqual(plainSeen);
    expect(seen).toHaveLength(3);

    const whole = { ...store.getState(), slashOpen: false };
    store.setState(whole, true);
    expect(store.getState()).toBe(whole);
  });

  it('the actions write through it: one write, one notification, other members kept by identity', () => {
    const store = createCanvasStore({ nodes: [node('a'), node('b')] });
    const before = store.getState();
    const listener = vi.fn();
    store.subscribe(listener);
    store.getState().updateNodeData('a', { progress: 40 });
    const after = store.getState();
    expect(listener).toHaveBeenCalledTimes(1);
    expect(listener).toHaveBeenCalledWith(after, before);
    expect(after.nodes[0].data.progress).toBe(40);
    expect(after.nodes[1]).toBe(before.nodes[1]);
    for (const key of Object.keys(before) as (keyof CanvasState)[]) {
      if (key !== 'nodes') expect(after[key]).toBe(before[key]);
    }
  });
});
