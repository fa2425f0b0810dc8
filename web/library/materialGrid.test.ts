import { describe, expect, it } from 'vitest';
import { firstInView, gridColumns, offsetShowing, rowsToDraw, type RowLayout } from './MaterialGrid';

const range = (startIndex: number, endIndex: number, count = 100, overscan = 1) => ({ startIndex, endIndex, count, overscan });

describe('rows to draw', () => {
  it.each([
    ['nothing drawn before: the view and one row each side', range(10, 12), [], 6, [9, 10, 11, 12, 13], [9, 10, 11, 12, 13]],
    ['rows seen before stay, most recent first, up to the limit', range(10, 12), [4, 5, 6, 7, 8], 8, [4, 5, 6, 9, 10, 11, 12, 13], [9, 10, 11, 12, 13, 4, 5, 6]],
    ['a row both near and kept is drawn once', range(10, 12), [13, 14, 15], 8, [9, 10, 11, 12, 13, 14, 15], [9, 10, 11, 12, 13, 14, 15]],
    ['rows past the end of a shorter list are dropped', range(0, 2, 5), [3, 4, 40, 41], 10, [0, 1, 2, 3, 4], [0, 1, 2, 3, 4]],
    ['the view is drawn even beyond the limit', range(10, 20), [1, 2], 4, [9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21], [9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21]],
  ] as const)('%s', (_, r, kept, keep, rows, next) => {
    const out = rowsToDraw(r, kept, keep);
    expect(out.rows).toEqual(rows);
    expect(out.kept).toEqual(next);
  });

  it('scrolling down and back up finds the rows it left', () => {
    let kept: number[] = [];
    const step = (start: number) => (kept = rowsToDraw(range(start, start + 3), kept, 12).kept);
    for (const start of [0, 2, 4, 6]) step(start);
    const down = rowsToDraw(range(6, 9), kept, 12).rows;
    expect(down).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
    step(0);
    // back at the top, the rows drawn furthest down are still there
    expect(rowsToDraw(range(0, 3), kept, 12).rows).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
  });
});

describe('grid columns', () => {
  it.each([
    [0, 1],
    [179, 1],
    [180, 1],
    [373, 1],
    [374, 2],
    [1200, 6],
  ])('%i px wide: %i columns', (width, columns) => {
    expect(gridColumns(width)).toBe(columns);
  });
});

describe('the first material in view', () => {
  const grid: RowLayout = { columns: 5, row: 190, gap: 14, inset: 24 };
  const list: RowLayout = { columns: 1, row: 74, gap: 8, inset: 24 };

  it.each([
    // offset, layout, first material in view
    [0, grid, 0],
    // the first row's last pixel still shows; one further and it is gone
    [213, grid, 0],
    [214, grid, 5],
    [24 + 140 * 204, grid, 700],
    [24 + 701 * 82, list, 701],
    [24 + 701 * 82 + 73, list, 701],
    [24 + 701 * 82 + 74, list, 702],
  ] as const)('at %i px is material %i', (offset, layout, first) => {
    expect(firstInView(offset, layout)).toBe(first);
  });

  it.each([0, 4, 5, 702, 999])('material %i shown at the top stays the first in view, in the grid and in the list', (index) => {
    expect(firstInView(offsetShowing(index, list), list)).toBe(index);
    expect(firstInView(offsetShowing(index, grid), grid)).toBe(index - (index % grid.columns));
    // grid → list → grid: the row it was in
    const back = firstInView(offsetShowing(firstInView(offsetShowing(index, grid), grid), list), list);
    expect(firstInView(offsetShowing(back, grid), grid)).toBe(index - (index % grid.columns));
  });
});
