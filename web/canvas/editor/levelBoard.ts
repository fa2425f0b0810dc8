/**
 * The board of one view: one listener for all its cards and edges works out on
 * every move of the view which of them change how they are drawn, marks the ones
 * out of sight, sets far ones aside and brings them back, and spreads what can
 * wait over passes between frames.
 */
import { getViewportForBounds, type useReactFlowStoreApi } from '@xyflow/react';
import type { RefObject } from 'react';
import { flushSync } from 'react-dom';
import type { NodeKind } from '../engine';
import { overviewReach, type OverviewReach } from './cardOverview';
import { outlineHeight } from './cardHeights';
import { cardWidth } from './catalogue';
import {
  asideRing,
  detailLevel,
  detailZoom,
  leaveRing,
  levelIn,
  marginsOf,
  moveBands,
  primeRing,
  primeZoom,
  sightOf,
  sightRing,
  viewMiddle,
  within,
  type DetailLevel,
  type Margins,
  type Rect,
  type ViewState,
} from './viewRings';

/** A band no box is in: its watcher is worked out again on the next move of the view. */
const unknownBand = 255;

/**
 * What the board needs to know of a card: its node's id, whether it must stay laid out wherever the
 * view goes (focus or a player inside it, its panel open), and whether it was last drawn in full.
 */
export interface CardWatch {
  id: string;
  keep: boolean;
  drawn: RefObject<boolean>;
}

export interface Watcher {
  rect: Rect;
  /** Whether its component draws it in full (a card) or in detail (an edge): what its last render was told (`shownAt`). */
  shown: boolean;
  /** Whether a card not drawn in full keeps its content ready under its frame (`primeZoom`): what its last render was told. */
  primed: boolean;
  notify: () => void;
  /**
   * A card's element, which carries the overview step its frame is drawn at (`data-ov-reach`), or an
   * element of an edge's own drawing.
   */
  frame?: RefObject<HTMLElement | SVGElement | null>;
  /** The step last written on that element. */
  reach?: OverviewReach;
  /** Whether that element is marked out of sight now (`stampUnseen`). */
  unseen?: boolean;
  /** Whether its card's node element, or its edge's `<svg>`, is set aside now (`stampAside`). */
  aside: boolean;
  /** A card's own state (`CardWatch`). */
  card?: CardWatch;
  /** Its place in its board's tables (`LevelBoard.watch`), -1 while it is not watched. */
  slot: number;
}

/**
 * Gives a card's element the overview step `reach` when the card is in sight. A card out of sight
 * keeps the step it had: a zoom across a step then restyles only the frames the user can see (a few
 * dozen to a few hundred of a thousand), and the others follow as they come in or while the view
 * stands still. A card that has not had a step yet draws no label or badge: opening a canvas of a
 * thousand cards lays out the text of the cards in sight alone.
 */
function stampReach(w: Watcher, m: Margins, reach: OverviewReach) {
  const el = w.card && w.frame?.current;
  if (!el) return;
  if (reach === w.reach || !within(m, sightRing, w.rect)) return;
  w.reach = reach;
  el.dataset.ovReach = reach;
}

/**
 * Marks a card's element while the card is out of sight (`data-unseen`): a card drawn in full near
 * the view, or kept while it is off it, runs none of its motions there (spinners, the skeleton's
 * sweep, the audio waves: each one costs every frame some work, seen or not), and they start again
 * as it comes into sight. An edge drawn in detail holds its moving dash there; one that is not
 * draws no moving dash at all.
 */
function stampUnseen(w: Watcher, level: DetailLevel) {
  const el = w.frame?.current;
  if (!el || (!w.card && !w.shown)) return;
  const unseen = level !== 'sight';
  if (unseen === w.unseen) return;
  w.unseen = unseen;
  el.toggleAttribute('data-unseen', unseen);
}

