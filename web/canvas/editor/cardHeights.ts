/**
 * The height a card's frame is drawn at while its content is not: the height it
 * was last drawn at in full, else the one the view measured, else its kind's.
 */
import { useReactFlowStoreApi } from '@xyflow/react';
import type { NodeKind } from '../engine';
import { cardHeadRoom } from './catalogue';
import { sharedResizeObserver } from './sharedObserver';

/** Height of a card's frame per kind in its idle state, used until the card has been drawn once. */
export const idleCardHeight: Readonly<Record<NodeKind, number>> = {
  text: 402,
  image: 589,
  video: 759,
  audio: 462,
  script: 262,
  table: 173,
  director: 260,
  'video-edit': 335,
};

const drawnHeights = new Map<string, number>();

const heightObserver = sharedResizeObserver((entries) => {
  for (const entry of entries) {
    const el = entry.target as HTMLElement;
    const id = el.dataset.cardId;
    const box = entry.borderBoxSize?.[0];
    if (id && box && box.blockSize > 0) drawnHeights.set(id, box.blockSize);
  }
});

/** Keeps the drawn height of a card's frame on record while it is mounted; returns the clean-up. */
export function recordCardHeight(id: string, el: HTMLElement): () => void {
  const ro = heightObserver();
  if (!ro) return () => {};
  el.dataset.cardId = id;
  ro.observe(el, { box: 'border-box' });
  return () => ro.unobserve(el);
}

/** The tallest stored size a frame takes: a card is far shorter, and a page from elsewhere may say anything. */
const tallestFrame = 8000;

/**
 * The frame height an outline draws: the card's last drawn height in this run, else the height the
 * view last measured it at less its head (`measured`: kept with the page, so a card drawn in an
 * earlier run keeps its size), else the idle height of its kind.
 */
export function outlineHeight(id: string, kind: NodeKind, measured?: number): number {
  const drawn = drawnHeights.get(id);
  if (drawn !== undefined) return drawn;
  if (measured !== undefined && measured > cardHeadRoom && measured <= tallestFrame) return measured - cardHeadRoom;
  return idleCardHeight[kind] ?? idleCardHeight.text;
}

/** `outlineHeight` of a card in the view, with the height the view holds for it. */
export function useOutlineHeight(id: string, kind: NodeKind): number {
  const { nodesStore } = useReactFlowStoreApi();
  // Read, not followed: the card's own measure renders nothing again.
  return outlineHeight(id, kind, nodesStore.getState().nodeLookup.get(id)?.measured.height);
}
