import { getBezierPath, Position } from '@xyflow/react';
import { describe, expect, it } from 'vitest';
import { capPath, dashPattern, edgePieces, parseCubic, pieceLength, pieceOverlap, subCubic, turnDash, type Cubic } from './edgePieces';

const bezier = (sx: number, sy: number, tx: number, ty: number) =>
  getBezierPath({ sourceX: sx, sourceY: sy, sourcePosition: Position.Right, targetX: tx, targetY: ty, targetPosition: Position.Left })[0];

function at([a, b, c, d]: Cubic, t: number): [number, number] {
  const u = 1 - t;
  const w = [u * u * u, 3 * u * u * t, 3 * u * t * t, t * t * t];
  return [w[0] * a[0] + w[1] * b[0] + w[2] * c[0] + w[3] * d[0], w[0] * a[1] + w[1] * b[1] + w[2] * c[1] + w[3] * d[1]];
}

/** Points along the curve with their arc length, finely sampled. */
function walk(c: Cubic, n = 200_000) {
  const pts: [number, number, number][] = [];
  let s = 0;
  let prev = at(c, 0);
  for (let i = 0; i <= n; i += 1) {
    const p = at(c, i / n);
    s += Math.hypot(p[0] - prev[0], p[1] - prev[1]);
    pts.push([p[0], p[1], s]);
    prev = p;
  }
  return pts;
}

/** Whether position `s` along a line dashed with `pattern` falls in a dash. */
function inDash(pattern: readonly number[], s: number): boolean {
  const period = pattern.reduce((a, b) => a + b, 0);
  let x = ((s % period) + period) % period;
  for (let i = 0; ; i = (i + 1) % pattern.length) {
    if (x < pattern[i]) return i % 2 === 0;
    x -= pattern[i];
  }
}

describe('reading an edge path', () => {
  it.each([
    ['the graph library bezier', bezier(10, 20, 5000, 900), true],
    ['numbers with exponents and spaces', 'M 1e3 , -2.5 C 3 4 5 6 7 8', true],
    ['a straight line', 'M0,0 L100,100', false],
    ['two cubics', 'M0,0 C1,1 2,2 3,3 C4,4 5,5 6,6', false],
    ['junk', 'M0,0 C1,1 2,2 x,3', false],
  ])('%s', (_, path, ok) => {
    expect(parseCubic(path) !== null).toBe(ok);
  });

  it.each([
    ['5 3', [5, 3]],
    ['5,3', [5, 3]],
    ['5px, 3px', [5, 3]],
    [5, [5, 5]],
    ['4 2 1', [4, 2, 1, 4, 2, 1]],
    [undefined, []],
    ['none', []],
    ['5% 3', null],
    ['0 4', null],
    ['-1 3', null],
    [{}, null],
  ])('dash pattern %j', (value, pattern) => {
    expect(dashPattern(value)).toEqual(pattern);
  });

  it.each([
    [[5, 3], 0],
    [[5, 3], 2],
    [[5, 3], 5],
    [[5, 3], 7.5],
    [[5, 3], 19],
    [[4, 2, 1, 3], 6.5],
  ])('the pattern %j turned to phase %d continues it', (pattern, phase) => {
    const turned = turnDash(pattern, phase);
    expect(turned.length % 2).toBe(0);
    expect(turned.reduce((a, b) => a + b, 0)).toBeCloseTo(pattern.reduce((a, b) => a + b, 0), 9);
    for (let u = 0.05; u < 40; u += 0.1) expect(inDash(turned, u)).toBe(inDash(pattern, phase + u));
  });
});

