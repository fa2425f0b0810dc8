/**
 * Long edges drawn in pieces. The browser strokes a path, and cuts its dashes,
 * along the whole of it for every tile of the page it touches: an edge that runs
 * across the canvas costs every frame of a pan a few thousand dashes per tile,
 * however little of it is in view. Cut into pieces, each piece is drawn only for
 * the tiles it crosses. The pieces are the exact parts of the same curve, and
 * each carries the dash pattern turned to the phase at which it begins, so the
 * line looks as one; the dashes' own offset (their moving animation) still
 * shifts all pieces alike. A piece of an opaque line overlaps the next by a
 * fraction of a unit, so no seam shows where they meet.
 */

type Point = readonly [number, number];

/** The four points of a cubic bezier. */
export type Cubic = readonly [Point, Point, Point, Point];

/** An edge's length in canvas units, from which it is drawn in pieces; also about the length of each piece. */
export const pieceLength = 1200;

/** How far, in canvas units, a piece of a line reaches back over the one before it. */
export const pieceOverlap = 0.5;

const number = String.raw`(-?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)`;
const cubicPath = new RegExp(String.raw`^\s*M\s*${number}[\s,]+${number}\s*C\s*${number}[\s,]+${number}[\s,]+${number}[\s,]+${number}[\s,]+${number}[\s,]+${number}\s*$`);

/** The cubic of a path that is one (`M x,y C …`, as the graph library draws a bezier edge), else null. */
export function parseCubic(path: string): Cubic | null {
  const m = cubicPath.exec(path);
  if (!m) return null;
  const v = m.slice(1, 9).map(Number);
  if (!v.every(Number.isFinite)) return null;
  return [
    [v[0], v[1]],
    [v[2], v[3]],
    [v[4], v[5]],
    [v[6], v[7]],
  ];
}

const lerp = (p: Point, q: Point, t: number): Point => [p[0] + (q[0] - p[0]) * t, p[1] + (q[1] - p[1]) * t];

/** The part of the curve between parameters t0 and t1, as a cubic of its own (exactly that part). */
export function subCubic(c: Cubic, t0: number, t1: number): Cubic {
  // Split at t1, keep the first part; split that at t0 / t1, keep the second.
  const split = ([a, b, cc, d]: Cubic, t: number): [Cubic, Cubic] => {
    const ab = lerp(a, b, t);
    const bc = lerp(b, cc, t);
    const cd = lerp(cc, d, t);
    const abc = lerp(ab, bc, t);
    const bcd = lerp(bc, cd, t);
    const m = lerp(abc, bcd, t);
    return [
      [a, ab, abc, m],
      [m, bcd, cd, d],
    ];
  };
  const head = t1 >= 1 ? c : split(c, t1)[0];
  if (t0 <= 0) return head;
  return split(head, t1 > 0 ? t0 / Math.min(t1, 1) : 0)[1];
}

const fmt = (v: number) => String(Math.round(v * 1000) / 1000);

export const cubicPathOf = ([a, b, c, d]: Cubic) =>
  `M${fmt(a[0])},${fmt(a[1])} C${fmt(b[0])},${fmt(b[1])} ${fmt(c[0])},${fmt(c[1])} ${fmt(d[0])},${fmt(d[1])}`;

/** The length of the control polygon, which bounds the curve's own length from above. */
const hullLength = ([a, b, c, d]: Cubic) => Math.hypot(b[0] - a[0], b[1] - a[1]) + Math.hypot(c[0] - b[0], c[1] - b[1]) + Math.hypot(d[0] - c[0], d[1] - c[1]);

/**
 * Parameters and arc lengths along the curve, sampled finely enough that the lengths hold to a small
 * fraction of a unit: on an edge's gentle bends a chord 8 units long falls short of its arc by a few
 * hundred-thousandths of a unit.
 */
function lengthTable([a, b, c, d]: Cubic, hull: number): { ts: Float64Array; ss: Float64Array } {
  const n = Math.min(8192, Math.max(32, Math.ceil(hull / 8)));
  const ts = new Float64Array(n + 1);
  const ss = new Float64Array(n + 1);
  // The curve as a polynomial in t, walked without building a point per sample: long edges take
  // thousands of samples, on the first render and on every frame their cards are dragged.
  const x3 = d[0] - a[0] + 3 * (b[0] - c[0]);
  const x2 = 3 * (a[0] - 2 * b[0] + c[0]);
  const x1 = 3 * (b[0] - a[0]);
  const y3 = d[1] - a[1] + 3 * (b[1] - c[1]);
  const y2 = 3 * (a[1] - 2 * b[1] + c[1]);
  const y1 = 3 * (b[1] - a[1]);
  let px = a[0];
  let py = a[1];
  let s = 0;
  for (let i = 1; i <= n; i += 1) {
    const t = i / n;
    const x = ((x3 * t + x2) * t + x1) * t + a[0];
    const y = ((y3 * t + y2) * t + y1) * t + a[1];
    const dx = x - px;
    const dy = y - py;
    s += Math.sqrt(dx * dx + dy * dy);
    ts[i] = t;
    ss[i] = s;
    px = x;
    py = y;
  }
  return { ts, ss };
}

