import { describe, expect, it } from 'vitest';
import { filmColours, i420Size, picturePlanes, rgbaToI420, shrinkPlane, type DecodedPicture } from './filmPicture';

const plane = (width: number, height: number, at: (x: number, y: number) => number, stride = width) => {
  const data = new Uint8Array(stride * height);
  for (let y = 0; y < height; y++) for (let x = 0; x < width; x++) data[y * stride + x] = at(x, y);
  return { data, offset: 0, stride, width, height };
};

describe('shrinkPlane', () => {
  it.each([
    // Each film sample is the mean of the clip samples it covers.
    ['6 × 3 to 2 × 1, blocks of 3 × 3', plane(6, 3, (x) => (x < 3 ? 10 * x : 200)), 2, 1, [10, 200]],
    ['4 × 4 to 2 × 2, rows apart by more than their width', plane(4, 4, (x, y) => (x < 2 ? 0 : 100) + (y < 2 ? 0 : 50), 7), 2, 2, [0, 100, 50, 150]],
    ['5 × 1 to 2 × 1, cells of 2 and 3', plane(5, 1, (x) => x * 10), 2, 1, [5, 30]],
    ['3 × 3 kept at its size', plane(3, 3, (x, y) => x + 3 * y), 3, 3, [0, 1, 2, 3, 4, 5, 6, 7, 8]],
  ] as const)('%s', (_name, p, w, h, want) => {
    const out = new Uint8Array(w * h + 2).fill(99);
    shrinkPlane(p, w, h, out, 1);
    expect(Array.from(out.subarray(1, 1 + w * h))).toEqual(want);
    // Nothing outside its place is touched.
    expect([out[0], out[w * h + 1]]).toEqual([99, 99]);
  });

  it.each([
    // The shrinks read square by square, and those of other sizes, against the mean of each cell.
    ['by three (1920 to 640)', 12, 9, 4, 3],
    ['by two', 8, 6, 4, 3],
    ['to two thirds (1920 to 1280)', 12, 6, 8, 4],
    ['by one and a half one way only', 12, 8, 8, 8],
    ['by an odd ratio', 13, 11, 5, 4],
  ] as const)('%s: each sample the rounded mean of the cell it covers, in one plane or two woven ones', (_name, pw, ph, w, h) => {
    // Where each of `to` cells starts over `from` samples.
    const edges = (from: number, to: number) => Array.from({ length: to + 1 }, (_, i) => Math.floor((i * from) / to));
    const xs = edges(pw, w);
    const ys = edges(ph, h);
    for (const step of [1, 2]) {
      const stride = pw * step + 3;
      const data = Uint8Array.from({ length: stride * ph + 1 }, (_, i) => (i * 7919 + 13) % 256);
      const want: number[] = [];
      for (let y = 0; y < h; y++) {
        for (let x = 0; x < w; x++) {
          let sum = 0;
          let n = 0;
          for (let sy = ys[y]!; sy < ys[y + 1]!; sy++) for (let sx = xs[x]!; sx < xs[x + 1]!; sx++, n++) sum += data[1 + sy * stride + sx * step]!;
          want.push(Math.round(sum / n));
        }
      }
      const out = new Uint8Array(w * h);
      shrinkPlane({ data, offset: 1, stride, width: pw, height: ph, step }, w, h, out);
      expect(Array.from(out), `step ${step}`).toEqual(want);
    }
  });

  it('takes every other sample of two woven planes', () => {
    // U V U V … : the U plane (from offset 0) and the V plane (from offset 1).
    const data = Uint8Array.from([10, 200, 30, 200, 50, 220, 70, 220]);
    const out = new Uint8Array(2);
    shrinkPlane({ data, offset: 0, stride: 8, width: 4, height: 1, step: 2 }, 2, 1, out);
    expect(Array.from(out)).toEqual([20, 60]);
    shrinkPlane({ data, offset: 1, stride: 8, width: 4, height: 1, step: 2 }, 1, 1, out);
    expect(out[0]).toBe(210);
  });
});

