/**
 * A clip larger than the film is shrunk to the film's size while its
 * picture is still in the decoder's own form (planes of brightness and
 * colour), before it reaches the canvas. Drawn whole onto the canvas, a
 * 1920 × 1080 picture is first turned into colours at its full size, and that
 * costs the film nine times what a 640 × 360 picture does; shrunk first, it
 * costs about what one of the film's own size does. Each film pixel is the
 * mean of the clip pixels it covers.
 */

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

/** Shrinks `plane` to `width` × `height` into `out` from `at`, rows `width` apart: each sample the mean of the samples it covers. */
export function shrinkPlane(plane: Plane, width: number, height: number, out: Uint8Array, at = 0): void {
  const { data, offset, stride, step = 1 } = plane;
  const xs = cells(plane.width, width);
  const ys = cells(plane.height, height);
  const sums = new Uint32Array(width);
  for (let y = 0; y < height; y++) {
    sums.fill(0);
    const top = ys[y]!;
    const bottom = Math.max(ys[y + 1]!, top + 1);
    for (let sy = top; sy < bottom && sy < plane.height; sy++) {
      const row = offset + sy * stride;
      for (let x = 0; x < width; x++) {
        const end = row + xs[x + 1]! * step;
        let sum = 0;
        for (let i = row + xs[x]! * step; i < end; i += step) sum += data[i]!;
        sums[x] += sum;
      }
    }
    const rows = Math.min(bottom, plane.height) - top;
    const line = at + y * width;
    for (let x = 0; x < width; x++) out[line + x] = Math.round(sums[x]! / ((xs[x + 1]! - xs[x]!) * rows));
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

/** The smallest even number at least `n`: the two colour planes of an I420 picture have half its size. */
const even = (n: number) => n + (n & 1);

/** What shrinking needs of a decoded picture (a VideoSample or a VideoFrame). */
export interface DecodedPicture {
  readonly format: string | null;
  readonly codedWidth: number;
  readonly codedHeight: number;
  /** The part of the decoded picture that is shown; its sizes are what is copied out. */
  readonly visibleRect: { width: number; height: number } | null;
  allocationSize(options?: VideoFrameCopyToOptions): number;
  copyTo(destination: AllowSharedBufferSource, options?: VideoFrameCopyToOptions): Promise<PlaneLayout[]>;
}

/**
 * The picture shrunk to `width` × `height` (each made even) as I420 bytes,
 * good until the next call; null when it is not larger than that, or not in a
 * form shrunk here (I420 or NV12 from the decoder): it is then drawn as it is.
 */
export async function shrinkPicture(picture: DecodedPicture, width: number, height: number): Promise<{ bytes: Uint8Array; width: number; height: number } | null> {
  const rect = picture.visibleRect;
  const sw = rect?.width ?? picture.codedWidth;
  const sh = rect?.height ?? picture.codedHeight;
  const w = even(width);
  const h = even(height);
  if (sw * sh <= w * h || sw < w || sh < h) return null;
  const format = picture.format;
  if (format !== 'I420' && format !== 'I420A' && format !== 'NV12') return null;
  const source = scratch('source', picture.allocationSize());
  const layout = await picture.copyTo(source);
  const out = scratch('out', (w * h * 3) / 2);
  const [luma, first, second] = layout;
  if (!luma || !first) return null;
  const cw = (sw + 1) >> 1;
  const ch = (sh + 1) >> 1;
  shrinkPlane({ data: source, offset: luma.offset, stride: luma.stride, width: sw, height: sh }, w, h, out, 0);
  if (format === 'NV12') {
    shrinkPlane({ data: source, offset: first.offset, stride: first.stride, width: cw, height: ch, step: 2 }, w / 2, h / 2, out, w * h);
    shrinkPlane({ data: source, offset: first.offset + 1, stride: first.stride, width: cw, height: ch, step: 2 }, w / 2, h / 2, out, (w * h * 5) / 4);
  } else {
    if (!second) return null;
    shrinkPlane({ data: source, offset: first.offset, stride: first.stride, width: cw, height: ch }, w / 2, h / 2, out, w * h);
    shrinkPlane({ data: source, offset: second.offset, stride: second.stride, width: cw, height: ch }, w / 2, h / 2, out, (w * h * 5) / 4);
  }
  return { bytes: out, width: w, height: h };
}
