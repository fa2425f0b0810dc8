/**
 * The film's pictures in the form its encoder takes: I420 planes (brightness
 * at the film's size, the two colour planes at half of it) in BT.709 colours
 * of limited range, the colours of nearly every clip.
 *
 * A clip picture in those colours and no smaller than the film is shrunk (or
 * copied) plane by plane from the decoder's own form, each film pixel the mean
 * of the clip pixels it covers. Drawn onto a canvas instead, every picture
 * would be turned into RGB and back again by the encoder, which costs more
 * than decoding it, and a 1920 × 1080 picture nine times what one of
 * 640 × 360 does. Any other picture is drawn on the film's canvas and its
 * pixels are turned into the film's colours here.
 */

/** The colours of every film picture. */
export const filmColours: VideoColorSpaceInit = { primaries: 'bt709', transfer: 'bt709', matrix: 'bt709', fullRange: false };

/** One plane of a picture: `width` × `height` samples, rows `stride` apart from `offset`, each `step` apart in a row. */
export interface Plane {
  data: Uint8Array;
  offset: number;
  stride: number;
  width: number;
  height: number;
  /** 1 for a plane of its own, 2 for one of two planes woven together (NV12's colours). */
  step?: number;
}

/** Where each of `to` cells starts over `from` samples (and where the last ends); every cell at least one sample wide. */
function cells(from: number, to: number): Uint32Array {
  const edges = new Uint32Array(to + 1);
  for (let i = 0; i <= to; i++) edges[i] = Math.min(from, Math.floor((i * from) / to));
  for (let i = 1; i <= to; i++) if (edges[i]! <= edges[i - 1]!) edges[i] = Math.min(from, edges[i - 1]! + 1);
  return edges;
}

/** Column sums of the rows a film row covers, kept from one call to the next. */
let columns = new Uint32Array(0);

/** The rounded mean of `count` samples by their sum, for sums of up to this many samples. */
const tabledCounts = 64;
const meanTables: Uint8Array[] = [];
function meansOf(count: number): Uint8Array {
  let table = meanTables[count];
  if (!table) {
    table = new Uint8Array(255 * count + 1);
    for (let sum = 0; sum < table.length; sum++) table[sum] = Math.round(sum / count);
    meanTables[count] = table;
  }
  return table;
}

/**
 * The common shrinks, by two or by three each way: each film sample the mean
 * of a square of k × k samples, read where they lie.
 */
function shrinkBySquares(plane: Plane, k: 2 | 3, width: number, height: number, out: Uint8Array, at: number): void {
  const { data, offset, stride, step = 1 } = plane;
  const mean = meansOf(k * k);
  const s2 = 2 * step;
  for (let y = 0; y < height; y++) {
    const r0 = offset + k * y * stride;
    const r1 = r0 + stride;
    const line = at + y * width;
    if (k === 2) {
      for (let x = 0, j = 0; x < width; x++, j += s2) {
        out[line + x] = mean[data[r0 + j]! + data[r0 + j + step]! + data[r1 + j]! + data[r1 + j + step]!]!;
      }
    } else {
      const r2 = r1 + stride;
      const s3 = 3 * step;
      for (let x = 0, j = 0; x < width; x++, j += s3) {
        out[line + x] = mean[
          data[r0 + j]! + data[r0 + j + step]! + data[r0 + j + s2]! +
          data[r1 + j]! + data[r1 + j + step]! + data[r1 + j + s2]! +
          data[r2 + j]! + data[r2 + j + step]! + data[r2 + j + s2]!
        ]!;
      }
    }
  }
}

/**
 * A shrink to two thirds each way (1920 × 1080 to 1280 × 720): each square
 * of 3 × 3 samples gives 2 × 2, the first row and column of cells one sample
 * wide and the second two, as the general shrink divides them.
 */
function shrinkThreeToTwo(plane: Plane, width: number, height: number, out: Uint8Array, at: number): void {
  const { data, offset, stride, step = 1 } = plane;
  const two = meansOf(2);
  const four = meansOf(4);
  const s2 = 2 * step;
  const s3 = 3 * step;
  for (let y = 0; y < height; y += 2) {
    const r0 = offset + ((3 * y) >> 1) * stride;
    const r1 = r0 + stride;
    const r2 = r1 + stride;
    const line = at + y * width;
    // Both sizes are even: two thirds of a whole number of samples.
    for (let x = 0, j = 0; x < width; x += 2, j += s3) {
      out[line + x] = data[r0 + j]!;
      out[line + x + 1] = two[data[r0 + j + step]! + data[r0 + j + s2]!]!;
      out[line + width + x] = two[data[r1 + j]! + data[r2 + j]!]!;
      out[line + width + x + 1] = four[data[r1 + j + step]! + data[r1 + j + s2]! + data[r2 + j + step]! + data[r2 + j + s2]!]!;
    }
  }
}

