import { describe, expect, it } from 'vitest';
import { createStore, type StoreApi } from 'zustand/vanilla';
import { drawnInFull, holdForQueuedFit } from './cardDetail';
import { idleCardHeight, outlineHeight } from './cardHeights';
import { asideMargin, detailLevel, detailZoom, inDetail, inView, leaveMargin, moveBands, nearMargin, overviewLeaveMargin, type DetailLevel, type ViewState } from './viewRings';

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

describe('detailLevel', () => {
  // A card overlapping the view is in sight (drawn in the frame that shows it); one in the margin alone is near.
  it.each<[string, ViewState, ReturnType<typeof card>, DetailLevel]>([
    ['a card in the middle of the view', view(0, 0, 1), card(300, 200), 'sight'],
    ['a card overlapping the right edge by a pixel', view(0, 0, 1), card(999, 0), 'sight'],
    ['a card just past the right edge', view(0, 0, 1), card(1000, 0), 'near'],
    ['a card overlapping the top edge by a pixel', view(0, 0, 1), card(0, -399), 'sight'],
    ['a card just above the view', view(0, 0, 1), card(0, -400), 'near'],
    // Further out a card drawn in full may keep its content; past the leave margin it drops it and goes aside.
    ['a card just past the margin', view(0, 0, 1), card(1000 + nearMargin, 0), 'off'],
    ['a card just inside the leave margin', view(0, 0, 1), card(1000 + leaveMargin - 1, 0), 'off'],
    ['a card just past the leave margin', view(0, 0, 1), card(1000 + leaveMargin, 0), 'away'],
    ['a card left of the view past the leave margin', view(0, 0, 1), card(-leaveMargin - 340, 0), 'away'],
    // At zoom 0.5 the leave margin spans twice as many canvas units.
    ['a card within the leave margin at zoom 0.5', view(0, 0, 0.5), card(2000 + 2 * leaveMargin - 2, 0), 'off'],
    // Below the detail zoom a card is a frame in and near the view, and away past the overview's leave
    // margin (at zoom 0.2 five canvas units a pixel), which is far narrower than the reading zoom's.
    ['a card near the view below the detail zoom', view(0, 0, 0.2), card(5000 + 5 * overviewLeaveMargin - 5, 0), 'frame'],
    ['a card past the leave margin below the detail zoom', view(0, 0, 0.2), card(5000 + 5 * overviewLeaveMargin, 0), 'away'],
    ['a card within the reading leave margin, below the detail zoom', view(0, 0, 0.2), card(5000 + 5 * leaveMargin - 5, 0), 'away'],
    // At zoom 0.5 the view spans canvas x 0..2000: the card at 1990 shows 10 canvas units, 5 pixels.
    ['a card at the edge of a view at zoom 0.5', view(0, 0, 0.5), card(1990, 0), 'sight'],
    ['a card in view below the detail zoom', view(0, 0, detailZoom - 0.01), card(300, 200), 'frame'],
    ['a card in view at the detail zoom', view(0, 0, detailZoom), card(300, 200), 'sight'],
    ['any card before the view has a size', view(0, 0, 1, 0, 0), card(90_000, 90_000), 'sight'],
  ])('%s', (_name, v, c, expected) => {
    expect(detailLevel(v, c)).toBe(expected);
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

describe('moveBands', () => {
  // The view at zoom 1 spans canvas 0..1000 × 0..800; each ring is the view grown by its margin.
  const ringsAt = (dx: number) =>
    Float64Array.from([0, nearMargin, asideMargin, leaveMargin].flatMap((m) => [dx - m, -m, dx + 1000 + m, 800 + m]));
  const boxes = (...cards: ReturnType<typeof card>[]) => Float64Array.from(cards.flatMap((c) => [c.x, c.y, c.x + c.width, c.y + c.height]));
  const placed = boxes(
    card(300, 200), // in sight
    card(1000, 0), // just past the right edge
    card(1000 + nearMargin, 0), // past the near margin, within the aside one
    card(1000 + asideMargin, 0), // within the leave margin only
    card(1000 + leaveMargin, 0), // beyond every margin
    card(-leaveMargin - 340, 0), // beyond every margin, on the left
  );

  it('gives each box the innermost ring it meets, and reports only the boxes whose ring changed', () => {
    const bands = new Uint8Array(6).fill(255);
    const changed: number[] = [];
    moveBands(ringsAt(0), placed, bands, 6, changed);
    expect([...bands]).toEqual([0, 1, 2, 3, 4, 4]);
    expect(changed).toEqual([0, 1, 2, 3, 4, 5]);

    // The same view again changes nothing.
    changed.length = 0;
    moveBands(ringsAt(0), placed, bands, 6, changed);
    expect(changed).toEqual([]);

    // A pan of 100 canvas units to the right: the first card stays in sight, the next four come one
    // ring closer, and the card on the left stays beyond every margin.
    changed.length = 0;
    moveBands(ringsAt(100), placed, bands, 6, changed);
    expect(changed).toEqual([1, 2, 3, 4]);
    expect([...bands]).toEqual([0, 0, 1, 2, 3, 4]);
  });

  it('puts every box in sight before the view has a size', () => {
    const unbounded = Float64Array.from([0, 1, 2, 3].flatMap(() => [-Infinity, -Infinity, Infinity, Infinity]));
    const bands = new Uint8Array(6).fill(255);
    moveBands(unbounded, placed, bands, 6, []);
    expect([...bands]).toEqual([0, 0, 0, 0, 0, 0]);
  });
});

describe('outlineHeight', () => {
  it.each([
    ['the idle height of the kind when nothing was measured', 'video', undefined, idleCardHeight.video],
    ['the idle height of the kind when nothing was measured', 'video-edit', undefined, idleCardHeight['video-edit']],
    ['the height last measured, less the head, for a card drawn in an earlier run', 'text', 286, 264],
    ['the idle height when the measure holds no more than the head', 'table', 22, idleCardHeight.table],
    ['the idle height when the measure is taller than any card', 'table', 1e9, idleCardHeight.table],
  ] as const)('is %s (%s)', (_, kind, measured, height) => {
    expect(outlineHeight('never-drawn', kind, measured)).toBe(height);
  });
});

describe('cards ahead of a fit that waits for their sizes', () => {
  // The graph view's stores as far as the cards read them: the view, the queued fit and the nodes.
  const flowStores = (nodes: { id: string; position: { x: number; y: number }; data: { kind: string } }[]) => {
    const viewportStore = createStore<ViewState>(() => view(0, 0, 1, 1200, 800));
    const optionsStore = createStore(() => ({ fitViewQueued: true, fitViewOptions: { padding: '10%', maxZoom: 1 }, minZoom: 0.1, maxZoom: 2 }));
    const nodesStore = createStore(() => ({ nodes }));
    return { viewportStore, optionsStore, nodesStore } as unknown as Parameters<typeof holdForQueuedFit>[0];
  };
  const grid = (n: number, step: number) =>
    Array.from({ length: n }, (_, i) => ({ id: `g${step}-${i}`, position: { x: (i % 8) * step, y: Math.floor(i / 8) * step }, data: { kind: 'text' } }));
  const near = card(0, 0);

  it.each([
    ['a canvas whose fit ends in the overview is drawn as frames', grid(48, 900), false],
    ['a canvas whose fit ends close enough to read is drawn in full', grid(2, 420), true],
  ])('%s', (_name, nodes, full) => {
    const stores = flowStores(nodes);
    expect(drawnInFull(stores, near)).toBe(true);
    holdForQueuedFit(stores, true);
    expect(drawnInFull(stores, near)).toBe(full);
    holdForQueuedFit(stores, false);
    expect(drawnInFull(stores, near)).toBe(true);
  });

  it('the hold ends when the view moves or the view drops its queued fit', () => {
    const moved = flowStores(grid(48, 900));
    holdForQueuedFit(moved, true);
    expect(drawnInFull(moved, near)).toBe(false);
    // The user zooms before the cards are measured: they go by the view again, also back at the start.
    (moved.viewportStore as unknown as StoreApi<ViewState>).setState(view(-10, 0, 1, 1200, 800));
    expect(drawnInFull(moved, near)).toBe(true);
    (moved.viewportStore as unknown as StoreApi<ViewState>).setState(view(0, 0, 1, 1200, 800));
    expect(drawnInFull(moved, near)).toBe(true);

    const dropped = flowStores(grid(48, 900));
    holdForQueuedFit(dropped, true);
    (dropped.optionsStore as unknown as StoreApi<{ fitViewQueued: boolean }>).setState({ fitViewQueued: false });
    expect(drawnInFull(dropped, near)).toBe(true);
  });
});
