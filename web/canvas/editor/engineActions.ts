/** The canvas store's generation entries as the card and its bodies call them. */
import { useCanvasStore } from '../engine';

const engine = () => useCanvasStore.getState();

export const runNode = (id: string, prompt?: string) => void engine().simulateNodeGeneration(id, prompt);
export const cancelNode = (id: string) => engine().cancelNodeGeneration(id);
export const regenerateNode = (id: string) => void engine().regenerateNode(id);
export const regenerateNodeCascade = (id: string) => void engine().regenerateNodeCascade(id);
