/**
 * The frame-by-frame film over a stand-in media library: which pictures each
 * clip gives, the timestamps the frames are encoded with, the music under the
 * film, failures with the clip's number and cancelling.
 */
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FilmJob } from './filmPlan';

/** A clip as the stand-in reader finds it in its bytes (the first byte names it). */
interface FakeClip {
  start: number;
  length: number;
  decodable?: boolean;
  /** The decoder gives no picture after this many. */
  stallAfter?: number;
  /** The clip's pictures end at this time (its file was cut off): later times get the last one. */
  cutAt?: number;
}

const world = vi.hoisted(() => ({
  clips: [] as FakeClip[],
  /** Timestamps and durations the video frames were encoded with. */
  frames: [] as Array<[number, number]>,
  /** Per clip, the times its pictures were asked for. */
  asked: [] as number[][],
  /** What was drawn for each frame: "clip:time" of the picture, or "seek:time". */
  drawn: [] as string[],
  sound: [] as Array<{ length: number; first: number[] }>,
  outputs: [] as Array<{ state: string }>,
  /** Called after each encoded frame. */
  onFrame: (() => undefined) as (n: number) => void,
}));

vi.mock('mediabunny', () => {
  class BufferSource {
    constructor(readonly bytes: Uint8Array) {}
  }
  class Input {
    disposed = false;
    constructor(readonly options: { source: BufferSource }) {}
    async getPrimaryVideoTrack() {
      const id = this.options.source.bytes[0]!;
      const clip = world.clips[id]!;
      return {
        id,
        getFirstTimestamp: async () => clip.start,
        computeDuration: async () => clip.start + clip.length,
        canDecode: async () => clip.decodable !== false,
      };
    }
    dispose() {
      this.disposed = true;
    }
  }
  class VideoSampleSink {
    constructor(readonly track: { id: number }) {}
    async *samplesAtTimestamps(times: number[]) {
      world.asked[this.track.id] = times;
      const stallAfter = world.clips[this.track.id]!.stallAfter ?? Infinity;
      for (const [k, t] of times.entries()) {
        if (k >= stallAfter) await new Promise<never>(() => undefined);
        // The picture shown at t: one frame of 1/30 s that began a moment before (or the last one of a clip cut off).
        const at = Math.min(t, world.clips[this.track.id]!.cutAt ?? Infinity);
        yield { timestamp: at - 0.01, duration: 1 / 30, drawWithFit: () => world.drawn.push(`${this.track.id}:${at.toFixed(4)}`), close: () => undefined };
      }
    }
  }
  // Each picture the encoder is handed, with its place in the film.
  class VideoSample {
    readonly timestamp: number;
    readonly duration: number;
    constructor(_picture: unknown, init: { timestamp: number; duration: number }) {
      this.timestamp = init.timestamp;
      this.duration = init.duration;
    }
    close() {}
  }
  class VideoSampleSource {
    async add(sample: VideoSample) {
      world.frames.push([sample.timestamp, sample.duration]);
      world.onFrame(world.frames.length);
    }
    close() {}
  }
  class AudioBufferSource {
    async add(buffer: { length: number; getChannelData(c: number): Float32Array }) {
      world.sound.push({ length: buffer.length, first: [...buffer.getChannelData(0).subarray(0, 5)] });
    }
    close() {}
  }
  class Output {
    state = 'pending';
    constructor() {
      world.outputs.push(this);
    }
    addVideoTrack() {}
    addAudioTrack() {}
    async start() {
      this.state = 'started';
    }
    async finalize() {
      this.state = 'finalized';
    }
    async cancel() {
      this.state = 'canceled';
    }
  }
  class BufferTarget {
    buffer = new ArrayBuffer(4);
  }
  return {
    AudioBufferSource,
    BlobSource: class {},
    BufferSource,
    BufferTarget,
    EncodedPacketSink: class {},
    Input,
    MATROSKA: {},
    MP4: {},
    Output,
    QTFF: {},
    QUALITY_HIGH: {},
    QUALITY_MEDIUM: {},
    VideoSample,
    VideoSampleSink,
    VideoSampleSource,
    WEBM: {},
    WebMOutputFormat: class {},
    canEncodeAudio: async () => true,
    getFirstEncodableVideoCodec: async () => 'vp8',
  };
});

