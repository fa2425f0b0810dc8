import { describe, expect, it } from 'vitest';
import { gridColumns, rowsToDraw } from './MaterialGrid';

const range = (startIndex: number, endIndex: number, count = 100, overscan = 1) => ({ startIndex, endIndex, count, overscan });

describe('rows to draw', () => {
  it.each([
    ['nothing drawn before: the view and one row each side', range(10, 12), [], 6, 1, [9, 10, 11, 12, 13], [9, 10, 11, 12, 13]],
    ['rows seen before stay, most recent first, up to the limit', range(10, 12), [4, 5, 6, 7, 8], 8, 1, [4, 5, 6, 9, 10, 11, 12, 13], [9, 10, 11, 12, 13, 4, 5, 6]],
    ['a row both near and kept is drawn once', range(10, 12), [13, 14, 15], 8, 1, [9, 10, 11, 12, 13, 14, 15], [9, 10, 11, 12, 13, 14, 15]],
    ['rows past the end of a shorter list are dropped', range(0, 2, 5), [3, 4, 40, 41], 10, 1, [0, 1, 2, 3, 4], [0, 1, 2, 3, 4]],
    ['the view is drawn even beyond the limit', range(10, 20), [1, 2], 4, 1, [9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21], [9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21]],
    ['rows come in whole blocks', range(10, 12), [], 24, 4, [8, 9, 10, 11, 12, 13, 14, 15], [8, 9, 10, 11, 12, 13, 14, 15]],
    ['a block already whole stays as it is', range(9, 10), [], 24, 4, [8, 9, 10, 11], [8, 9, 10, 11]],
    ['blocks stop at the list’s ends', range(0, 1, 6), [], 24, 4, [0, 1, 2, 3], [0, 1, 2, 3]],
    ['the last block is cut at the end', range(5, 5, 6, 0), [], 24, 4, [4, 5], [4, 5]],
  ] as const)('%s', (_, r, kept, keep, block, rows, next) => {
    const out = rowsToDraw(r, kept, keep, block);
    expect(out.rows).toEqual(rows);
    expect(out.kept).toEqual(next);
  });

  it('moving within a block draws the same rows', () => {
    const at = (start: number) => rowsToDraw(range(start, start + 3, 100, 1), [], 24, 4).rows;
    expect(at(10)).toEqual(at(9));
    expect(at(11)).toEqual(at(9));
    expect(at(12)).not.toEqual(at(9));
  });

  it('scrolling down and back up finds the rows it left', () => {
    let kept: number[] = [];
    const step = (start: number) => (kept = rowsToDraw(range(start, start + 3), kept, 12, 1).kept);
    for (const start of [0, 2, 4, 6]) step(start);
    const down = rowsToDraw(range(6, 9), kept, 12, 1).rows;
    expect(down).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
    step(0);
    // back at the top, the rows drawn furthest down are still there
    expect(rowsToDraw(range(0, 3), kept, 12, 1).rows).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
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