describe('a long edge drawn in pieces', () => {
  it('leaves short edges, and paths that are not one cubic, whole', () => {
    expect(edgePieces(bezier(0, 0, pieceLength, 0), '5 3')).toBeNull();
    expect(edgePieces('M0,0 L9000,0', '5 3')).toBeNull();
    expect(edgePieces(bezier(0, 0, 9000, 0), '5% 3')).toBeNull();
  });

  it.each([
    ['across the canvas', bezier(340, 200, 18_340, 820), '5 3'],
    ['running back to the left', bezier(5000, 0, 200, 2400), '5 3'],
    ['solid', bezier(0, 0, 6000, -3000), undefined],
  ])('%s: the pieces are the curve itself, meet end to end, and carry the dashes on', (_, path, dash) => {
    const c = parseCubic(path)!;
    const pieces = edgePieces(path, dash)!;
    expect(pieces.line.length).toBeGreaterThan(2);
    expect(pieces.bare).toHaveLength(pieces.line.length);
    const pts = walk(c);
    const total = pts[pts.length - 1][2];
    // Where on the curve a point lies, as its arc length; and how far from the curve it is. The
    // nearest sample is refined between its neighbours.
    const n = pts.length - 1;
    const locate = (p: [number, number]) => {
      let best = Infinity;
      let i = 0;
      for (const [j, q] of pts.entries()) {
        const d = Math.hypot(q[0] - p[0], q[1] - p[1]);
        if (d < best) [best, i] = [d, j];
      }
      let [lo, hi] = [Math.max(0, i - 1) / n, Math.min(n, i + 1) / n];
      const dist = (t: number) => Math.hypot(at(c, t)[0] - p[0], at(c, t)[1] - p[1]);
      for (let k = 0; k < 60; k += 1) {
        const m1 = lo + (hi - lo) / 3;
        const m2 = hi - (hi - lo) / 3;
        if (dist(m1) < dist(m2)) hi = m2;
        else lo = m1;
      }
      const t = (lo + hi) / 2;
      const base = Math.max(0, i - 1);
      const q = at(c, t);
      const s = pts[base][2] + Math.hypot(q[0] - pts[base][0], q[1] - pts[base][1]);
      return { off: dist(t), s };
    };
    const pattern = dashPattern(dash)!;
    let end: [number, number] = at(c, 0);
    for (const [k, bare] of pieces.bare.entries()) {
      const piece = parseCubic(bare)!;
      // Each bare piece begins where the last one ended, and the last ends at the target.
      expect(Math.hypot(piece[0][0] - end[0], piece[0][1] - end[1])).toBeLessThan(1e-2);
      end = piece[3] as [number, number];
      for (const t of [0.25, 0.5, 0.75]) expect(locate(at(piece, t)).off).toBeLessThan(1e-3);
      // A line piece starts a little before its bare piece (the first exactly at the source).
      const line = parseCubic(pieces.line[k].d)!;
      const from = locate(line[0] as [number, number]);
      const bareFrom = locate(piece[0] as [number, number]);
      expect(bareFrom.s - from.s).toBeCloseTo(k === 0 ? 0 : pieceOverlap, 1);
      if (pattern.length === 0) {
        expect(pieces.line[k].dash).toBeUndefined();
        continue;
      }
      // Its dash list is the edge's pattern at the phase where the piece begins.
      const turned = pieces.line[k].dash!.split(' ').map(Number);
      for (let u = 0.3; u < 60; u += 1) expect(inDash(turned, u)).toBe(inDash(pattern, from.s + u));
    }
    expect(Math.hypot(end[0] - c[3][0], end[1] - c[3][1])).toBeLessThan(1e-2);
    expect(total / pieces.line.length).toBeGreaterThan(pieceLength * 0.5);
  });

  it.each([
    ['a step to the right', 1, 0],
    ['a drag by a fraction of a unit', 0.37, -2.615],
    ['far across the canvas', -9120.5, 4410.25],
  ])('moved with both its cards (%s), an edge has the same pieces, moved', (_, dx, dy) => {
    const here = edgePieces(bezier(340, 200, 18_340, 820), '5 3')!;
    const there = edgePieces(bezier(340 + dx, 200 + dy, 18_340 + dx, 820 + dy), '5 3')!;
    const shift = (d: string) => parseCubic(d)!.flatMap(([x, y]) => [x + dx, y + dy]);
    expect(there.line.map((p) => p.dash)).toEqual(here.line.map((p) => p.dash));
    for (const [mine, theirs] of [
      [there.line.map((p) => p.d), here.line.map((p) => p.d)],
      [there.bare, here.bare],
    ]) {
      expect(mine).toHaveLength(theirs.length);
      mine.forEach((d, k) => parseCubic(d)!.flat().forEach((v, i) => expect(v).toBeCloseTo(shift(theirs[k])[i], 2)));
    }
    expect(there.ends.map((e) => e.at)).toEqual(here.ends.map((e) => [e.at[0] + dx, e.at[1] + dy]));
    expect(there.ends.map((e) => e.along)).toEqual(here.ends.map((e) => e.along));
  });

  it('fills the round ends of the glow behind the source and ahead of the target', () => {
    const pieces = edgePieces(bezier(0, 0, 6000, 0), '5 3')!;
    // Both ends point right along the x axis here: the start's half disc lies left of x = 0, the end's right of x = 6000.
    const arc = (d: string) => {
      const m = /^M(-?[\d.]+),(-?[\d.]+) A6,6 0 0 ([01]) (-?[\d.]+),(-?[\d.]+) Z$/.exec(d)!;
      return { from: [Number(m[1]), Number(m[2])], sweep: Number(m[3]), to: [Number(m[4]), Number(m[5])] };
    };
    const start = arc(capPath(pieces.ends[0], 6, true));
    const end = arc(capPath(pieces.ends[1], 6, false));
    expect(start.from).toEqual([0, 6]);
    expect(start.to).toEqual([0, -6]);
    // From below to above, with the y axis pointing down: clockwise on screen goes round by the left.
    expect(start.sweep).toBe(1);
    expect(end.from).toEqual([6000, 6]);
    expect(end.to).toEqual([6000, -6]);
    expect(end.sweep).toBe(0);
  });

  it('cuts a curve exactly', () => {
    const c = parseCubic(bezier(0, 0, 3000, 800))!;
    const part = subCubic(c, 0.2, 0.7);
    for (const u of [0, 0.3, 1]) {
      const p = at(part, u);
      const q = at(c, 0.2 + u * 0.5);
      expect(p[0]).toBeCloseTo(q[0], 6);
      expect(p[1]).toBeCloseTo(q[1], 6);
    }
  });
});
