import type { CanvasState, NodeData } from '../engine';

/** What a card hands to its kind body. */
export interface NodeBodyProps {
  id: string;
  data: NodeData;
  selected: boolean;
  panelOpen: boolean;
  setPanelOpen(open: boolean): void;
  updateNodeData: CanvasState['updateNodeData'];
  regenerateNode(nodeId: string): void;
  regenerateNodeCascade(nodeId: string): void;
  simulateNodeGeneration(nodeId: string, prompt?: string): void;
}
