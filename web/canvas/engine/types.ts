import type { NodeKind } from './catalogue';

export type { NodeKind } from './catalogue';

/** Run state of a node. */
export type NodeStatus = 'idle' | 'waiting' | 'retrying' | 'generating' | 'done' | 'error';

/** Outcome of the local compliance screen. */
export type ComplianceResult = 'checking' | 'warning' | 'pass';

/** One row of a script node's shot list. */
export interface Shot {
  id: string;
  index: number;
  shotType: string;
  description: string;
  character: string;
  cameraMovement: string;
}

/** One earlier result of a node, newest first in its `history`. */
export interface HistoryEntry {
  at: number;
  prompt: string;
  model?: string;
  params: {
    modelConfigId?: string;
    ratio?: string;
    quality?: string;
    quantity?: string;
    resolution?: string;
    duration?: number;
    voice?: string;
    speechRate?: number;
  };
  resultRef: string;
  candidates?: string[];
  thumbnailUrl?: string;
  /** Credits settled for this result (absent when the run took none). */
  cost?: number;
}

/** The record a node carries. Every member but kind, label and status is optional. */
export interface NodeData {
  [key: string]: unknown;
  kind: NodeKind;
  label: string;
  status: NodeStatus;
  prompt?: string;
  negativePrompt?: string;
  model?: string;
  modelConfigId?: string;
  ratio?: string;
  sref?: string;
  duration?: number;
  resolution?: string;
  fps?: number;
  motionScale?: number;
  refSimilarity?: number;
  stabilize?: boolean;
  cameraOn?: boolean;
  voice?: string;
  speechRate?: number;
  scriptText?: string;
  styleTag?: string;
  shots?: Shot[];
  quantity?: string;
  quality?: string;
  result?: string;
  candidates?: string[];
  thumbnailUrl?: string;
  progress?: number;
  stageText?: string;
  error?: string;
  complianceResult?: ComplianceResult;
  retryCount?: number;
  stale?: boolean;
  dependsOn?: string[];
  history?: HistoryEntry[];
  jobId?: string;
  jobProvider?: string;
  jobPath?: string;
  jobTxnId?: string;
  jobStartedAt?: number;
  width?: number;
  height?: number;
  clipOrder?: string[];
}

/** A patch of node data: a member given as `undefined` is removed. */
export type NodeDataPatch = { [K in keyof NodeData]?: NodeData[K] | undefined };

export interface XY {
  x: number;
  y: number;
}

/** A node as the store and the node-graph component hold it. */
export interface CanvasNode {
  id: string;
  type: NodeKind;
  position: XY;
  data: NodeData;
  selected?: boolean;
  /** Fixed size the user gave the card by resizing. */
  width?: number;
  height?: number;
  /** Size as the component measured it. */
  measured?: { width?: number; height?: number };
  dragging?: boolean;
  /** Other members the component keeps on the record. */
  [key: string]: unknown;
}

export interface EdgeMarker {
  type: 'arrowclosed';
  color?: string;
}

export interface CanvasEdge {
  id: string;
  source: string;
  target: string;
  sourceHandle?: string | null;
  targetHandle?: string | null;
  animated?: boolean;
  markerEnd?: EdgeMarker;
  style?: { stroke?: string; strokeWidth?: number; strokeDasharray?: string };
  selected?: boolean;
  [key: string]: unknown;
}

export interface NodeGroup {
  id: string;
  name: string;
  nodeIds: string[];
  color: string;
}

export interface Character {
  id: string;
  name: string;
  nodeId: string;
  prompt?: string;
  thumbnailUrl?: string;
  createdAt: number;
}

/** The live page's three lists, as one undo step holds them. */
export interface UndoSnapshot {
  nodes: CanvasNode[];
  edges: CanvasEdge[];
  groups: NodeGroup[];
}

/** A page waiting in `pageData`. */
export interface PageState extends UndoSnapshot {
  past: UndoSnapshot[];
  future: UndoSnapshot[];
}

export interface PageViewport {
  x: number;
  y: number;
  zoom: number;
}

export type ContextMenuState =
  | { type: 'pane'; x: number; y: number; flowX: number; flowY: number }
  | { type: 'edge'; x: number; y: number; edgeId: string }
  | { type: 'node'; x: number; y: number; nodeId: string };

export type LeftPanel = '' | 'add-node' | 'characters' | 'history';

/** A connection between two handles, as the component reports it. */
export interface FlowConnection {
  source: string;
  target: string;
  sourceHandle?: string | null;
  targetHandle?: string | null;
  [key: string]: unknown;
}
