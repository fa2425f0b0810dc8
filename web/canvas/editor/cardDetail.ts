/**
 * Which cards draw their whole content. A canvas of a thousand cards keeps
 * every card mounted (edges, the minimap and box selection need them all), but
 * only the cards in or near the view draw their bodies and composers, and only
 * while the view is close enough for their text to be read; the others draw an
 * outline of the same size.
 */
import { useViewportStore } from '@xyflow/react';
import { useCallback } from 'react';
import type { NodeKind } from '../engine';

/** How far outside the view, in screen pixels, a card already draws its content. */
export const nearMargin = 240;

/** Below this zoom a card's 12 px text is smaller than 5 px on screen: cards draw their outline only. */
export const detailZoom = 0.4;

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
 * How much of a card (canvas coordinates) is drawn: "far" when it lies beyond
 * the view grown by `margin` screen pixels on every side, "small" when it lies
 * within but the view is further out than `detailZoom`, else "full". Before the
 * view has a size every card is drawn in full.
 */
export type DetailLevel = 'far' | 'small' | 'full';

export function detailLevel({ transform: [tx, ty, zoom], width, height }: ViewState, card: Rect, margin = nearMargin): DetailLevel {
  if (!(width > 0 && height > 0 && zoom > 0)) return 'full';
  const left = (-tx - margin) / zoom;
  const top = (-ty - margin) / zoom;
  const right = (width - tx + margin) / zoom;
  const bottom = (height - ty + margin) / zoom;
  const near = card.x + card.width > left && card.x < right && card.y + card.height > top && card.y < bottom;
  if (!near) return 'far';
  return zoom < detailZoom ? 'small' : 'full';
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

/** How much of the element at `rect` is drawn; re-renders its component only when that changes. */
export function useDetailLevel(rect: Rect): DetailLevel {
  const { x, y, width, height } = rect;
  return useViewportStore(useCallback((s: ViewState) => detailLevel(s, { x, y, width, height }), [x, y, width, height]));
}