/**
 * Sets a card's node element aside (`data-aside`: not laid out, drawn or hit-tested) once the card
 * lies further than the leave margin outside the view (`leaveMargin`, or `overviewLeaveMargin` below
 * the reading zoom), and brings it back in the update of the view that brings it within the aside
 * margin: a card is back long before the frame that could show it is painted. Going aside waits for
 * the next pass of its board (`later`, in the next animation frame), which sets aside every card then
 * waiting: the few a pan leaves behind, or thousands at once after a zoom into the reading zoom. One
 * pass for them all, because each pass costs the page a layout of every card still in it, and while
 * the far cards are still laid out at reading zoom the layer builder may put them on a layer each (a
 * thousand of three thousand cards took it 300 ms a frame). The card's component stays mounted, so
 * nothing it holds is lost, and the graph keeps its measured size and handles, so its edges, the
 * minimap and box selection are unchanged. A card that has not been measured yet, or that must stay
 * (`keep`), is never set aside. An edge goes aside the same way, with the `<svg>` the graph draws it
 * in: each is a layer of its own that every frame's paint and hit tests go through.
 */
function stampAside(w: Watcher, m: Margins, later: (w: Watcher) => void) {
  if (!w.frame) return;
  if (!w.aside) {
    if (goesAside(w, m)) later(w);
    return;
  }
  if (!keeps(w) && !within(m, asideRing, w.rect)) return;
  const el = asideElement(w);
  if (!el) return;
  w.aside = false;
  el.removeAttribute('data-aside');
}

/** What goes aside: a card's node element, or the `<svg>` that holds an edge. */
function asideElement(w: Watcher): Element | null {
  const el = w.frame?.current;
  if (!el) return null;
  return w.card ? el.parentElement : el instanceof SVGElement ? el.ownerSVGElement : null;
}

const keeps = (w: Watcher) => w.card?.keep === true;

/** Whether a watcher laid out now is to go aside: past the leave margin of the view's zoom. */
const goesAside = (w: Watcher, m: Margins) => !keeps(w) && !within(m, leaveRing, w.rect);

/** Sets a watcher aside if it still is to go (`stampAside`) and, for a card, the graph has its size and handles. */
function setAside(w: Watcher, m: Margins, stores: FlowStores) {
  if (w.aside || !goesAside(w, m)) return;
  if (w.card && stores.nodesStore.getState().nodeLookup.get(w.card.id)?.internals.handleBounds === undefined) return;
  const el = asideElement(w);
  if (!el) return;
  w.aside = true;
  el.setAttribute('data-aside', '');
}

/** How often, in ms, cards waiting to go aside ask again while the page's first view is on its way. */
const asideWaitMs = 16;

/**
 * Whether a watcher is drawn in full (a card) or in detail (an edge) at this level: in sight or near
 * the view, and a card drawn in full keeps its content, an edge its detail, while it is off the view
 * at reading zoom (a pan back and forth does not draw it again).
 */
export function shownAt(w: Watcher, level: DetailLevel): boolean {
  if (level === 'sight' || level === 'near') return true;
  if (level !== 'off') return false;
  return w.card ? w.card.drawn.current === true : w.shown;
}

/**
 * Whether a change of what a watcher draws must be in the update of the view that brought it: a
 * card coming into sight is drawn in full in the frame that shows it, and cards fall to their frames
 * as the view leaves the reading zoom. Anything else (a card coming near, a card far off dropping its
 * content, an edge's glow) waits for a pass between frames (`LevelBoard.settle`): a pan brings a row
 * of cards near at once, and each update of the components walks every card and edge of the graph.
 */
const urgent = (w: Watcher, level: DetailLevel, shown: boolean) => w.card !== undefined && (shown ? level === 'sight' : level === 'frame');

/**
 * Cards a pass between frames draws in full or drops, in one update; the page lays them out in the
 * frame that follows. Edges waiting go along, all of them: theirs is a glow.
 */
const cardsPerPass = 2;

/** Cards a pass between frames makes ready under their frames (`primeZoom`): built, but neither laid out nor drawn. */
const primesPerPass = 4;

interface ViewStore {
  getState(): ViewState;
  subscribe(listener: () => void): () => void;
}

export type FlowStores = ReturnType<typeof useReactFlowStoreApi>;

/** What a queued fit needs to know of a card: where it stands and the size its frame is drawn at. */
interface FitCard {
  id: string;
  position: { x: number; y: number };
  data: { kind?: unknown; width?: unknown; height?: unknown };
  measured?: { height?: number };
}

interface FitFrame {
  width: number;
  height: number;
  minZoom: number;
  maxZoom: number;
  padding: Parameters<typeof getViewportForBounds>[5];
}

/**
 * The zoom a fit of these cards lands at when they are drawn as frames (their set size, else the
 * card width and `outlineHeight`), which is what the view measures when they are.
 */
