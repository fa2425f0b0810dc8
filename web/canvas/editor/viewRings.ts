/**
 * The view's bounds as the cards are asked about them: the view grown by each
 * margin in canvas coordinates (its rings), worked out once a move of the view,
 * and how a card is drawn by where it stands against them (its detail level).
 */
/** How far outside the view, in screen pixels, a card already draws its content. */
export const nearMargin = 240;

/** Below this zoom a card's 12 px text is smaller than 5 px on screen: cards draw their outline only. */
export const detailZoom = 0.4;

/**
 * From this zoom up to `detailZoom`, the cards that a zoom in about the middle of the view keeps in
 * sight at `detailZoom` get their content ready, hidden under their frame, a few between frames: a
 * zoom into the reading zoom then shows them in full in the frame that crosses it without building
 * them all there (a few dozen cards built at once took that one frame a third of a second).
 */
export const primeZoom = detailZoom / 2;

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

const measured = ({ transform, width, height }: ViewState) => width > 0 && height > 0 && transform[2] > 0;

/**
 * Writes the view grown by `margin` screen pixels, in canvas coordinates (left, top, right, bottom),
 * into `out` at `at`; unbounded before the view has a size: every card is in it then.
 */
function writeBounds(state: ViewState, margin: number, out: Float64Array, at: number) {
  if (!measured(state)) {
    out.set([-Infinity, -Infinity, Infinity, Infinity], at);
    return;
  }
  const [tx, ty, zoom] = state.transform;
  out.set([(-tx - margin) / zoom, (-ty - margin) / zoom, (state.width - tx + margin) / zoom, (state.height - ty + margin) / zoom], at);
}

/** Whether a card overlaps the bounds at `at` of `bounds` (`writeBounds`). */
const meets = (bounds: Float64Array, at: number, card: Rect) =>
  card.x + card.width > bounds[at] && card.x < bounds[at + 2] && card.y + card.height > bounds[at + 1] && card.y < bounds[at + 3];

/** Whether a card (canvas coordinates) overlaps the view grown by `margin` screen pixels on every side. Before the view has a size every card does. */
export function inView(state: ViewState, card: Rect, margin = nearMargin): boolean {
  const bounds = new Float64Array(4);
  writeBounds(state, margin, bounds, 0);
  return meets(bounds, 0, card);
}

/**
 * How far outside the view, in screen pixels, a card set aside (`stampAside`) is laid out again.
 */
export const asideMargin = 900;

/**
 * How far outside the view, in screen pixels, a card goes aside and drops its content, if it had
 * any, for its frame once the page has time for it. Between `asideMargin` and this a card stays as
 * it is: a pan or a zoom back and forth (a card past the margin comes within it again as the view
 * zooms out) would otherwise set the same cards aside and lay them out again, each time in full.
 */
export const leaveMargin = 2 * asideMargin;

/**
 * The same two margins below the reading zoom. Far out a screen pixel spans many canvas units: 900
 * pixels at zoom 0.1 are 9,000 units, and a canvas of three thousand frames would keep every one of
 * them in the page, each walked again by every frame of a pan for the layers it is painted into
 * (40 ms a frame there, against 8 ms with the frames beyond these margins set aside). A frame is
 * quick to lay out again, and one coming within the margin is back in the update that brings it.
 */
export const overviewAsideMargin = 200;
export const overviewLeaveMargin = 2 * overviewAsideMargin;

/**
 * How a card (canvas coordinates) is drawn. At `detailZoom` or closer: `sight` when it overlaps the
 * view, `near` when it lies within `nearMargin` of it (both drawn in full), `off` further out but
 * within `leaveMargin` (a card drawn in full keeps its content there, so a pan back and forth does
 * not draw it again; the others stay frames). At any zoom, `away` beyond the leave margin (below
 * `detailZoom`, `overviewLeaveMargin`); below `detailZoom`, `frame` (the overview). Before the view
 * has a size every card is in sight.
 */
export type DetailLevel = 'sight' | 'near' | 'off' | 'away' | 'frame';

export function detailLevel(state: ViewState, card: Rect): DetailLevel {
  return levelIn(marginsOf(state), card);
}

/**
 * The margins a card is asked about, from the innermost out: their places in `Margins.rings`. The
 * first is no margin but the part of the view that stays in sight as the view zooms in about its
 * middle to `detailZoom` (`primeZoom`); at the reading zoom, the view itself.
 */