/** The parameter at arc length `s` (within the table's range). */
function paramAt({ ts, ss }: { ts: Float64Array; ss: Float64Array }, s: number): number {
  let lo = 0;
  let hi = ss.length - 1;
  if (s <= 0) return 0;
  if (s >= ss[hi]) return 1;
  while (hi - lo > 1) {
    const mid = (lo + hi) >> 1;
    if (ss[mid] < s) lo = mid;
    else hi = mid;
  }
  const span = ss[hi] - ss[lo];
  return ts[lo] + (span > 0 ? ((s - ss[lo]) / span) * (ts[hi] - ts[lo]) : 0);
}

/**
 * A dash pattern as the browser reads `stroke-dasharray`: plain numbers (or px), separated by
 * spaces or commas, an odd list repeated once. [] for a solid line; null for one that cannot be
 * read here (units, percentages, a pattern that draws nothing), which is then drawn whole.
 */
export function dashPattern(value: unknown): number[] | null {
  if (value === undefined || value === null || value === '' || value === 'none') return [];
  const text = typeof value === 'number' ? String(value) : typeof value === 'string' ? value : null;
  if (text === null) return null;
  const parts = text.trim().split(/[\s,]+/);
  const list: number[] = [];
  for (const p of parts) {
    const m = /^(\d+\.?\d*|\.\d+)(px)?$/.exec(p);
    if (!m) return null;
    list.push(Number(m[1]));
  }
  const pattern = list.length % 2 === 1 ? [...list, ...list] : list;
  const period = pattern.reduce((a, b) => a + b, 0);
  if (!(period > 0)) return null;
  // A pattern whose dashes are all zero draws nothing: not ours to reproduce.
  if (pattern.every((v, i) => i % 2 === 1 || v === 0)) return null;
  return pattern;
}

/** The pattern as it continues from `phase` units into it: a dash list that starts there and repeats with the same period. */
export function turnDash(pattern: readonly number[], phase: number): number[] {
  const period = pattern.reduce((a, b) => a + b, 0);
  let at = ((phase % period) + period) % period;
  let i = 0;
  while (at >= pattern[i]) {
    at -= pattern[i];
    i = (i + 1) % pattern.length;
  }
  // `i` is the element the phase falls in, `at` units into it.
  const out: number[] = [];
  const inGap = i % 2 === 1;
  // A list must begin with a dash: a phase inside a gap begins with a dash of nothing.
  if (inGap) out.push(0);
  out.push(pattern[i] - at);
  for (let k = 1; k < pattern.length; k += 1) out.push(pattern[(i + k) % pattern.length]);
  out.push(at);
  // Dash and gap alternate: the last element is the first part of the element the list began in.
  if (out.length % 2 === 1) out.push(0);
  return out;
}

export interface EdgePiece {
  /** The piece's own path. */
  d: string;
  /** Its dash list (`stroke-dasharray`), for a dashed line. */
  dash?: string;
}

/** A long edge's pieces, the first at the source; null for an edge drawn whole (short, or a path that is not one cubic). */
export interface EdgePieces {
  /** The line's pieces, each reaching back `pieceOverlap` over the one before. */
  line: EdgePiece[];
  /** The same pieces meeting end to end: for what is drawn translucent or not at all. */
  bare: string[];
  /** The curve's two ends, each with the unit direction of travel there. */
  ends: readonly [End, End];
}

interface End {
  at: Point;
  along: Point;
}

/** The unit direction of travel at an end of the curve (its first control point that differs from the end). */
function direction(from: Point, ...towards: Point[]): Point {
  for (const q of towards) {
    const dx = q[0] - from[0];
    const dy = q[1] - from[1];
    const len = Math.hypot(dx, dy);
    if (len > 1e-9) return [dx / len, dy / len];
  }
  return [1, 0];
}

/**
 * The round cap of a stroke `2 r` wide at an end of a line drawn in pieces with flat ends: the half
 * disc beyond the end (`start`: behind the curve's start, else ahead of its end), as a path to fill.
 */
export function capPath(end: End, r: number, start: boolean): string {
  const [x, y] = end.at;
  const [tx, ty] = end.along;
  const [nx, ny] = [-ty * r, tx * r];
  return `M${fmt(x + nx)},${fmt(y + ny)} A${fmt(r)},${fmt(r)} 0 0 ${start ? 1 : 0} ${fmt(x - nx)},${fmt(y - ny)} Z`;
}