/** A decoded I420 picture of one brightness and colour per quarter, as the decoder's copyTo lays it out. */
function picture(format: string, width: number, height: number, rotationFree = true, colorSpace: VideoColorSpaceInit = filmColours): DecodedPicture {
  const cw = width / 2;
  const ch = height / 2;
  const size = width * height + 2 * cw * ch;
  return {
    format,
    codedWidth: width,
    codedHeight: height,
    visibleRect: rotationFree ? { width, height } : null,
    colorSpace,
    allocationSize: () => size,
    copyTo: async (destination: AllowSharedBufferSource) => {
      const d = ArrayBuffer.isView(destination)
        ? new Uint8Array(destination.buffer, destination.byteOffset, destination.byteLength)
        : new Uint8Array(destination);
      for (let y = 0; y < height; y++) for (let x = 0; x < width; x++) d[y * width + x] = x < width / 2 ? 16 : 235;
      if (format === 'NV12') {
        for (let i = 0; i < cw * ch; i++) {
          d[width * height + 2 * i] = 90;
          d[width * height + 2 * i + 1] = 240;
        }
        return [{ offset: 0, stride: width }, { offset: width * height, stride: width }];
      }
      d.fill(90, width * height, width * height + cw * ch);
      d.fill(240, width * height + cw * ch);
      return [{ offset: 0, stride: width }, { offset: width * height, stride: cw }, { offset: width * height + cw * ch, stride: cw }];
    },
  };
}

describe('picturePlanes', () => {
  it.each(['I420', 'NV12'])('shrinks a 1920 × 1080 %s picture to I420 at the film\'s size', async (format) => {
    const b = await picturePlanes(picture(format, 1920, 1080), 640, 360);
    expect(b?.length).toBe((640 * 360 * 3) / 2);
    expect([b![0], b![319], b![320], b![639], b![640 * 359 + 639]]).toEqual([16, 16, 235, 235, 235]);
    expect([b![640 * 360], b![640 * 360 + 320 * 180 - 1], b![640 * 360 + 320 * 180], b![b!.length - 1]]).toEqual([90, 90, 240, 240]);
  });

  it('gives a film of odd size colour planes of half its size, rounded up', async () => {
    const b = await picturePlanes(picture('I420', 1920, 1080), 641, 361);
    expect(b?.length).toBe(i420Size(641, 361));
    expect(i420Size(641, 361)).toBe(641 * 361 + 2 * 321 * 181);
    expect([b![641 * 361], b![b!.length - 1]]).toEqual([90, 240]);
  });

  it('copies a picture of the film\'s own size as it is', async () => {
    const b = await picturePlanes(picture('I420', 640, 360), 640, 360);
    expect([b![0], b![639], b![640 * 360], b![b!.length - 1]]).toEqual([16, 235, 90, 240]);
  });

  it.each([
    ['a picture narrower than the film', picture('I420', 600, 1080), 640, 360],
    ['a picture of a form not read here', picture('RGBA', 1920, 1080), 640, 360],
    ['a picture in other colours', picture('I420', 1920, 1080, true, { ...filmColours, matrix: 'smpte170m' }), 640, 360],
  ])('leaves %s to be drawn', async (_name, p, w, h) => {
    expect(await picturePlanes(p, w, h)).toBeNull();
  });
});

describe('rgbaToI420', () => {
  it.each([
    // Black, white and the primaries in BT.709 of limited range.
    ['black', [0, 0, 0], [16, 128, 128]],
    ['white', [255, 255, 255], [235, 128, 128]],
    ['red', [255, 0, 0], [63, 102, 240]],
    ['green', [0, 255, 0], [173, 42, 26]],
    ['blue', [0, 0, 255], [32, 240, 118]],
  ] as const)('turns %s into the film\'s colours', (_name, rgb, want) => {
    const rgba = new Uint8Array(4 * 4 * 4);
    for (let i = 0; i < 16; i++) rgba.set([...rgb, 255], i * 4);
    const out = rgbaToI420(rgba, 4, 4);
    for (const [at, value] of [[0, want[0]], [15, want[0]], [16, want[1]], [19, want[1]], [20, want[2]], [23, want[2]]] as const) {
      expect(Math.abs(out[at]! - value), `byte ${at}`).toBeLessThanOrEqual(1);
    }
  });
});