function frameFitZoom(cards: readonly FitCard[], frame: FitFrame): number {
  if (cards.length === 0) return frame.maxZoom;
  let left = Infinity;
  let top = Infinity;
  let right = -Infinity;
  let bottom = -Infinity;
  for (const c of cards) {
    const w = typeof c.data.width === 'number' ? c.data.width : cardWidth;
    const h = typeof c.data.height === 'number' ? c.data.height : outlineHeight(c.id, c.data.kind as NodeKind, c.measured?.height);
    left = Math.min(left, c.position.x);
    top = Math.min(top, c.position.y);
    right = Math.max(right, c.position.x + w);
    bottom = Math.max(bottom, c.position.y + h);
  }
  const bounds = { x: left, y: top, width: right - left, height: bottom - top };
  return getViewportForBounds(bounds, frame.width, frame.height, frame.minZoom, frame.maxZoom, frame.padding).zoom;
}

const sameTransform = (a: ViewState['transform'], b: ViewState['transform']) => a[0] === b[0] && a[1] === b[1] && a[2] === b[2];

/** How long, in ms, the view stands still before the frames in sight take a new overview step. */
export const stepSettleMs = 150;
/** Frames out of sight given the overview step in one pass while the view stands still, and the gap between passes. */
const stillStampsPerPass = 60;
const stillPassGapMs = 30;

/** Below this share of `detailZoom` a fit surely ends in the overview, whatever the frames' last pixels. */
const surelyOverview = 0.9;

/**
 * One listener per view for all its cards and edges: on every move of the view
 * it works out whether each watcher is drawn in full and wakes only those for
 * which that changed.
 * (A store subscription per card would cost every frame of a pan two thousand
 * snapshot checks on a canvas of a thousand cards and edges.)
 */
class LevelBoard {
  private readonly watchers = new Set<Watcher>();
  private stop: (() => void) | null = null;
  /** The view a queued fit starts from while it waits for the cards to be measured (`holdForQueuedFit`). */
  private fitQueuedAt: ViewState['transform'] | null = null;
  private stopHold: (() => void) | null = null;
  private estimate: { cards: readonly FitCard[]; width: number; height: number; below: boolean } | null = null;

  constructor(
    private readonly view: ViewStore,
    private readonly stores: FlowStores,
  ) {}

  /**
   * Whether every card is drawn as its frame because a queued fit will take the view to the
   * overview as soon as the cards are measured: drawn in full first, the cards in sight now would be
   * thrown away in the same frame.
   */
  held(): boolean {
    if (!this.fitQueuedAt || !this.stores.optionsStore.getState().fitViewQueued) return false;
    const cards = this.stores.nodesStore.getState().nodes as readonly FitCard[];
    const { width, height } = sightOf(this.view.getState());
    const e = this.estimate;
    if (e && e.cards === cards && e.width === width && e.height === height) return e.below;
    const options = this.stores.optionsStore.getState();
    const fit = options.fitViewOptions;
    const zoom = frameFitZoom(cards, {
      width,
      height,
      minZoom: fit?.minZoom ?? options.minZoom,
      maxZoom: fit?.maxZoom ?? options.maxZoom,
      padding: fit?.padding,
    });
    const below = zoom < detailZoom * surelyOverview;
    this.estimate = { cards, width, height, below };
    return below;
  }

  /** How a card (canvas coordinates) is drawn now. */
  level(rect: Rect): DetailLevel {
    return this.held() ? 'frame' : detailLevel(this.view.getState(), rect);
  }

  /** Whether the page's first view is still on its way (`holdAsideForFit`). */
  fitting = false;

  setFitQueued(queued: boolean) {
    if (queued === (this.fitQueuedAt !== null)) return;
    this.stopHold?.();
    this.stopHold = null;
    this.fitQueuedAt = queued ? this.view.getState().transform : null;
    // Once the view moves (the fit itself, or the user first) the cards go by the view alone: a fit
    // that never comes cannot keep them as frames.
    if (queued) this.stopHold = this.view.subscribe(() => this.releaseIfMoved());
    this.estimate = null;
    this.update();
  }

  private releaseIfMoved() {
    const at = this.fitQueuedAt;
    if (!at || sameTransform(at, this.view.getState().transform)) return;
    this.fitQueuedAt = null;
    this.stopHold?.();
    this.stopHold = null;
  }

