/**
 * The room a fit leaves on each side of the view: a tenth of the view's width
 * or height, or more where a piece of the page stands over the canvas (the
 * toolbar at the bottom right, the zoom buttons, the left panel rail, the save
 * badge, the credit and task buttons), so that no fitted card lies under one.
 */

export interface Rect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export type Side = 'top' | 'right' | 'bottom' | 'left';
export type SidePadding = Record<Side, `${number}px`>;

const sides: readonly Side[] = ['top', 'right', 'bottom', 'left'];

/**
 * What a card draws beyond its own box on each side, with a few pixels of air,
 * at the zooms a fit usually ends at: the toolbar of a selected card above it,
 * the handle discs on its left and right.
 */
export const cardChrome: Readonly<Record<Side, number>> = { top: 44, right: 24, bottom: 8, left: 24 };

/** The overlays of the canvas page that stand over the view. */
export const overlaySelector = [
  '.cv-tools',
  '.react-flow__controls',
  '.react-flow__minimap',
  '.lp-rail',
  '.lp-panel',
  '.cv-save-status',
  '.tc-toggle',
  '.cr-toggle',
].join(', ');

/**
 * Each side's padding: `share` of the view's width (left, right) or height
 * (top, bottom), or the depth to which an overlay reaches into the view from
 * that side plus the card's chrome there, whichever is more. An overlay counts
 * on the side from which it reaches in least deep (a corner piece on the
 * narrower side).
 */
export function fitPadding(view: Rect, overlays: readonly Rect[], share: number, chrome: Readonly<Record<Side, number>> = cardChrome): SidePadding {
  const width = view.right - view.left;
  const height = view.bottom - view.top;
  const reserve: Record<Side, number> = { top: 0, right: 0, bottom: 0, left: 0 };
  for (const o of overlays) {
    const empty = o.right - o.left <= 0 || o.bottom - o.top <= 0;
    const apart = o.right <= view.left || o.left >= view.right || o.bottom <= view.top || o.top >= view.bottom;
    if (empty || apart) continue;
    const depth: Record<Side, number> = {
      top: o.bottom - view.top,
      right: view.right - o.left,
      bottom: view.bottom - o.top,
      left: o.right - view.left,
    };
    const side = sides.reduce((a, b) => (depth[b] < depth[a] ? b : a));
    reserve[side] = Math.max(reserve[side], depth[side] + chrome[side]);
  }
  const px = (side: Side, base: number) => `${Math.round(Math.max(base * share, reserve[side]) * 100) / 100}px` as const;
  return { top: px('top', height), right: px('right', width), bottom: px('bottom', height), left: px('left', width) };
}

const rectOf = (el: Element): Rect => {
  const r = el.getBoundingClientRect();
  return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
};

/** The padding for a fit of the canvas on screen now (`share` of the view without it). */
export function fitPaddingNow(share: number): SidePadding | null {
  const view = document.querySelector('.canvas-wrapper');
  if (!view) return null;
  const page = view.closest('.canvas-wrap') ?? view;
  return fitPadding(rectOf(view), [...page.querySelectorAll(overlaySelector)].map(rectOf), share);
}
