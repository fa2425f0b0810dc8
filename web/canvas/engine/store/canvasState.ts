import type { StoreApi } from 'zustand';
import type { CanvasEdge, CanvasNode, Character, NodeGroup, PageState, PageViewport } from '../types';

/**
 * Members the store calls when a later slice provides them (the generation
 * slice's reconnection of a stored video job).
 */
export interface OptionalEngineHooks {
  resumeVideoPolling?(node: CanvasNode): Promise<void> | void;
}

/**
 * The assembled canvas store's state. Each slice file declares its own
 * interface and merges it in here (`declare module './canvasState'` with
 * `interface CanvasState extends ItsSlice {}`), so this file imports no slice
 * and no slice imports another's state through it; the store puts the slices
 * together, and the compiler checks that they make the whole of it.
 */
// eslint-disable-next-line @typescript-eslint/no-empty-object-type
export interface CanvasState {}

export type CanvasSet = StoreApi<CanvasState>['setState'];
export type CanvasGet = () => CanvasState;
export type SliceCreator<T> = (set: CanvasSet, get: CanvasGet) => T;

/** What the store starts from: the stored canvas, or an empty document. */
export interface CanvasStartState {
  activePageId: string;
  pageData: Record<string, PageState>;
  nodes: CanvasNode[];
  edges: CanvasEdge[];
  groups: NodeGroup[];
  characters: Character[];
  pageViewports: Record<string, PageViewport>;
}

export const emptyCanvasStart = (): CanvasStartState => ({
  activePageId: '',
  pageData: {},
  nodes: [],
  edges: [],
  groups: [],
  characters: [],
  pageViewports: {},
});