  /**
   * Each watcher's box and the band it stood in at the last move of the view, in tables by slot: a
   * move visits every card and edge of the graph, and reading a few numbers in a row for each costs
   * far less than reaching its objects, scattered through memory after a frame has been drawn. Only
   * the watchers whose band changed are reached.
   */
  private slots: (Watcher | undefined)[] = [];
  private boxes = new Float64Array(0);
  private bands = new Uint8Array(0);
  private readonly freeSlots: number[] = [];
  /** What every watcher's band was worked out under (see `update`); a change works them all out again. */
  private bandsKey = '';
  /** The slots a move of the view changed the band of (`moveBands`). */
  private readonly changed: number[] = [];

  private place(w: Watcher) {
    if (w.slot < 0) {
      w.slot = this.freeSlots.pop() ?? this.slots.length;
      if (w.slot >= this.bands.length) {
        const size = Math.max(64, 2 * this.bands.length);
        const boxes = new Float64Array(4 * size);
        boxes.set(this.boxes);
        const bands = new Uint8Array(size);
        bands.set(this.bands);
        this.boxes = boxes;
        this.bands = bands;
      }
      this.slots[w.slot] = w;
    }
    const { x, y, width, height } = w.rect;
    this.boxes.set([x, y, x + width, y + height], 4 * w.slot);
    this.forget(w);
  }

  /** Has the next move of the view work a watcher out again, whatever its band. */
  private forget(w: Watcher) {
    if (w.slot >= 0) this.bands[w.slot] = unknownBand;
  }

  watch(watcher: Watcher): () => void {
    this.watchers.add(watcher);
    this.place(watcher);
    this.stop ??= this.view.subscribe(() => this.update());
    this.askStillPass();
    // The view may have moved since the component drew.
    this.follow(watcher, this.level(watcher.rect));
    return () => {
      this.watchers.delete(watcher);
      if (watcher.slot >= 0) {
        this.slots[watcher.slot] = undefined;
        this.freeSlots.push(watcher.slot);
        watcher.slot = -1;
      }
      this.goingAside.delete(watcher);
      this.pending.delete(watcher);
      if (this.watchers.size === 0 && this.stop) {
        this.stop();
        this.stop = null;
        this.stopSettling();
        this.stopSettle();
        if (this.stillPass !== null) clearTimeout(this.stillPass);
        this.stillPass = null;
        this.asidePass?.();
        this.asidePass = null;
      }
    };
  }

  /** Cards to be set aside in the coming passes (`stampAside`). */
  private readonly goingAside = new Set<Watcher>();
  /** Cancels the aside pass asked for, if any. */
  private asidePass: (() => void) | null = null;

  readonly later = (w: Watcher) => {
    this.goingAside.add(w);
    this.askAside();
  };

  /**
   * Asks for the aside pass in the next animation frame, ahead of its layout: the cards go aside in
   * the frame that shows the move of the view that sent them, or in the one after it, and no frame
   * in between is laid out with them all still in the page.
   */
  private askAside() {
    if (this.asidePass) return;
    const frame = requestAnimationFrame(() => {
      this.asidePass = null;
      this.runAsidePass();
    });
    this.asidePass = () => cancelAnimationFrame(frame);
  }

  /** Watchers whose drawing is to change in a pass between frames (`urgent`), oldest first. */
  private readonly pending = new Set<Watcher>();
  private settleFrame: number | null = null;
  private settleTask: ReturnType<typeof setTimeout> | null = null;

  /**
   * Whether a card that is not drawn in full keeps its content ready (`primeZoom`): between that zoom
   * and the reading zoom, while it lies where a zoom in about the middle of the view keeps it in
   * sight, or, once ready, anywhere in sight.
   */
  private primes(w: Watcher, shown: boolean, held: boolean): boolean {
    if (!w.card || shown || held) return false;
    const m = marginsOf(this.view.getState());
    if (!m.measured || m.zoom < primeZoom || m.zoom >= detailZoom) return false;
    return within(m, primeRing, w.rect) || (w.primed && within(m, sightRing, w.rect));
  }

