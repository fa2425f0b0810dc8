/** Geometry of the canvas page's two layers and the drags that change them. */
import type { LayoutModeItem } from './layoutCatalogue';
import type { LayoutMode, PanelPosition } from './useCanvasLayoutStore';

export const fallbackRootWidth = 1200;
export const sideDragSwitchPx = 150;
export const sideDragElasticity = 0.2;
export const sideDragMaxOffset = 15;
export const sideDragLift = 3;

/** Smallest width the chat layer may take on a root of this width. */
export const chatLayerMinWidth = (rootWidth: number) => Math.min(300, rootWidth / 2);

/** A stored width brought within what a root of this width allows, as measured. */
export function widthAfterMeasure(panelWidth: number, rootWidth: number): number {
  if (panelWidth > 600) return 600;
  const floor = chatLayerMinWidth(rootWidth);
  return panelWidth < floor ? floor : panelWidth;
}

/** Width while dragging the handle: start width plus the drag, within the root's bounds. */
export function dragWidth(startWidth: number, delta: number, rootWidth: number | null | undefined): number {
  const root = rootWidth && rootWidth > 0 ? rootWidth : fallbackRootWidth;
  const lower = Math.max(300, root * 0.2);
  const upper = Math.min(500, root * 0.35);
  if (upper < lower) return lower;
  return Math.max(lower, Math.min(upper, startWidth + delta));
}

/** The handle's delta: moving away from the panel widens it. */
export const handleDelta = (handleEdge: 'left' | 'right', startX: number, x: number) =>
  handleEdge === 'right' ? x - startX : startX - x;

export interface SideDragState {
  startX: number;
  active: boolean;
  offset: number;
}

export interface SideDragStep {
  state: SideDragState;
  /** The side the panel moves to, when this step crossed the switch distance. */
  switchTo?: PanelPosition;
}

/** One pointer move of the panel's side drag. */
export function sideDragStep(prev: SideDragState, x: number, position: PanelPosition): SideDragStep {
  const d = x - prev.startX;
  const active = prev.active || Math.abs(d) > 2;
  const offset = Math.max(-sideDragMaxOffset, Math.min(sideDragMaxOffset, d * sideDragElasticity));
  if (d < -sideDragSwitchPx && position !== 'left') return { state: { startX: x, active: false, offset: 0 }, switchTo: 'left' };
  if (d > sideDragSwitchPx && position !== 'right') return { state: { startX: x, active: false, offset: 0 }, switchTo: 'right' };
  return { state: { startX: prev.startX, active, offset } };
}

export interface StageGeometry {
  canvas: { left: number; right: number };
  chat: { x: number; width: number; minWidth: number };
}

/** Insets of the canvas layer and placement of the chat layer in the side-by-side mode. */
export function stageGeometry(opts: {
  rootWidth: number;
  panelWidth: number;
  position: PanelPosition;
  sideDragActive: boolean;
  sideDragOffset: number;
}): StageGeometry {
  const { rootWidth, panelWidth, position, sideDragActive, sideDragOffset } = opts;
  const gap = sideDragActive ? 3 : 0;
  const onLeft = position === 'left';
  const base = onLeft ? 0 : Math.max(0, rootWidth - panelWidth);
  const lift = sideDragActive ? (onLeft ? -sideDragLift : sideDragLift) : 0;
  return {
    canvas: { left: onLeft ? panelWidth + gap : 0, right: onLeft ? 0 : panelWidth + gap },
    chat: { x: base + lift + sideDragOffset, width: panelWidth, minWidth: chatLayerMinWidth(rootWidth) },
  };
}

/** Whether a layout menu row stands for the current layout. */
export function isLayoutItemActive(item: Pick<LayoutModeItem, 'mode' | 'pos'>, mode: LayoutMode, position: PanelPosition): boolean {
  if (item.mode === 'chat-canvas') return mode === 'chat-canvas' && position === item.pos;
  return mode === item.mode;
}

/** The label of the first tree entry that opens this canvas page, if any. */
export function pageTitle(entries: ReadonlyArray<{ label: string; path: string }>, id: string): string | undefined {
  const path = `/canvas/${id}`;
  return entries.find((e) => e.path === path)?.label;
}

/** Where the n-th pending task's node is placed. */
export const pendingNodePosition = (i: number) => ({ x: -200 + i * 420, y: -140 });