/** A long edge's pieces as curves, laid with the edge's source at (0, 0) (`makePieces`). */
interface PieceShapes {
  line: { cubic: Cubic; dash?: string }[];
  bare: Cubic[];
  ends: readonly [End, End];
}

const cache = new Map<string, PieceShapes | null>();
const cacheLimit = 1000;

/**
 * Cuts an edge's path into pieces of about `pieceLength` canvas units, or returns null when it is
 * shorter than one and a half of them, or is not a single cubic. `dash` is the line's
 * `stroke-dasharray`; a dashed line is cut at whole periods of its pattern. An edge follows its
 * cards on every frame of a drag, so a short one is told apart before anything is kept for it.
 * The cuts are kept by the curve's shape, whatever its place: an edge moved along with both its
 * cards (the whole selection moved by a key, or dragged) takes its pieces from there, moved.
 */
export function edgePieces(path: string, dash?: unknown): EdgePieces | null {
  const c = parseCubic(path);
  if (!c) return null;
  const hull = hullLength(c);
  if (hull < pieceLength * 1.5) return null;
  const [ox, oy] = c[0];
  // To a thousandth of a unit, as the pieces are written: moved by a step, the shape reads the same.
  const shape = c.map(([x, y]) => [Math.round((x - ox) * 1000) / 1000, Math.round((y - oy) * 1000) / 1000] as const) as unknown as Cubic;
  const key = `${shape.slice(1).join(' ')}|${String(dash ?? '')}`;
  let made = cache.get(key);
  if (made === undefined) {
    made = makePieces(shape, hull, dash);
    if (cache.size >= cacheLimit) cache.clear();
    cache.set(key, made);
  }
  return made && placePieces(made, ox, oy);
}

/** `cubicPathOf` of a curve moved by (dx, dy). */
const movedPath = ([a, b, c, d]: Cubic, dx: number, dy: number) =>
  `M${fmt(a[0] + dx)},${fmt(a[1] + dy)} C${fmt(b[0] + dx)},${fmt(b[1] + dy)} ${fmt(c[0] + dx)},${fmt(c[1] + dy)} ${fmt(d[0] + dx)},${fmt(d[1] + dy)}`;

/** The pieces of a shape (`makePieces`) with its source at (dx, dy). */
function placePieces(shape: PieceShapes, dx: number, dy: number): EdgePieces {
  const [start, end] = shape.ends;
  return {
    line: shape.line.map(({ cubic, dash }) => (dash === undefined ? { d: movedPath(cubic, dx, dy) } : { d: movedPath(cubic, dx, dy), dash })),
    bare: shape.bare.map((cubic) => movedPath(cubic, dx, dy)),
    ends: [
      { at: [start.at[0] + dx, start.at[1] + dy], along: start.along },
      { at: [end.at[0] + dx, end.at[1] + dy], along: end.along },
    ],
  };
}

function makePieces(c: Cubic, hull: number, dash: unknown): PieceShapes | null {
  const pattern = dashPattern(dash);
  if (pattern === null) return null;
  const [a, b, cc, d] = c;
  const table = lengthTable(c, hull);
  const total = table.ss[table.ss.length - 1];
  if (total < pieceLength * 1.5) return null;
  const period = pattern.length > 0 ? pattern.reduce((x, y) => x + y, 0) : 0;
  // Each piece a whole number of periods long: the pattern's phase at every cut is then the same.
  const step = period > 0 ? Math.max(1, Math.round(pieceLength / period)) * period : pieceLength;
  const count = Math.max(2, Math.round(total / step));
  const cuts: number[] = [];
  for (let k = 1; k < count; k += 1) cuts.push(k * step);
  const bounds = [0, ...cuts, total];
  const line: PieceShapes['line'] = [];
  const bare: Cubic[] = [];
  for (let k = 0; k + 1 < bounds.length; k += 1) {
    const t1 = paramAt(table, bounds[k + 1]);
    bare.push(subCubic(c, paramAt(table, bounds[k]), t1));
    const from = k === 0 ? 0 : bounds[k] - pieceOverlap;
    const piece: PieceShapes['line'][number] = { cubic: subCubic(c, paramAt(table, from), t1) };
    if (pattern.length > 0) piece.dash = turnDash(pattern, from).map(fmt).join(' ');
    line.push(piece);
  }
  const startAlong = direction(a, b, cc, d);
  const endBack = direction(d, cc, b, a);
  return {
    line,
    bare,
    ends: [
      { at: a, along: startAlong },
      { at: d, along: [-endBack[0], -endBack[1]] },
    ],
  };
}