  /** Changes what a watcher draws for this level now, in the next pass, or not at all. */
  private follow(w: Watcher, level: DetailLevel) {
    const shown = shownAt(w, level);
    const primed = this.primes(w, shown, this.held());
    if (shown === w.shown && primed === w.primed) {
      this.pending.delete(w);
      return;
    }
    if (shown === w.shown || !urgent(w, level, shown)) {
      this.pending.add(w);
      this.askSettle();
      return;
    }
    // A card falling to its frame as the view leaves the reading zoom keeps its content, hidden,
    // where it would be made ready: only the others drop it in the update that shows the frame.
    this.pending.delete(w);
    w.shown = shown;
    w.primed = primed;
    w.notify();
  }

  private askSettle() {
    // After the next frame is drawn: what changes here is laid out in the frame after it.
    this.settleFrame ??= requestAnimationFrame(() => {
      this.settleFrame = null;
      this.settleTask ??= setTimeout(() => this.settle(), 0);
    });
  }

  /**
   * Draws the changes that waited, in one update: every edge, every card that only shows or hides
   * the content it holds, up to `cardsPerPass` cards that build or drop their content (those coming
   * near first, then those dropping it), and up to `primesPerPass` cards that make it ready, the
   * nearest the middle of the view first.
   */
  private settle() {
    this.settleTask = null;
    const state = this.view.getState();
    const held = this.held();
    type Change = { w: Watcher; shown: boolean; primed: boolean };
    const due: Change[] = [];
    const near: Change[] = [];
    const primes: Change[] = [];
    const drops: Change[] = [];
    for (const w of this.pending) {
      const shown = shownAt(w, held ? 'frame' : detailLevel(state, w.rect));
      const primed = this.primes(w, shown, held);
      if (shown === w.shown && primed === w.primed) {
        this.pending.delete(w);
        continue;
      }
      const change = { w, shown, primed };
      const had = w.shown || w.primed;
      if (!w.card || had === (shown || primed)) due.push(change);
      else if (shown) near.push(change);
      else if (primed) primes.push(change);
      else drops.push(change);
    }
    const [cx, cy] = viewMiddle(state);
    const away = ({ w }: Change) => Math.abs(w.rect.x + w.rect.width / 2 - cx) + Math.abs(w.rect.y + w.rect.height / 2 - cy);
    if (primes.length > primesPerPass) primes.sort((a, b) => away(a) - away(b));
    due.push(...near.slice(0, cardsPerPass), ...primes.slice(0, primesPerPass));
    due.push(...drops.slice(0, Math.max(0, cardsPerPass - near.length)));
    for (const { w, shown, primed } of due) {
      this.pending.delete(w);
      w.shown = shown;
      w.primed = primed;
    }
    if (due.length > 0) flushSync(() => due.forEach(({ w }) => w.notify()));
    if (this.pending.size > 0) this.askSettle();
  }

  private stopSettle() {
    if (this.settleFrame !== null) cancelAnimationFrame(this.settleFrame);
    if (this.settleTask !== null) clearTimeout(this.settleTask);
    this.settleFrame = null;
    this.settleTask = null;
    this.pending.clear();
  }

  private runAsidePass() {
    // The page's first view, or a fit that waits for the cards to be measured, will move the view
    // first: until it has, what looks far from the view now may be in it.
    if (this.fitting || this.stores.optionsStore.getState().fitViewQueued) {
      // Asked again a little later: a frame asked for now would only draw the same page again.
      const wait = setTimeout(() => {
        this.asidePass = null;
        this.askAside();
      }, asideWaitMs);
      this.asidePass = () => clearTimeout(wait);
      return;
    }
    const m = marginsOf(this.view.getState());
    for (const w of this.goingAside) {
      setAside(w, m, this.stores);
      // One that could not go yet is asked again on the next move of the view.
      if (!w.aside) this.forget(w);
    }
    this.goingAside.clear();
  }

  private stillPass: ReturnType<typeof setTimeout> | null = null;

  private askStillPass() {
    this.stillPass ??= setTimeout(() => this.runStillPass(), stepSettleMs);
  }

