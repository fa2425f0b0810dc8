import { describe, expect, it } from 'vitest';
import { fitPadding, type Rect } from './fitRoom';

// A view 400 wide and 600 high at (200, 40): a tenth is 40 px across and 60 px down.
const view: Rect = { left: 200, top: 40, right: 600, bottom: 640 };
const none = { top: 0, right: 0, bottom: 0, left: 0 };
const px = (top: number, right: number, bottom: number, left: number) => ({ top: `${top}px`, right: `${right}px`, bottom: `${bottom}px`, left: `${left}px` });

describe('fitPadding', () => {
  it.each<{ name: string; overlays: Rect[]; want: ReturnType<typeof px> }>([
    { name: 'nothing over the view: a tenth each side', overlays: [], want: px(60, 40, 60, 40) },
    { name: 'a bottom toolbar reaching 90 px in', overlays: [{ left: 300, top: 550, right: 590, bottom: 630 }], want: px(60, 40, 90, 40) },
    { name: 'a shallow bottom toolbar within the tenth changes nothing', overlays: [{ left: 300, top: 600, right: 590, bottom: 630 }], want: px(60, 40, 60, 40) },
    { name: 'a left rail 52 px wide', overlays: [{ left: 210, top: 300, right: 252, bottom: 400 }], want: px(60, 40, 60, 52) },
    { name: 'a corner piece counts on its narrower side', overlays: [{ left: 205, top: 560, right: 245, bottom: 635 }], want: px(60, 40, 60, 45) },
    { name: 'the deepest of two on a side', overlays: [{ left: 210, top: 300, right: 252, bottom: 400 }, { left: 210, top: 500, right: 270, bottom: 520 }], want: px(60, 40, 60, 70) },
    { name: 'pieces outside the view or of no size do not count', overlays: [{ left: 0, top: 0, right: 190, bottom: 700 }, { left: 300, top: 300, right: 300, bottom: 500 }], want: px(60, 40, 60, 40) },
  ])('$name', ({ overlays, want }) => {
    expect(fitPadding(view, overlays, 0.1, none)).toEqual(want);
  });

  it('adds what a card draws beyond its box on the side of an overlay only', () => {
    const rail = { left: 210, top: 300, right: 252, bottom: 400 };
    expect(fitPadding(view, [rail], 0.1, { top: 44, right: 24, bottom: 8, left: 24 })).toEqual(px(60, 40, 60, 76));
  });
});