/** Shrinks `plane` to `width` × `height` into `out` from `at`, rows `width` apart: each sample the mean of the samples it covers. */
export function shrinkPlane(plane: Plane, width: number, height: number, out: Uint8Array, at = 0): void {
  const { data, offset, stride, step = 1, width: pw } = plane;
  if (step === 1 && width === pw && height === plane.height) {
    for (let y = 0; y < height; y++) out.set(data.subarray(offset + y * stride, offset + y * stride + width), at + y * width);
    return;
  }
  for (const k of [2, 3] as const) {
    if (pw === k * width && plane.height === k * height) return shrinkBySquares(plane, k, width, height, out, at);
  }
  if (2 * pw === 3 * width && 2 * plane.height === 3 * height) return shrinkThreeToTwo(plane, width, height, out, at);
  const xs = cells(pw, width);
  const ys = cells(plane.height, height);
  if (columns.length < pw) columns = new Uint32Array(pw);
  const sums = columns;
  // Cells at most two samples wide (a shrink by less than two) are summed without a loop.
  let widest = 0;
  for (let x = 0; x < width; x++) widest = Math.max(widest, xs[x + 1]! - xs[x]!);
  for (let y = 0; y < height; y++) {
    // First down (each column's sum over the rows covered), then across: plain loops over the samples,
    // the rows of the common shrinks (by two or three) read together.
    const top = ys[y]!;
    const bottom = Math.min(Math.max(ys[y + 1]!, top + 1), plane.height);
    const rows = bottom - top;
    const r0 = offset + top * stride;
    const r1 = r0 + stride;
    const r2 = r1 + stride;
    if (rows === 3) {
      for (let i = 0, j = 0; i < pw; i++, j += step) sums[i] = data[r0 + j]! + data[r1 + j]! + data[r2 + j]!;
    } else if (rows === 2) {
      for (let i = 0, j = 0; i < pw; i++, j += step) sums[i] = data[r0 + j]! + data[r1 + j]!;
    } else {
      for (let i = 0, j = 0; i < pw; i++, j += step) sums[i] = data[r0 + j]!;
      for (let row = r1; row < r0 + rows * stride; row += stride) {
        for (let i = 0, j = 0; i < pw; i++, j += step) sums[i] += data[row + j]!;
      }
    }
    const line = at + y * width;
    if (widest <= 2 && rows <= tabledCounts / 2) {
      const one = meansOf(rows);
      const two = meansOf(2 * rows);
      for (let x = 0; x < width; x++) {
        const from = xs[x]!;
        out[line + x] = xs[x + 1]! - from === 1 ? one[sums[from]!]! : two[sums[from]! + sums[from + 1]!]!;
      }
      continue;
    }
    for (let x = 0; x < width; x++) {
      const from = xs[x]!;
      const to = xs[x + 1]!;
      let sum = 0;
      for (let i = from; i < to; i++) sum += sums[i]!;
      out[line + x] = Math.round(sum / ((to - from) * rows));
    }
  }
}

/**
 * Buffers kept from one picture to the next (a clip's pictures share their
 * sizes): a film of 1080p pictures would otherwise ask for megabytes anew for
 * each of them. A buffer handed out is only good until the next call.
 */
const kept = new Map<string, Uint8Array>();
function scratch(name: string, size: number): Uint8Array {
  let buffer = kept.get(name);
  if (!buffer || buffer.byteLength < size) {
    buffer = new Uint8Array(size);
    kept.set(name, buffer);
  }
  return buffer.subarray(0, size);
}

/** Width (or height) of the colour planes of an I420 picture: half the picture's, rounded up. */
const half = (n: number) => (n + 1) >> 1;

/** Bytes of an I420 picture of `width` × `height`. */
export const i420Size = (width: number, height: number) => width * height + 2 * half(width) * half(height);

/** What the film needs of a decoded picture (a VideoSample or a VideoFrame). */
export interface DecodedPicture {
  readonly format: string | null;
  readonly codedWidth: number;
  readonly codedHeight: number;
  /** The part of the decoded picture that is shown; its sizes are what is copied out. */
  readonly visibleRect: { width: number; height: number } | null;
  readonly colorSpace: VideoColorSpaceInit;
  allocationSize(options?: VideoFrameCopyToOptions): number;
  copyTo(destination: AllowSharedBufferSource, options?: VideoFrameCopyToOptions): Promise<PlaneLayout[]>;
}

