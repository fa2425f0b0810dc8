import { beforeEach, describe, expect, it } from 'vitest';
import { layoutModeItems } from './layoutCatalogue';
import {
  dragWidth,
  handleDelta,
  isLayoutItemActive,
  pageTitle,
  pendingNodePosition,
  sideDragStep,
  stageGeometry,
  widthAfterMeasure,
  type SideDragState,
} from './layoutLogic';
import { useCanvasLayoutStore } from './useCanvasLayoutStore';

describe('width drag', () => {
  it.each([
    ['800 px root: upper bound below lower, held at 300', 380, 200, 800, 300],
    ['800 px root, narrowing', 380, -200, 800, 300],
    ['2000 px root, wide drag stops at 500', 420, 400, 2000, 500],
    ['2000 px root, narrow drag stops at 400', 420, -400, 2000, 400],
    ['1200 px root, within bounds', 380, 20, 1200, 400],
    ['no root width: 1200 assumed', 380, 500, 0, 420],
  ])('%s', (_, start, delta, root, width) => {
    expect(dragWidth(start, delta, root)).toBe(width);
  });
  it('moving away from the panel widens it', () => {
    expect(handleDelta('left', 500, 450)).toBe(50);
    expect(handleDelta('right', 500, 550)).toBe(50);
  });
});

it.each([
  [700, 1200, 600],
  [200, 1200, 300],
  [200, 400, 200],
  [150, 400, 200],
  [380, 1200, 380],
])('stored width %i on a %i px root is measured as %i', (stored, root, width) => {
  expect(widthAfterMeasure(stored, root)).toBe(width);
});

describe('side drag', () => {
  const start: SideDragState = { startX: 1000, active: false, offset: 0 };
  it('follows elastically up to 15 px without switching', () => {
    const small = sideDragStep(start, 1002, 'right');
    expect(small.state).toEqual({ startX: 1000, active: false, offset: 0.4 });
    const far = sideDragStep(start, 900, 'right');
    expect(far).toEqual({ state: { startX: 1000, active: true, offset: -15 } });
  });
  it('switches side past 150 px and starts over from there', () => {
    expect(sideDragStep(start, 840, 'right')).toEqual({ state: { startX: 840, active: false, offset: 0 }, switchTo: 'left' });
    expect(sideDragStep(start, 1160, 'left')).toEqual({ state: { startX: 1160, active: false, offset: 0 }, switchTo: 'right' });
    // Already on that side: nothing to switch.
    expect(sideDragStep(start, 1160, 'right').switchTo).toBeUndefined();
  });
});

describe('stage geometry', () => {
  it.each([
    ['right, at rest', 'right', false, 0, { left: 0, right: 380 }, 820],
    ['left, at rest', 'left', false, 0, { left: 380, right: 0 }, 0],
    ['right, lifted and pulled', 'right', true, -15, { left: 0, right: 383 }, 808],
    ['left, lifted', 'left', true, 10, { left: 383, right: 0 }, 7],
  ] as const)('%s', (_, position, active, offset, canvas, x) => {
    const g = stageGeometry({ rootWidth: 1200, panelWidth: 380, position, sideDragActive: active, sideDragOffset: offset });
    expect(g.canvas).toEqual(canvas);
    expect(g.chat.x).toBe(x);
  });
});

it('menu rows: active by mode and, for side-by-side, by side', () => {
  const active = (mode: Parameters<typeof isLayoutItemActive>[1], pos: Parameters<typeof isLayoutItemActive>[2]) =>
    layoutModeItems.filter((i) => isLayoutItemActive(i, mode, pos)).map((i) => i.key);
  expect(active('chat-canvas', 'right')).toEqual(['chat-canvas-right']);
  expect(active('chat-canvas', 'left')).toEqual(['chat-canvas-left']);
  expect(active('canvas-only', 'right')).toEqual(['canvas-only']);
  expect(active('chat-only', 'left')).toEqual(['chat-only']);
});

it('page title is the first tree entry that opens the page', () => {
  const entries = [
    { label: '置顶', path: '/canvas/c-1' },
    { label: '别名', path: '/canvas/c-1' },
    { label: '其他', path: '/canvas/c-2' },
  ];
  expect(pageTitle(entries, 'c-1')).toBe('置顶');
  expect(pageTitle(entries, 'c-9')).toBeUndefined();
});

it('pending task nodes stand in a row', () => {
  expect([0, 1, 2].map(pendingNodePosition)).toEqual([
    { x: -200, y: -140 },
    { x: 220, y: -140 },
    { x: 640, y: -140 },
  ]);
});

describe('layout store', () => {
  beforeEach(() => useCanvasLayoutStore.setState(useCanvasLayoutStore.getInitialState(), true));
  it('starts side by side, chat on the right, 380 px', () => {
    const s = useCanvasLayoutStore.getState();
    expect([s.layoutMode, s.panelPosition, s.panelWidth, s.initialPrompt]).toEqual(['chat-canvas', 'right', 380, '']);
  });
  it.each([
    [100, 280],
    [900, 600],
    [444, 444],
  ])('stores width %i as %i', (px, stored) => {
    useCanvasLayoutStore.getState().setPanelWidth(px);
    expect(useCanvasLayoutStore.getState().panelWidth).toBe(stored);
  });
  it('the initial prompt is taken only by the page it was left for, once', () => {
    useCanvasLayoutStore.getState().setInitialPrompt('做一支广告', 'c-new');
    expect(useCanvasLayoutStore.getState().takeInitialPrompt('c-other')).toBe('');
    expect(useCanvasLayoutStore.getState().takeInitialPrompt('c-new')).toBe('做一支广告');
    expect(useCanvasLayoutStore.getState().takeInitialPrompt('c-new')).toBe('');
  });
});
