/**
 * Which cards draw their whole content. A canvas of a thousand cards keeps
 * every card mounted (edges, the minimap and box selection need them all), but
 * only the cards in or near the view draw their bodies and composers; the others
 * draw an outline of the same size until they come near.
 */
import { useViewportStore } from '@xyflow/react';
import { useCallback } from 'react';
import type { NodeKind } from '../engine';

/** How far outside the view, in screen pixels, a card already draws its content. */
export const nearMargin = 240;

export interface ViewState {
  /** [x, y, zoom] of the view, as the node-graph component keeps it. */
  transform: readonly [number, number, number];
  width: number;
  height: number;
}

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/**
 * Whether a card (canvas coordinates) overlaps the view grown by `margin`
 * screen pixels on every side. Before the view has a size every card counts as near.
 */
export function isNearView({ transform: [tx, ty, zoom], width, height }: ViewState, card: Rect, margin = nearMargin): boolean {
  if (!(width > 0 && height > 0 && zoom > 0)) return true;
  const left = (-tx - margin) / zoom;
  const top = (-ty - margin) / zoom;
  const right = (width - tx + margin) / zoom;
  const bottom = (height - ty + margin) / zoom;
  return card.x + card.width > left && card.x < right && card.y + card.height > top && card.y < bottom;
}

/** Height of a card's frame per kind in its idle state, used until the card has been drawn once. */
export const idleCardHeight: Readonly<Record<NodeKind, number>> = {
  text: 402,
  image: 589,
  video: 759,
  audio: 462,
  script: 262,
  table: 173,
  director: 260,
  'video-edit': 109,
};

const drawnHeights = new Map<string, number>();
let observer: ResizeObserver | null | undefined;

function heightObserver(): ResizeObserver | null {
  if (observer === undefined) {
    observer =
      typeof ResizeObserver === 'undefined'
        ? null
        : new ResizeObserver((entries) => {
            for (const entry of entries) {
              const el = entry.target as HTMLElement;
              const id = el.dataset.cardId;
              const box = entry.borderBoxSize?.[0];
              if (id && box && box.blockSize > 0) drawnHeights.set(id, box.blockSize);
            }
          });
  }
  return observer;
}

/** Keeps the drawn height of a card's frame on record while it is mounted; returns the clean-up. */
export function recordCardHeight(id: string, el: HTMLElement): () => void {
  const ro = heightObserver();
  if (!ro) return () => {};
  el.dataset.cardId = id;
  ro.observe(el, { box: 'border-box' });
  return () => ro.unobserve(el);
}

/** The frame height an outline draws: the card's last drawn height, else the idle height of its kind. */
export function outlineHeight(id: string, kind: NodeKind): number {
  return drawnHeights.get(id) ?? idleCardHeight[kind] ?? idleCardHeight.text;
}

/** Whether the card at `rect` lies in or near the view; re-renders the card only when that changes. */
export function useNearView(rect: Rect): boolean {
  const { x, y, width, height } = rect;
  return useViewportStore(useCallback((s: ViewState) => isNearView(s, { x, y, width, height }), [x, y, width, height]));
}