/** Whether a picture's numbers mean what the film's do. */
function inFilmColours(colours: VideoColorSpaceInit): boolean {
  return (
    colours.matrix === filmColours.matrix &&
    colours.primaries === filmColours.primaries &&
    colours.transfer === filmColours.transfer &&
    colours.fullRange === filmColours.fullRange
  );
}

/**
 * The picture at `width` × `height` as I420 bytes in the film's colours, good
 * until the next call; null when it is in other colours, smaller than the film
 * either way, or in a form not read here (I420 or NV12 from the decoder): it
 * is then drawn.
 */
export async function picturePlanes(picture: DecodedPicture, width: number, height: number): Promise<Uint8Array | null> {
  const rect = picture.visibleRect;
  const sw = rect?.width ?? picture.codedWidth;
  const sh = rect?.height ?? picture.codedHeight;
  if (sw < width || sh < height || !inFilmColours(picture.colorSpace)) return null;
  const format = picture.format;
  if (format !== 'I420' && format !== 'I420A' && format !== 'NV12') return null;
  const source = scratch('source', picture.allocationSize());
  const layout = await picture.copyTo(source);
  const [luma, first, second] = layout;
  if (!luma || !first || (format !== 'NV12' && !second)) return null;
  const out = scratch('out', i420Size(width, height));
  const cw = half(sw);
  const ch = half(sh);
  const tw = half(width);
  const th = half(height);
  const u = width * height;
  const v = u + tw * th;
  shrinkPlane({ data: source, offset: luma.offset, stride: luma.stride, width: sw, height: sh }, width, height, out, 0);
  if (format === 'NV12') {
    shrinkPlane({ data: source, offset: first.offset, stride: first.stride, width: cw, height: ch, step: 2 }, tw, th, out, u);
    shrinkPlane({ data: source, offset: first.offset + 1, stride: first.stride, width: cw, height: ch, step: 2 }, tw, th, out, v);
  } else {
    shrinkPlane({ data: source, offset: first.offset, stride: first.stride, width: cw, height: ch }, tw, th, out, u);
    shrinkPlane({ data: source, offset: second!.offset, stride: second!.stride, width: cw, height: ch }, tw, th, out, v);
  }
  return out;
}

// BT.709 of limited range, as whole numbers with 16 bits of fraction.
const fix = (x: number) => Math.round(x * 65536);
const yR = fix((0.2126 * 219) / 255);
const yG = fix((0.7152 * 219) / 255);
const yB = fix((0.0722 * 219) / 255);
const cb = (224 / 255) / 1.8556;
const cr = (224 / 255) / 1.5748;
const uR = fix(-0.2126 * cb);
const uG = fix(-0.7152 * cb);
const uB = fix(0.9278 * cb);
const vR = fix(0.7874 * cr);
const vG = fix(-0.7152 * cr);
const vB = fix(-0.0722 * cr);

/**
 * RGBA pixels of `width` × `height` (a canvas's, in sRGB) as I420 bytes in
 * the film's colours, good until the next call: each colour sample from the
 * mean of the two by two pixels it covers.
 */
export function rgbaToI420(rgba: Uint8ClampedArray | Uint8Array, width: number, height: number): Uint8Array {
  const out = scratch('rgb', i420Size(width, height));
  const tw = half(width);
  const th = half(height);
  const u = width * height;
  const v = u + tw * th;
  for (let y = 0; y < height; y++) {
    const row = y * width;
    for (let x = 0; x < width; x++) {
      const i = (row + x) * 4;
      out[row + x] = (yR * rgba[i]! + yG * rgba[i + 1]! + yB * rgba[i + 2]! + 16.5 * 65536) >> 16;
    }
  }
  for (let y = 0; y < th; y++) {
    const y1 = Math.min(height - 1, 2 * y + 1);
    for (let x = 0; x < tw; x++) {
      const x1 = Math.min(width - 1, 2 * x + 1);
      const a = (2 * y * width + 2 * x) * 4;
      const b = (2 * y * width + x1) * 4;
      const c = (y1 * width + 2 * x) * 4;
      const d = (y1 * width + x1) * 4;
      // Sums of four: the coefficients take the mean.
      const r = rgba[a]! + rgba[b]! + rgba[c]! + rgba[d]!;
      const g = rgba[a + 1]! + rgba[b + 1]! + rgba[c + 1]! + rgba[d + 1]!;
      const bl = rgba[a + 2]! + rgba[b + 2]! + rgba[c + 2]! + rgba[d + 2]!;
      out[u + y * tw + x] = (uR * r + uG * g + uB * bl + 4 * 128.5 * 65536) >> 18;
      out[v + y * tw + x] = (vR * r + vG * g + vB * bl + 4 * 128.5 * 65536) >> 18;
    }
  }
  return out;
}
