import { create } from 'zustand';
import { registerCanvasHistory } from '../../../shell/canvasHistory';
import { lateStore } from '../../../shell/lateStore';
import { registerRunTracker } from '../seams';
import { emptyCanvasStart, type CanvasStartState, type CanvasState } from './canvasState';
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
  return create<CanvasState>()((set, get) => ({
    ...createGraphSlice(from)(set, get),
    ...createUiSlice(from)(set, get),
    ...createEditSlice(set, get),
    ...createHistorySlice(set, get),
    ...createGenerationSlice(set, get),
    ...createPendingSlice(set, get),
  }));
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
