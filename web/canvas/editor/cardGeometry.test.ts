import { describe, expect, it } from 'vitest';
import { magneticOffset, resizedBox } from './cardGeometry';

describe('magneticOffset', () => {
  const anchor = { x: 100, y: 100 };
  it.each([
    [49, 0.59],
    [10, 9.92],
    [25, 8.75],
    [0, 0],
    [50, 0],
    [80, 0],
  ])('pointer %i px to the right pulls %f px', (d, want) => {
    const o = magneticOffset({ x: anchor.x + d, y: anchor.y }, anchor);
    expect(o.x).toBeCloseTo(want, 2);
    expect(o.y).toBe(0);
  });

  it('points toward the pointer and never exceeds 10 px', () => {
    const o = magneticOffset({ x: 100 - 3, y: 100 + 4 }, anchor);
    expect(o.x).toBeLessThan(0);
    expect(o.y).toBeGreaterThan(0);
    expect(Math.hypot(o.x, o.y)).toBeLessThanOrEqual(10);
  });
});

describe('resizedBox', () => {
  const start = { x: 100, y: 200, width: 400, height: 300 };
  it.each([
    ['br', 50, 40, 1, { x: 100, y: 200, width: 450, height: 340 }],
    ['bl', 50, 40, 1, { x: 150, y: 200, width: 350, height: 340 }],
    ['tr', 50, 40, 1, { x: 100, y: 240, width: 450, height: 260 }],
    ['tl', 50, 40, 1, { x: 150, y: 240, width: 350, height: 260 }],
    // Dragging the top-left corner far right and down stops at the minimum; bottom-right stays put.
    ['tl', 900, 900, 1, { x: 220, y: 280, width: 280, height: 220 }],
    // At zoom 0.5, 100 screen pixels are 200 canvas units.
    ['br', 100, 100, 0.5, { x: 100, y: 200, width: 600, height: 500 }],
    ['br', 100, 0, undefined, { x: 100, y: 200, width: 500, height: 300 }],
  ] as const)('%s by (%i, %i) at zoom %s', (corner, dx, dy, zoom, want) => {
    expect(resizedBox(corner, start, dx, dy, zoom)).toEqual(want);
  });
});