const { encodeFilm } = await import('./filmEncode');

/**
 * A video element that finds each picture it is moved to at once or, as on a busy machine, shows no
 * picture for `lagMs` after each move (its `seeked` comes first).
 */
function element(duration: number, lagMs = 0) {
  const target = new EventTarget();
  let time = 0;
  // The position whose picture is shown; null: none.
  let shown: number | null = lagMs > 0 ? null : 0;
  return Object.defineProperties(target, {
    duration: { value: duration },
    shown: { get: () => shown },
    currentTime: {
      get: () => time,
      set: (t: number) => {
        time = t;
        if (lagMs > 0) shown = null;
        else shown = t;
        setTimeout(() => target.dispatchEvent(new Event('seeked')), 0);
        if (lagMs > 0 && lagMs < Infinity) setTimeout(() => (shown = t), lagMs);
      },
    },
  });
}

/** A film job over clips whose addresses name their index; `lengths` are what the video elements report. */
function job(lengths: number[], extra: Partial<FilmJob> = {}, lagMs = 0): { job: FilmJob; progress: Array<[number, string]> } {
  const progress: Array<[number, string]> = [];
  const clips = lengths.map((l) => element(l, lagMs) as unknown as HTMLVideoElement);
  const ctx = {
    drawImage: (picture: { timestamp: number }) => world.drawn.push(`seek:${((picture.timestamp + 10_000) / 1e6).toFixed(4)}`),
    // What was drawn is read back for the encoder: a blank picture of the asked size.
    getImageData: (_x: number, _y: number, w: number, h: number) => ({ data: new Uint8ClampedArray(w * h * 4) }),
  } as unknown as CanvasRenderingContext2D;
  return {
    progress,
    job: {
      urls: lengths.map((_, i) => `https://x.test/${i}`),
      clips,
      lengths,
      canvas: {} as HTMLCanvasElement,
      ctx,
      frame: { width: 640, height: 360 },
      fps: 30,
      music: null,
      progress: (pct, text) => progress.push([pct, text]),
      ...extra,
    },
  };
}

beforeEach(() => {
  // The picture a video element shows: one frame of 1/30 s that began a moment before its position.
  vi.stubGlobal(
    'VideoFrame',
    class {
      readonly timestamp: number;
      readonly duration = 1e6 / 30;
      constructor(clip: { shown: number | null }) {
        if (clip.shown === null) throw new DOMException('The video has no picture yet.', 'InvalidStateError');
        this.timestamp = clip.shown * 1e6 - 10_000;
      }
      close() {}
    },
  );
  Object.assign(world, { clips: [], frames: [], asked: [], drawn: [], sound: [], outputs: [], onFrame: () => undefined });
  // Clip i's bytes start with i; "missing" addresses answer 404.
  vi.stubGlobal('fetch', async (url: string) => {
    const id = Number(url.split('/').pop());
    if (!world.clips[id]) return new Response('', { status: 404 });
    return new Response(new Uint8Array([id, 0, 0]));
  });
});
afterEach(() => vi.unstubAllGlobals());

const near = (xs: number[], want: number[]) => {
  expect(xs).toHaveLength(want.length);
  xs.forEach((x, k) => expect(x).toBeCloseTo(want[k]!, 9));
};

