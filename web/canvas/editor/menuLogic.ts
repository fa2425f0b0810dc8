/** Rules of the canvas menus that need no view: targets, deposits, notices, placement. */
import { materialDeposits, type CanvasState, type MaterialDeposit, type NodeData } from '../engine';
import type { NoticeInput } from '../../core/noticeStore';

export type NodeMaterial = MaterialDeposit;

/** Where a connection dragged onto empty canvas was released (window pixels), and where it started. */
export interface ConnectionDropState {
  x: number;
  y: number;
  from: { nodeId: string; handleId: string | null; handleType: 'source' | 'target' };
}

/** What "保存到素材库" files for a node's result. */
export function materialFromNode(data: NodeData, now: Date): NodeMaterial {
  const result = typeof data.result === 'string' ? data.result : '';
  const model = typeof data.model === 'string' ? data.model : '';
  const [material] = materialDeposits(data, { value: result, model, isMock: false }, now.getTime());
  return { ...material, meta: { model: data.model } };
}

/**
 * The nodes a prompt optimisation from a node's menu acts on: the whole
 * selection when the node is part of a selection of several, else the node.
 */
export function optimizeTargets(s: Pick<CanvasState, 'selectedNodeIds'>, nodeId: string): string[] {
  const sel = s.selectedNodeIds;
  return sel.includes(nodeId) && sel.length > 1 ? [...sel] : [nodeId];
}

export function optimizeNotice({ done, failed }: { done: number; failed: number }): NoticeInput {
  const title = `已优化 ${done} 个节点的提示词`;
  return failed > 0 ? { title, detail: `${failed} 个失败，可稍后重试`, tone: 'error' } : { title, tone: 'success' };
}

export interface Size {
  width: number;
  height: number;
}

/**
 * Where a box of `size` opened at `at` stands so that it stays inside the
 * window, `margin` px from its edges where the window is large enough.
 */
export function keepInside(at: { x: number; y: number }, size: Size, view: Size, margin = 8): { x: number; y: number } {
  const clamp = (v: number, len: number, max: number) => Math.max(margin, Math.min(v, max - len - margin));
  return { x: clamp(at.x, size.width, view.width), y: clamp(at.y, size.height, view.height) };
}

/** The connection-drop list's corner: at most 260 px from the right and 400 px from the bottom. */
export function dropMenuCorner(at: { x: number; y: number }, view: Size): { left: number; top: number } {
  return {
    left: Math.max(8, Math.min(at.x, view.width - 260)),
    top: Math.max(8, Math.min(at.y, view.height - 400)),
  };
}
