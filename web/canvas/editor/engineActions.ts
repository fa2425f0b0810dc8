/**
 * The canvas store's generation entries, called by name and tolerated when
 * the store does not (yet) carry them.
 */
import { useCanvasStore } from '../engine';
import type { EngineActions } from './commands';

const engine = () => useCanvasStore.getState() as unknown as EngineActions;

export const runNode = (id: string, prompt?: string) => void engine().simulateNodeGeneration?.(id, prompt);
export const cancelNode = (id: string) => void engine().cancelNodeGeneration?.(id);
export const regenerateNode = (id: string) => void engine().regenerateNode?.(id);
export const regenerateNodeCascade = (id: string) => void engine().regenerateNodeCascade?.(id);
export const runAllNodes = () => void engine().runAllNodes?.();