  /**
   * While the view shows the overview and stands still, the frames not in sight take its step too,
   * a few at a time: a pan or zoom that follows then brings in frames that already draw their label
   * and badge, instead of setting them in the frames it shows. (Opening a page sets only those in
   * sight; the rest follow here once the user pauses.)
   */
  private runStillPass() {
    this.stillPass = null;
    const wait = stepSettleMs - (performance.now() - this.lastMove);
    if (wait > 0) {
      this.stillPass = setTimeout(() => this.runStillPass(), wait);
      return;
    }
    if (this.view.getState().transform[2] >= detailZoom) return;
    const reach = this.step();
    let left = stillStampsPerPass;
    for (const w of this.watchers) {
      const el = w.card && w.frame?.current;
      if (!el || w.reach === reach) continue;
      if (left === 0) {
        this.stillPass = setTimeout(() => this.runStillPass(), stillPassGapMs);
        return;
      }
      w.reach = reach;
      el.dataset.ovReach = reach;
      left -= 1;
    }
  }

  /** The overview step the frames in sight are drawn at (see `followView`). */
  private reach: OverviewReach | null = null;
  private lastTransform: ViewState['transform'] | null = null;
  private lastMove = -Infinity;
  private settling: ReturnType<typeof setTimeout> | null = null;

  step(): OverviewReach {
    return (this.reach ??= overviewReach(this.view.getState().transform[2]));
  }

  /**
   * Follows the view's zoom with the overview step. A zoom across a step sets the label and badge
   * of every frame in sight again at a new size, a long frame with a few hundred frames in sight.
   * During a pan or zoom that goes on (moves less than `stepSettleMs` apart) the frames keep their
   * step, scaled with the view, and take the new one once the view has stood still that long; a
   * view that jumps from standing still takes it at once. Frames coming into sight meanwhile take
   * the step the others show.
   */
  private followView(state: ViewState) {
    const t = state.transform;
    const last = this.lastTransform;
    if (last && sameTransform(last, t)) return;
    this.lastTransform = t;
    const now = performance.now();
    const still = now - this.lastMove >= stepSettleMs;
    this.lastMove = now;
    const live = overviewReach(t[2]);
    if (this.reach === null || (still && !this.settling)) this.reach = live;
    if (live === this.reach) return this.stopSettling();
    this.stopSettling();
    this.settling = setTimeout(() => {
      this.settling = null;
      this.reach = overviewReach(this.view.getState().transform[2]);
      this.update();
    }, stepSettleMs);
  }

  private stopSettling() {
    if (this.settling !== null) clearTimeout(this.settling);
    this.settling = null;
  }

  /** The element that shows the step the frames are drawn at (`showOverviewStep`). */
  stage: HTMLElement | null = null;

  showStep() {
    const reach = this.step();
    if (this.stage && this.stage.dataset.ovStep !== reach) this.stage.dataset.ovStep = reach;
  }

  private update() {
    const state = this.view.getState();
    this.releaseIfMoved();
    this.followView(state);
    const reach = this.step();
    this.showStep();
    this.askStillPass();
    const held = this.held();
    const m = marginsOf(state);
    // Whatever else a watcher's drawing depends on changes through a render of its component (`drew`).
    const key = m.measured ? `${held}:${m.zoom >= detailZoom}:${m.zoom >= primeZoom}:${reach}` : '';
    if (key !== this.bandsKey || key === '') this.bands.fill(unknownBand);
    this.bandsKey = key;
    const changed = this.changed;
    changed.length = 0;
    moveBands(m.rings, this.boxes, this.bands, this.slots.length, changed);
    for (const slot of changed) {
      const w = this.slots[slot];
      if (!w) continue;
      stampAside(w, m, this.later);
      stampReach(w, m, reach);
      const level = held ? 'frame' : levelIn(m, w.rect);
      stampUnseen(w, level);
      this.follow(w, level);
    }
  }

  /** After a render of a watcher's component: where it stands now is taken into account. */
  drew(w: Watcher) {
    if (this.watchers.has(w)) this.place(w);
    const level = this.level(w.rect);
    const m = marginsOf(this.view.getState());
    stampAside(w, m, this.later);
    stampReach(w, m, this.step());
    stampUnseen(w, level);
    if (this.watchers.has(w)) this.follow(w, level);
  }
}

const boards = new WeakMap<object, LevelBoard>();

export function boardOf(stores: FlowStores): LevelBoard {
  let board = boards.get(stores.viewportStore);
  if (!board) {
    board = new LevelBoard(stores.viewportStore as unknown as ViewStore, stores);
    boards.set(stores.viewportStore, board);
  }
  return board;
}

