import { describe, expect, it } from 'vitest';
import { detailZoom, idleCardHeight, inDetail, inView, nearMargin, outlineHeight, type ViewState } from './cardDetail';

const view = (x: number, y: number, zoom: number, width = 1000, height = 800): ViewState => ({ transform: [x, y, zoom], width, height });
const card = (x: number, y: number, width = 340, height = 400) => ({ x, y, width, height });

describe('inDetail', () => {
  it.each<[string, ViewState, ReturnType<typeof card>, boolean]>([
    ['a card in the middle of the view', view(0, 0, 1), card(300, 200), true],
    ['a card just inside the margin on the right', view(0, 0, 1), card(1000 + nearMargin - 1, 0), true],
    ['a card just past the margin on the right', view(0, 0, 1), card(1000 + nearMargin, 0), false],
    ['a card past the margin on the left', view(0, 0, 1), card(-nearMargin - 340, 0), false],
    ['a card overlapping the left margin by a pixel', view(0, 0, 1), card(-nearMargin - 339, 0), true],
    ['a card above the view beyond the margin', view(0, 0, 1), card(0, -nearMargin - 400), false],
    // The view moved right by 2000 screen pixels: canvas x 2000 is now at its left edge.
    ['a card in a panned view', view(-2000, 0, 1), card(2100, 100), true],
    ['the same card before the pan', view(0, 0, 1), card(2100, 100), false],
    // At zoom 2 the view spans canvas x 0..500 and the margin 120 canvas units.
    ['a card within the zoomed-in view', view(0, 0, 2), card(450, 0), true],
    ['a card past the zoomed-in margin', view(0, 0, 2), card(500 + nearMargin / 2, 0), false],
    ['a card in view below the detail zoom', view(0, 0, detailZoom - 0.01), card(300, 200), false],
    ['a card in view below the detail zoom, further out', view(0, 0, 0.2), card(3000, 0), false],
        ['a card in view at the detail zoom', view(0, 0, detailZoom), card(300, 200), true],
    ['any card before the view has a size', view(0, 0, 1, 0, 0), card(90_000, 90_000), true],
  ])('%s', (_name, v, c, expected) => {
    expect(inDetail(v, c)).toBe(expected);
  });
});

describe('inView', () => {
  // Far out, sight alone counts: at zoom 0.2 the view spans canvas x 0..5000, and without a margin nothing beyond.
  it.each<[string, ViewState, ReturnType<typeof card>, number, boolean]>([
    ['a card in view below the detail zoom', view(0, 0, 0.2), card(3000, 0), 0, true],
    ['a card just past the right edge, no margin', view(0, 0, 0.2), card(5000, 0), 0, false],
    ['the same card within the margin', view(0, 0, 0.2), card(5000, 0), nearMargin, true],
    ['a card above the view', view(0, 0, 0.2), card(0, -401), 0, false],
  ])('%s', (_name, v, c, margin, expected) => {
    expect(inView(v, c, margin)).toBe(expected);
  });
});

describe('outlineHeight', () => {
  it('is the idle height of the kind for a card never drawn', () => {
    expect(outlineHeight('never-drawn', 'video')).toBe(idleCardHeight.video);
    expect(outlineHeight('never-drawn', 'video-edit')).toBe(idleCardHeight['video-edit']);
  });
});
