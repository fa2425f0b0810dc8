/**
 * Which cards draw their whole content. A canvas of a thousand cards keeps
 * every card mounted (edges, the minimap and box selection need them all), but
 * only the cards in or near the view draw their bodies and composers, and only
 * while the view is close enough for their text to be read; the others draw an
 * outline of the same size, and the cards far from the view are not laid out at
 * all. A card in sight at that zoom is drawn in full in the frame that shows it;
 * one coming near the view is drawn in a pass between frames, a couple at a time.
 */
import { useReactFlowStoreApi } from '@xyflow/react';
import { useCallback, useLayoutEffect, useRef, useSyncExternalStore, type RefObject } from 'react';
import { boardOf, shownAt, type CardWatch, type FlowStores, type Watcher } from './levelBoard';
import type { DetailLevel, Rect } from './viewRings';

/**
 * Tells the view's cards that a fit waits for them to be measured (the view fits them as soon as
 * they are); while it does, and it will end below the reading zoom, they are drawn as frames.
 */
export function holdForQueuedFit(stores: FlowStores, queued: boolean) {
  boardOf(stores).setFitQueued(queued);
}

/**
 * Tells the view's cards whether the page's first view (its stored view, or a fit of its cards) is
 * still on its way: until it has arrived, none goes aside. The cards are first drawn at a view that
 * is none of the user's (the graph's own first view, then the frames of a fit gliding out to the
 * overview); going aside by it, hundreds would all come back as the fit arrives.
 */
export function holdAsideForFit(stores: FlowStores, fitting: boolean) {
  boardOf(stores).fitting = fitting;
}

/**
 * Has `el` show the overview step the view's frames are drawn at (`data-ov-step`), which changes
 * with theirs: a look that goes with the step (the edges' far-out line) changes only once the view
 * stands still, as they do. Returns the function that stops it.
 */
export function showOverviewStep(stores: FlowStores, el: HTMLElement): () => void {
  const board = boardOf(stores);
  board.stage = el;
  board.showStep();
  return () => {
    if (board.stage === el) board.stage = null;
  };
}

/** How a card (canvas coordinates) of this view is drawn now (`detailLevel`, or `frame` ahead of a fit into the overview). */
export function drawnLevel(stores: FlowStores, rect: Rect): DetailLevel {
  return boardOf(stores).level(rect);
}

/** Whether a card (canvas coordinates) of this view is drawn in full now. */
export function drawnInFull(stores: FlowStores, rect: Rect): boolean {
  const level = drawnLevel(stores, rect);
  return level === 'sight' || level === 'near';
}

/**
 * How a card is drawn: in full, as its frame with its content ready under it (`primeZoom`), or as
 * its frame alone. An edge is `full` where it is drawn in detail.
 */
export type CardLook = 'full' | 'ready' | 'frame';

/**
 * How the element at `rect` is drawn (`shownAt`, and for a card `LevelBoard.primes`); re-renders its
 * component only when that changes, and then at once or in a pass between frames (`urgent`). A card
 * (`card`, `frame`: its element) is marked while it is out of sight, set aside far from the view,
 * and carries the view's overview step while it is in sight.
 */
function useShown(rect: Rect, frame?: RefObject<HTMLElement | SVGElement | null>, card?: CardWatch): CardLook {
  const stores = useReactFlowStoreApi();
  const { x, y, width, height } = rect;
  const watcher = useRef<Watcher | null>(null);
  if (watcher.current === null) {
    const w: Watcher = { rect: { x, y, width, height }, shown: false, primed: false, notify: () => {}, frame, aside: false, card: card ? { ...card } : undefined, slot: -1 };
    w.shown = shownAt(w, drawnLevel(stores, w.rect));
    watcher.current = w;
  }
  const w = watcher.current;
  const subscribe = useCallback(
    (notify: () => void) => {
      w.notify = notify;
      return boardOf(stores).watch(w);
    },
    [stores, w],
  );
  const look = useSyncExternalStore(subscribe, () => (w.shown ? 'full' : w.primed ? 'ready' : 'frame'));
  // A card drawn for the first time, or moved, takes the step before it is painted; one moved into
  // sight is drawn in full at once. A render that changes none of these (a card selected along with
  // a thousand others) leaves the board as it is.
  const id = card?.id;
  const keep = card?.keep;
  useLayoutEffect(() => {
    w.rect = { x, y, width, height };
    if (w.card && card) {
      w.card.id = card.id;
      w.card.keep = card.keep;
      w.card.drawn = card.drawn;
    }
    boardOf(stores).drew(w);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- `card` is a new object each render; its members are the deps
  }, [stores, w, x, y, width, height, id, keep, look]);
  return look;
}

/** How a card (canvas coordinates) is drawn (`useShown`); `frame` is its element. */
export function useCardShown(rect: Rect, frame: RefObject<HTMLElement | null>, card: CardWatch): CardLook {
  return useShown(rect, frame, card);
}

/**
 * Whether the edge at `rect` is drawn in detail (`useShown`): in or near the view at reading zoom,
 * and, once drawn so, while it is off the view (`shownAt`). `drawing` is an element of the edge's
 * drawing: it is marked out of sight (`stampUnseen`), and the `<svg>` around it is set aside far
 * from the view.
 */
export function useInDetail(rect: Rect, drawing: RefObject<SVGElement | null>): boolean {
  return useShown(rect, drawing) === 'full';
}
