import { describe, expect, it } from 'vitest';
import {
  initialSidebarState,
  isSidebarExpanded,
  panelWidth,
  sidebarReducer,
  slotWidth,
  type SidebarEvent,
  type SidebarState,
} from './sidebarState';

const run = (events: SidebarEvent[], from: SidebarState = initialSidebarState) => events.reduce(sidebarReducer, from);

describe('sidebar state', () => {
  it('starts pinned and expanded at 220 px', () => {
    expect(isSidebarExpanded(initialSidebarState)).toBe(true);
    expect(slotWidth(initialSidebarState)).toBe(220);
  });

  it('unpinning with the pointer on the sidebar keeps it folded until the pointer leaves and comes back', () => {
    const unpinned = run([{ type: 'pointerEnter' }, { type: 'toggle' }]);
    expect(unpinned).toMatchObject({ pinned: false, suppressHover: true, hoverExpanded: false });
    expect(isSidebarExpanded(unpinned)).toBe(false);
    expect(slotWidth(unpinned)).toBe(56);
    expect(panelWidth(unpinned)).toBe(56);

    const stillFolded = run([{ type: 'pointerEnter' }], unpinned);
    expect(isSidebarExpanded(stillFolded)).toBe(false);

    const back = run([{ type: 'pointerLeave' }, { type: 'pointerEnter' }], unpinned);
    expect(isSidebarExpanded(back)).toBe(true);
    expect(slotWidth(back)).toBe(56);
    expect(panelWidth(back)).toBe(220);

    expect(isSidebarExpanded(run([{ type: 'pointerLeave' }], back))).toBe(false);
  });

  it('pinning again clears the hold and hover has no effect while pinned', () => {
    const s = run([{ type: 'toggle' }, { type: 'toggle' }]);
    expect(s).toMatchObject({ pinned: true, suppressHover: false });
    expect(run([{ type: 'pointerLeave' }], s)).toBe(s);
  });

  it.each([
    ['widens within bounds', 300, { pinned: true, width: 300, resizing: true }],
    ['stops at 400', 650, { pinned: true, width: 400, resizing: true }],
    ['stops at 220', 150, { pinned: true, width: 220, resizing: true }],
    ['exactly 80 stays pinned at 220', 80, { pinned: true, width: 220, resizing: true }],
    ['below 80 unpins and ends the drag', 79, { pinned: false, suppressHover: true, resizing: false }],
  ])('resize %s', (_name, width, expected) => {
    expect(run([{ type: 'resizeStart' }, { type: 'resizeMove', width }])).toMatchObject(expected);
  });

  it('keeps the width it had for the next pin after a resize unpins it', () => {
    const s = run([
      { type: 'resizeStart' },
      { type: 'resizeMove', width: 340 },
      { type: 'resizeMove', width: 10 },
      { type: 'resizeMove', width: 300 },
      { type: 'toggle' },
    ]);
    expect(s).toMatchObject({ pinned: true, width: 340, resizing: false });
  });

  it('a double click resets the width and moves after release are ignored', () => {
    const s = run([{ type: 'resizeStart' }, { type: 'resizeMove', width: 390 }, { type: 'resizeEnd' }]);
    expect(run([{ type: 'resizeMove', width: 250 }], s).width).toBe(390);
    expect(run([{ type: 'resetWidth' }], s).width).toBe(220);
  });
});