describe('encodeFilm', () => {
  it.each([
    {
      name: 'three one-second clips',
      clips: [{ start: 0, length: 1 }, { start: 0, length: 1 }, { start: 0, length: 1 }],
      frames: [30, 30, 30],
    },
    {
      name: 'lengths off the frame grid and a clip that starts late',
      clips: [{ start: 0, length: 0.5 }, { start: 0.2, length: 1.02 }, { start: 0, length: 0.967 }],
      frames: [15, 31, 29],
    },
  ])('$name: each clip its frames, at the film\'s rate, stamped one after another', async ({ clips, frames }) => {
    world.clips = clips;
    const { job: j } = job(clips.map((c) => c.length));
    const film = await encodeFilm(j);
    expect(film?.type).toBe('video/webm');
    const total = frames.reduce((a, b) => a + b, 0);
    // Every frame once, one film frame after another.
    near(world.frames.map(([t]) => t), Array.from({ length: total }, (_, n) => n / 30));
    near(world.frames.map(([, d]) => d), Array.from({ length: total }, () => 1 / 30));
    // Each clip's pictures are taken in the middle of each film frame, from its own first picture.
    clips.forEach((clip, k) => near(world.asked[k]!, Array.from({ length: frames[k]! }, (_, f) => clip.start + (f + 0.5) / 30)));
    expect(world.drawn).toHaveLength(total);
    expect(world.outputs[0]!.state).toBe('finalized');
  });

  it('a clip this browser cannot decode is read through its video element, picture by picture', async () => {
    world.clips = [{ start: 0, length: 0.1 }, { start: 0, length: 0.1, decodable: false }];
    const { job: j } = job([0.1, 0.1]);
    await encodeFilm(j);
    expect(world.drawn).toEqual(['0:0.0167', '0:0.0500', '0:0.0833', 'seek:0.0167', 'seek:0.0500', 'seek:0.0833']);
    expect(world.frames).toHaveLength(6);
  });

  it('a video element whose picture comes a moment after each move still gives each picture in turn', async () => {
    world.clips = [{ start: 0, length: 0.3, decodable: false }];
    const { job: j } = job([0.3], {}, 40);
    const film = await encodeFilm(j);
    expect(film?.type).toBe('video/webm');
    expect(world.drawn).toEqual(Array.from({ length: 9 }, (_, f) => `seek:${((f + 0.5) / 30).toFixed(4)}`));
  });

  it('a clip whose pictures end before its length was cut off: it fails with its number, and nothing is finished', async () => {
    world.clips = [{ start: 0, length: 1 }, { start: 0, length: 10, cutAt: 5 }];
    const { job: j } = job([1, 10]);
    await expect(encodeFilm(j)).rejects.toThrow('第 2 段视频文件不完整');
    expect(world.outputs[0]!.state).toBe('canceled');
    // Its pictures up to the cut were taken, none after it.
    expect(world.frames.length).toBeGreaterThan(30 + 140);
    expect(world.frames.length).toBeLessThan(30 + 155);
  });

  it('reports each clip in turn, and packing last', async () => {
    world.clips = [{ start: 0, length: 1 }, { start: 0, length: 1 }];
    const { job: j, progress } = job([1, 1]);
    await encodeFilm(j);
    const texts = progress.map(([, t]) => t).filter((t, k, all) => all[k - 1] !== t);
    expect(texts).toEqual(['合成中 1/2 段', '合成中 2/2 段', '封装成片…']);
    expect(progress.at(-1)).toEqual([100, '封装成片…']);
    expect(progress.slice(0, -1).every(([pct], k, all) => pct <= 99 && (k === 0 || pct >= all[k - 1]![0]))).toBe(true);
  });

  it('a clip that cannot be had fails the film with its number, and nothing is finished', async () => {
    world.clips = [{ start: 0, length: 1 }];
    const { job: j } = job([1, 1]);
    await expect(encodeFilm(j)).rejects.toThrow('第 2 段视频无法读取（可能不允许跨域访问）');
    expect(world.outputs[0]!.state).toBe('canceled');
    expect(world.frames).toHaveLength(30);
  });

  it('a cancel between two frames ends it with the cancel text, and nothing is finished', async () => {
    world.clips = [{ start: 0, length: 1 }, { start: 0, length: 1 }];
    const abort = new AbortController();
    world.onFrame = (n) => {
      if (n === 40) abort.abort();
    };
    const { job: j } = job([1, 1], { signal: abort.signal });
    await expect(encodeFilm(j)).rejects.toThrow(/^已取消合成$/);
    expect(world.frames).toHaveLength(40);
    expect(world.outputs[0]!.state).toBe('canceled');
  });

  it.each([
    {
      name: "a decoder that gives no more pictures fails the film after 30 s with the clip's number",
      clips: [{ start: 0, length: 1 }, { start: 0, length: 1, stallAfter: 10 }],
      lagMs: 0,
      frames: 40,
      // Still running just before the limit, failed just after it.
      before: 29_999,
      after: 1,
      message: '第 2 段视频播放停滞超过 30 秒',
    },
    {
      name: 'a video element that never shows a picture fails the film as cut off, after 3 s',
      clips: [{ start: 0, length: 1 }, { start: 0, length: 1, decodable: false }],
      lagMs: Infinity,
      frames: 30,
      // The picture is asked for every 15 ms: the last ask may come a little after the 3 s.
      before: 2_900,
      after: 200,
      message: '第 2 段视频文件不完整',
    },
  ])('$name', async ({ clips, lagMs, frames, before, after, message }) => {
    world.clips = clips;
    const { job: j } = job([1, 1], {}, lagMs);
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance'] });
    try {
      const out = encodeFilm(j).then(
        () => 'made',
        (e: Error) => e.message,
      );
      while (world.frames.length < frames) await vi.advanceTimersByTimeAsync(0);
      await vi.advanceTimersByTimeAsync(before);
      expect(world.outputs[0]!.state).toBe('started');
      await vi.advanceTimersByTimeAsync(after);
      expect(await out).toBe(message);
      expect(world.frames).toHaveLength(frames);
      expect(world.outputs[0]!.state).toBe('canceled');
    } finally {
      vi.useRealTimers();
    }
  });

  describe('music', () => {
    /** A decoder that turns any bytes into `seconds` of a ramp 1, 2, 3, … at the given rate. */
    function decoder(seconds: number, fail = false) {
      class FakeBuffer {
        readonly channels: Float32Array[];
        readonly length: number;
        readonly numberOfChannels: number;
        readonly sampleRate: number;
        constructor({ length, numberOfChannels, sampleRate }: { length: number; numberOfChannels: number; sampleRate: number }) {
          this.length = length;
          this.numberOfChannels = numberOfChannels;
          this.sampleRate = sampleRate;
          this.channels = Array.from({ length: numberOfChannels }, () => new Float32Array(length));
        }
        getChannelData(c: number) {
          return this.channels[c]!;
        }
        copyToChannel(data: Float32Array, c: number) {
          this.channels[c]!.set(data);
        }
      }
      vi.stubGlobal('AudioBuffer', FakeBuffer);
      vi.stubGlobal(
        'OfflineAudioContext',
        class {
          constructor(
            readonly channels: number,
            readonly length: number,
            readonly rate: number,
          ) {}
          async decodeAudioData() {
            if (fail) throw new Error('not sound');
            const b = new FakeBuffer({ length: Math.round(seconds * this.rate), numberOfChannels: 2, sampleRate: this.rate });
            b.channels.forEach((ch) => ch.forEach((_, k) => (ch[k] = k + 1)));
            return b;
          }
        },
      );
    }

    it.each([
      ['shorter than the film: looped', 4 / 48_000, 2.5, [1, 2, 3, 4, 1]],
      ['longer than the film: cut', 10, 2.5, [1, 2, 3, 4, 5]],
    ])('%s', async (_name, musicSeconds, filmSeconds, first) => {
      decoder(musicSeconds);
      world.clips = [{ start: 0, length: 1 }, { start: 0, length: filmSeconds - 1 }];
      const { job: j } = job([1, filmSeconds - 1], { music: Promise.resolve(new ArrayBuffer(8)) });
      await encodeFilm(j);
      // Under the whole film: its frames' length at 48 kHz.
      expect(world.sound).toEqual([{ length: filmSeconds * 48_000, first }]);
    });

    it('music that is not sound is left out without a word', async () => {
      decoder(1, true);
      world.clips = [{ start: 0, length: 1 }];
      const { job: j } = job([1], { music: Promise.resolve(new ArrayBuffer(8)) });
      expect(await encodeFilm(j)).not.toBeNull();
      expect(world.sound).toEqual([]);
    });
  });
});