export const primeRing = 0;
export const sightRing = 1;
const nearRing = 2;
export const asideRing = 3;
export const leaveRing = 4;
const ringCount = 5;

/**
 * The view grown by each margin a card is asked about, worked out once for every move of the view:
 * each move asks it of every card and edge. Its bounds are those of the view for what is in sight
 * (`sightOf`).
 */
export interface Margins {
  state: ViewState;
  /** Whether the view has a size: before it has, every card is in sight. */
  measured: boolean;
  zoom: number;
  /** The bounds of each ring (`primeRing` and on), four numbers each (`writeBounds`). */
  rings: Float64Array;
}

let lastMargins: Margins | null = null;

/** The margins of a view state (the store keeps one object per state, so the last is kept). */
export function marginsOf(state: ViewState): Margins {
  if (lastMargins?.state === state) return lastMargins;
  const view = sightOf(state);
  const rings = new Float64Array(4 * ringCount);
  writeBounds(view, 0, rings, 4 * sightRing);
  writeBounds(view, 0, rings, 4 * primeRing);
  const [left, top, right, bottom] = rings.subarray(4 * sightRing, 4 * sightRing + 4);
  const keep = Math.min(1, state.transform[2] / detailZoom);
  if (keep < 1 && Number.isFinite(left)) {
    const [cx, cy, hw, hh] = [(left + right) / 2, (top + bottom) / 2, ((right - left) / 2) * keep, ((bottom - top) / 2) * keep];
    rings.set([cx - hw, cy - hh, cx + hw, cy + hh], 4 * primeRing);
  }
  writeBounds(view, nearMargin, rings, 4 * nearRing);
  const reading = state.transform[2] >= detailZoom;
  writeBounds(view, reading ? asideMargin : overviewAsideMargin, rings, 4 * asideRing);
  writeBounds(view, reading ? leaveMargin : overviewLeaveMargin, rings, 4 * leaveRing);
  lastMargins = { state, measured: measured(state), zoom: state.transform[2], rings };
  return lastMargins;
}

/** Whether a card overlaps a ring of the view. */
export const within = (m: Margins, ring: number, card: Rect) => meets(m.rings, 4 * ring, card);

export function levelIn(m: Margins, card: Rect): DetailLevel {
  if (!m.measured) return 'sight';
  if (!within(m, leaveRing, card)) return 'away';
  if (m.zoom < detailZoom) return 'frame';
  if (within(m, sightRing, card)) return 'sight';
  return within(m, nearRing, card) ? 'near' : 'off';
}

/**
 * Works out for each box of `boxes` (left, top, right, bottom in canvas coordinates, four numbers a
 * slot) the innermost ring of the view it meets (`Margins.rings`: sight, near, aside, leave), or the
 * number of rings when it meets none: its band. Everything a move of the view decides for a card or
 * an edge follows from its band. Writes the band of every slot whose band changed into `bands`, and
 * the slot into `changed`. Plain numbers alone, so that it runs as fast as the machine allows
 * whatever the objects around it.
 */
export function moveBands(rings: Float64Array, boxes: Float64Array, bands: Uint8Array, count: number, changed: number[]) {
  const ringCount = rings.length / 4;
  for (let slot = 0; slot < count; slot += 1) {
    const i = 4 * slot;
    const left = boxes[i];
    const top = boxes[i + 1];
    const right = boxes[i + 2];
    const bottom = boxes[i + 3];
    let band = 0;
    for (; band < ringCount; band += 1) {
      const r = 4 * band;
      if (right > rings[r] && left < rings[r + 2] && bottom > rings[r + 1] && top < rings[r + 3]) break;
    }
    if (band !== bands[slot]) {
      bands[slot] = band;
      changed.push(slot);
    }
  }
}

/** Whether a card (canvas coordinates) is in or near the view at `detailZoom` or closer (`detailLevel`). */
export function inDetail(state: ViewState, card: Rect): boolean {
  const level = detailLevel(state, card);
  return level === 'sight' || level === 'near';
}

/** The view for what is in sight: before the view has been measured, the window bounds it. */
export function sightOf(state: ViewState): ViewState {
  if (state.width > 0 && state.height > 0) return state;
  return { ...state, width: window.innerWidth, height: window.innerHeight };
}

/** The middle of the view in canvas coordinates. */
export function viewMiddle(state: ViewState): [number, number] {
  const { transform, width, height } = sightOf(state);
  return [(width / 2 - transform[0]) / transform[2], (height / 2 - transform[1]) / transform[2]];
}
