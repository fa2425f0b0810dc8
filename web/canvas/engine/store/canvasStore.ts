import { create } from 'zustand';
import { registerCanvasHistory } from '../../../core/canvasHistory';
import { lateStore } from '../../../core/lateStore';
import { registerRunTracker } from '../seams';
import { emptyCanvasStart, type CanvasSet, type CanvasStartState, type CanvasState } from './canvasState';
import { createEditSlice } from './editSlice';
import { createGenerationSlice } from './generationSlice';
import { createPendingSlice } from './pendingSlice';
import { resetEditingSession } from './editingSession';
import { createGraphSlice } from './graphSlice';
import { createHistorySlice } from './historySlice';
import { createUiSlice } from './uiSlice';

/**
 * Builds the canvas store from its slices, in order: graph, ui, edit,
 * history, generation, pending tasks.
 */
export function createCanvasStore(start: Partial<CanvasStartState> = {}) {
  const from: CanvasStartState = { ...emptyCanvasStart(), ...start };
  resetEditingSession();
  return create<CanvasState>()((rawSet, get, api) => {
    const set = mergingSet(rawSet, get);
    api.setState = set;
    return {
      ...createGraphSlice(from)(set, get),
      ...createUiSlice(from)(set, get),
      ...createEditSlice(set, get),
      ...createHistorySlice(set, get),
      ...createGenerationSlice(set, get),
      ...createPendingSlice(set, get),
    };
  });
}

/**
 * The store's `setState` with the same meaning as zustand's own: a partial
 * state is merged into a copy of the state, a whole one (or `replace`) takes
 * its place, and a state equal to the current one changes nothing. Only the
 * copy differs; see `stateCopier`.
 */
function mergingSet(rawSet: CanvasSet, get: () => CanvasState): CanvasSet {
  const replaceWith = rawSet as (state: CanvasState, replace: true) => void;
  const copier = stateCopier();
  return ((partial: unknown, replace?: boolean) => {
    const prev = get();
    const next = typeof partial === 'function' ? (partial as (s: CanvasState) => unknown)(prev) : partial;
    if (Object.is(next, prev)) return;
    const whole = replace ?? (typeof next !== 'object' || next === null);
    replaceWith(whole ? (next as CanvasState) : (copier(prev, next as Partial<CanvasState>) as CanvasState), true);
  }) as CanvasSet;
}

type Copy = (state: object) => Record<string, unknown>;

/**
 * Copies the state and merges a partial into the copy, as `Object.assign({},
 * state, partial)` does. The state has over seventy members (most of them
 * actions) and every node write copies it. V8 copies members one by one,
 * whether by `Object.assign` or by spread, at a few microseconds for this
 * state, several times the cost of the rest of a write. An object literal
 * that names every member is built from a ready-made shape at a small
 * fraction of that, so the copy is a function made once for the state's
 * members and made again when a write adds a member. Where making functions
 * from text is not allowed, it falls back to spread. Members are string keys
 * (the state has no others).
 */
export function stateCopier(): (prev: object, partial: object) => object {
  let copy: Copy | null = null;
  /** The last state this copier made, whose members are the ones `copy` names. */
  let made: object | null = null;
  let usable = true;
  const own = Object.prototype.hasOwnProperty;

  const build = (state: object): Copy | null => {
    if (!usable || Object.getOwnPropertySymbols(state).length > 0) return null;
    const body = Object.keys(state)
      .map((k) => `${JSON.stringify(k)}: s[${JSON.stringify(k)}]`)
      .join(',\n');
    try {
      return new Function('s', `return {\n${body}\n};`) as Copy;
    } catch {
      usable = false;
      return null;
    }
  };

  return (prev, partial) => {
    if (prev !== made) copy = build(prev);
    if (!copy) return { ...prev, ...partial };
    const next = copy(prev);
    let sameMembers = true;
    for (const k in partial) {
      if (!own.call(partial, k)) continue;
      if (!own.call(prev, k)) sameMembers = false;
      next[k] = (partial as Record<string, unknown>)[k];
    }
    made = sameMembers ? next : null;
    return next;
  };
}

let nextStart: Partial<CanvasStartState> = {};

const canvas = lateStore<CanvasState>('useCanvasStore', () => createCanvasStore(nextStart));

export const useCanvasStore = canvas.use;

/**
 * Creates the canvas store from the stored canvas (or an empty document) and,
 * in a window, exposes it as `__debugCanvasStore`.
 */
export function initCanvasStore(start: Partial<CanvasStartState> = {}) {
  nextStart = start;
  const store = canvas.init();
  // The undo step keeps the "generating" state of nodes whose run is in flight.
  registerRunTracker((nodeId) => store.getState().isNodeRunInFlight(nodeId));
  // The 编辑 menu's undo and redo act on the live page, whatever page is shown.
  registerCanvasHistory({ undo: () => store.getState().undo(), redo: () => store.getState().redo() });
  if (typeof window !== 'undefined') {
    (window as unknown as { __debugCanvasStore?: unknown }).__debugCanvasStore = store;
  }
  return store;
}

export const isCanvasStoreReady = canvas.isReady;
