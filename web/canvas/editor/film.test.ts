import { afterEach, describe, expect, it, vi } from 'vitest';
import { composeFilm, loadClip, loadInOrder, playClip, recorderMimeType, type FrameClock, type PlayableClip } from './film';
import { clipFrameCount, filmFrameSize, filmPercent, loopSamples, missingClip, pictureCovers, planFilm, sampleTimes } from './filmPlan';
import { readClipBytes } from './filmEncode';

describe('filmFrameSize', () => {
  it.each([
    [1920, 1080, { width: 1280, height: 720 }],
    [640, 360, { width: 640, height: 360 }],
    [1280, 720, { width: 1280, height: 720 }],
    [2000, 1001, { width: 1280, height: 641 }],
    [0, 0, { width: 1280, height: 720 }],
    [0, 480, { width: 1280, height: 720 }],
  ])('%i × %i → %j', (w, h, want) => {
    expect(filmFrameSize(w, h, 1280)).toEqual(want);
  });
});

describe('filmPercent', () => {
  it.each([
    [0, 0, 3, 0],
    [1, 0.5, 3, 50],
    [2, 1, 3, 99],
    [3, 0, 3, 99],
  ])('elapsed %d + %d of %d → %d', (elapsed, current, total, want) => {
    expect(filmPercent(elapsed, current, total)).toBe(want);
  });
});

describe('clipFrameCount', () => {
  it.each([
    ['a second at 30', 1, 30, 30],
    ['a recorded clip a hair short', 0.967, 30, 29],
    ['a hair long', 1.02, 30, 31],
    ['half a frame rounds up', 1 / 60, 30, 1],
    ['a clip shorter than half a frame still shows', 0.001, 30, 1],
    ['five seconds at 24', 5, 24, 120],
    ['unknown length', NaN, 30, 1],
    ['unbounded length', Infinity, 30, 1],
    ['no length', 0, 30, 1],
  ])('%s: %d s at %d fps → %d frames', (_name, seconds, fps, want) => {
    expect(clipFrameCount(seconds, fps)).toBe(want);
  });
});

describe('planFilm', () => {
  it.each([
    ['three seconds', [1, 1, 1], 30, [{ first: 0, frames: 30 }, { first: 30, frames: 30 }, { first: 60, frames: 30 }]],
    ['lengths that do not fall on a frame', [0.5, 1.01, 2.49], 30, [{ first: 0, frames: 15 }, { first: 15, frames: 30 }, { first: 45, frames: 75 }]],
    ['a clip of unknown length keeps its place', [1, NaN, 1], 30, [{ first: 0, frames: 30 }, { first: 30, frames: 1 }, { first: 31, frames: 30 }]],
  ])('%s', (_name, lengths, fps, want) => {
    expect(planFilm(lengths, fps)).toEqual(want);
  });
});

describe('sampleTimes', () => {
  it.each([
    ['the middle of each frame', 0, 3, 30, [1 / 60, 3 / 60, 5 / 60]],
    ['from a clip that starts late', 0.5, 2, 10, [0.55, 0.65]],
  ])('%s', (_name, start, frames, fps, want) => {
    const got = sampleTimes(start, frames, fps);
    expect(got).toHaveLength(want.length);
    got.forEach((t, j) => expect(t).toBeCloseTo(want[j]!, 9));
  });

  it('a clip of the film\'s rate gives each of its pictures once', () => {
    // Picture p of a 30 fps clip is shown from p/30 on: each sample time falls on a picture of its own.
    const pictures = sampleTimes(0, 30, 30).map((t) => Math.floor(t * 30));
    expect(pictures).toEqual(Array.from({ length: 30 }, (_, p) => p));
  });
});

describe('pictureCovers', () => {
  it.each([
    ['the picture shown at that time', 0.5, 1 / 30, 0.51, true],
    ['the picture at its very start', 0.5, 1 / 30, 0.5, true],
    ['a small gap after the picture is no harm', 0.5, 1 / 30, 0.6, true],
    ['the last picture, long before the time: cut off', 5, 1 / 30, 7.5, false],
    ['a picture of unknown length just before', 0.5, NaN, 0.55, true],
    ['a picture of unknown time', NaN, 1 / 30, 0.5, false],
  ])('%s', (_name, from, length, time, want) => {
    expect(pictureCovers(from, length, time)).toBe(want);
  });
});

describe('loopSamples', () => {
  const f = (...xs: number[]) => Float32Array.from(xs);
  it.each([
    ['looped', f(1, 2, 3), 7, [1, 2, 3, 1, 2, 3, 1]],
    ['cut', f(1, 2, 3, 4), 2, [1, 2]],
    ['exactly once', f(1, 2), 2, [1, 2]],
    ['exactly twice', f(1, 2), 4, [1, 2, 1, 2]],
    ['silence from nothing', f(), 3, [0, 0, 0]],
    ['no length', f(1), 0, []],
  ])('%s', (_name, source, length, want) => {
    expect([...loopSamples(source, length)]).toEqual(want);
  });
});

describe('missingClip', () => {
  const span = (from: number, to: number) => ({ from, to });
  const every = (from: number, to: number, step = 1 / 30) => Array.from({ length: Math.round((to - from) / step) + 1 }, (_, j) => from + j * step);
  it.each([
    ['every clip recorded', [span(0, 0.97), span(1, 1.97), span(2, 2.97)], every(0, 2.97), 0],
    ['the last clip lost (the recording stopped early)', [span(0, 0.97), span(1, 1.97), span(2, 2.97)], every(0, 1.9), 3],
    ['the middle clip lost', [span(0, 0.97), span(1, 1.97), span(2, 2.97)], [...every(0, 0.9), ...every(2.1, 2.9)], 2],
    ['pictures between two clips still show the one before', [span(0, 0.97), span(1.5, 2.5)], [...every(0, 0.97), 1.2, 1.45], 2],
    ['a picture stamped a hair before its clip\'s first drawing shows that clip', [span(0, 0.97), span(1, 1.97)], [0.5, 0.99], 0],
    ['a clip of which nothing was drawn', [span(0, 0.97), null, span(1, 1.97)], every(0, 1.97), 2],
    ['a few recorded pictures, one in each clip', [span(0, 0.97), span(1, 1.97), span(2, 2.97)], [0, 1.5, 2.9], 0],
    ['pictures after the last drawing show the last clip', [span(0, 0.97), span(1, 1.97)], [0.5, 2.5], 0],
    ['nothing recorded', [span(0, 1)], [], 1],
  ])('%s', (_name, spans, frames, want) => {
    expect(missingClip(spans, frames, 0.02)).toBe(want);
  });
});

describe('readClipBytes', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  /** A server answer whose body comes in the given pieces, then (with `stall`) nothing more. */
  function answer(pieces: number[], { status = 200, stall = false, length }: { status?: number; stall?: boolean; length?: number } = {}) {
    vi.stubGlobal(
      'fetch',
      (_url: string, init: RequestInit) =>
        new Promise<Response>((resolve, reject) => {
          init.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
          let k = 0;
          const body = new ReadableStream<Uint8Array>({
            pull(controller) {
              if (k < pieces.length) controller.enqueue(new Uint8Array(pieces[k++]!).fill(k));
              else if (!stall) controller.close();
              else return new Promise<void>(() => undefined);
            },
          });
          const headers = length === undefined ? undefined : { 'content-length': String(length) };
          resolve(new Response(body, { status, headers }));
        }),
    );
  }

  it.each([
    ['the whole clip', () => answer([3, 2]), {}, { bytes: [1, 1, 1, 2, 2] }],
    ['a clip larger than allowed is left to its video element', () => answer([3, 3]), { maxBytes: 4 }, { bytes: null }],
    ['a clip that says it is larger than allowed is not read', () => answer([3], { length: 10 }), { maxBytes: 4 }, { bytes: null }],
    ['a clip that is not there', () => answer([], { status: 404 }), {}, { error: '视频无法读取（可能不允许跨域访问）' }],
  ])('%s', async (_name, serve, options, want) => {
    serve();
    const got = await readClipBytes('https://x.test/a.mp4', options).then(
      (bytes) => ({ bytes: bytes && [...bytes] }),
      (e: Error) => ({ error: e.message }),
    );
    expect(got).toEqual(want);
  });

  it('a download that stops halfway fails after 30 s without data, and not before', async () => {
    vi.useFakeTimers();
    answer([4], { stall: true });
    const out = watch(readClipBytes('https://x.test/a.mp4', { stallMs: 30_000 }).then(() => undefined));
    await vi.advanceTimersByTimeAsync(29_999);
    expect(out.value).toEqual({ state: 'pending' });
    await vi.advanceTimersByTimeAsync(1);
    expect(out.value).toEqual({ state: 'failed', message: '视频播放停滞超过 30 秒' });
  });

  it('an abort ends it with the cancel text', async () => {
    answer([4], { stall: true });
    const abort = new AbortController();
    const out = readClipBytes('https://x.test/a.mp4', { signal: abort.signal }).catch((e: Error) => e.message);
    await settle();
    abort.abort();
    expect(await out).toBe('已取消合成');
  });
});

/** A clip whose position the test moves, and a clock whose frames the test runs. */
function harness(opts: { playFails?: Error } = {}) {
  const listeners = new Set<() => void>();
  const clip: PlayableClip & { ended: boolean; paused: boolean; plays: number } = {
    currentTime: 0,
    ended: false,
    paused: true,
    plays: 0,
    play() {
      this.plays += 1;
      if (opts.playFails) return Promise.reject(opts.playFails);
      this.paused = false;
      return Promise.resolve();
    },
    pause() {
      this.paused = true;
    },
    addEventListener: (_t, l) => void listeners.add(l),
    removeEventListener: (_t, l) => void listeners.delete(l),
  };
  let now = 0;
  let queued: Array<() => void> = [];
  const clock: FrameClock = {
    frame: (cb) => {
      queued.push(cb);
      return queued.length;
    },
    cancel: () => {
      queued = [];
    },
    now: () => now,
  };
  /** Runs one frame after `ms`, with the clip's position moved by `advance` seconds first. */
  const step = (ms: number, advance: number) => {
    now += ms;
    clip.currentTime += advance;
    const run = queued;
    queued = [];
    for (const cb of run) cb();
  };
  return { clip, clock, step, fail: () => listeners.forEach((l) => l()), pending: () => queued.length };
}

type Outcome = { state: 'pending' } | { state: 'done' } | { state: 'failed'; message: string };
function watch(p: Promise<void>) {
  const out: { value: Outcome } = { value: { state: 'pending' } };
  p.then(
    () => (out.value = { state: 'done' }),
    (e: Error) => (out.value = { state: 'failed', message: e.message }),
  );
  return out;
}
const settle = () => new Promise((r) => setTimeout(r, 0));

describe('playClip', () => {
  it('draws every frame until the clip ends', async () => {
    const h = harness();
    let frames = 0;
    const out = watch(playClip(h.clip, () => frames++, { clock: h.clock }));
    await settle();
    for (let i = 0; i < 10; i++) h.step(16, 0.016);
    h.clip.ended = true;
    h.step(16, 0);
    await settle();
    expect(out.value).toEqual({ state: 'done' });
    expect(frames).toBe(11);
    expect(h.pending()).toBe(0);
  });

  it.each([
    ['a fresh clip is not sought to where it stands', 0, []],
    ['a clip played before is rewound', 0.5, [0]],
  ])('%s', async (_name, at, seeks) => {
    const h = harness();
    const sought: number[] = [];
    let position = at;
    Object.defineProperty(h.clip, 'currentTime', {
      get: () => position,
      set: (t: number) => {
        sought.push(t);
        position = t;
      },
    });
    watch(playClip(h.clip, () => {}, { clock: h.clock }));
    await settle();
    expect(sought).toEqual(seeks);
    expect(h.clip.plays).toBe(1);
  });

  it('fails when the position has not moved for 30 s of drawn frames, and not before', async () => {
    const h = harness();
    const out = watch(playClip(h.clip, () => {}, { clock: h.clock }));
    await settle();
    h.step(16, 0.016);
    // 29.9 s of frames without movement: still playing.
    for (let t = 0; t < 29_900; t += 100) h.step(100, 0);
    await settle();
    expect(out.value).toEqual({ state: 'pending' });
    // One frame of movement starts the count again.
    h.step(100, 0.1);
    for (let t = 0; t < 29_900; t += 100) h.step(100, 0);
    await settle();
    expect(out.value).toEqual({ state: 'pending' });
    for (let t = 0; t < 200; t += 100) h.step(100, 0);
    await settle();
    expect(out.value).toEqual({ state: 'failed', message: '视频播放停滞超过 30 秒' });
    expect(h.pending()).toBe(0);
  });

  it('time while no frames were drawn (a hidden page) does not count as a stall, and a paused clip is started again', async () => {
    const h = harness();
    const out = watch(playClip(h.clip, () => {}, { clock: h.clock }));
    await settle();
    h.clip.paused = true;
    for (let i = 0; i < 20; i++) h.step(5_000, 0);
    await settle();
    expect(out.value).toEqual({ state: 'pending' });
    expect(h.clip.plays).toBeGreaterThan(1);
  });

  it('fails with the playback text when the clip reports an error', async () => {
    const h = harness();
    const out = watch(playClip(h.clip, () => {}, { clock: h.clock }));
    await settle();
    h.step(16, 0.016);
    h.fail();
    await settle();
    expect(out.value).toEqual({ state: 'failed', message: '视频播放出错' });
  });

  it('a refused start of playback is passed on', async () => {
    const h = harness({ playFails: new Error('play() was refused') });
    const out = watch(playClip(h.clip, () => {}, { clock: h.clock }));
    await settle();
    expect(out.value).toEqual({ state: 'failed', message: 'play() was refused' });
  });

  it.each([
    ['before it starts', true],
    ['while it plays', false],
  ])('an abort %s ends it with the cancel text', async (_name, early) => {
    const h = harness();
    const abort = new AbortController();
    if (early) abort.abort();
    const out = watch(playClip(h.clip, () => {}, { clock: h.clock, signal: abort.signal }));
    await settle();
    if (!early) {
      h.step(16, 0.016);
      abort.abort();
    }
    await settle();
    expect(out.value).toEqual({ state: 'failed', message: '已取消合成' });
  });
});

describe('recorderMimeType', () => {
  const only = (...types: string[]) => (t: string) => types.includes(t);
  it.each([
    ['with sound, VP8 first', true, only('video/webm;codecs=vp9,opus', 'video/webm;codecs=vp8,opus', 'video/webm;codecs=vp8'), 'video/webm;codecs=vp8,opus'],
    ['with sound, falling back', true, only('video/webm;codecs=vp9,opus', 'video/webm'), 'video/webm;codecs=vp9,opus'],
    ['without sound, never a sound codec', false, only('video/webm;codecs=vp8,opus', 'video/webm;codecs=vp8', 'video/webm'), 'video/webm;codecs=vp8'],
    ['without sound, falling back', false, only('video/webm;codecs=vp9,opus', 'video/webm'), 'video/webm'],
    ['nothing supported', true, only(), ''],
  ])('%s', (_name, sound, supported, expected) => {
    expect(recorderMimeType(sound, supported)).toBe(expected);
  });
});

describe('composeFilm', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('needs clips', async () => {
    await expect(composeFilm([])).rejects.toThrow('没有可合成的视频片段');
  });

  it('needs media encoders or a media recorder', async () => {
    vi.stubGlobal('VideoEncoder', undefined);
    vi.stubGlobal('MediaRecorder', undefined);
    await expect(composeFilm(['a.mp4'])).rejects.toThrow('当前环境不支持 MediaRecorder，无法合成');
  });
});

describe('loadInOrder', () => {
  /** A loader whose loads the test answers one by one. */
  function loads() {
    const open = new Map<string, { resolve(v: string): void; reject(e: unknown): void }>();
    const started: string[] = [];
    const released: string[] = [];
    const load = (url: string) =>
      new Promise<string>((resolve, reject) => {
        started.push(url);
        open.set(url, { resolve, reject });
      });
    const ok = async (url: string) => {
      open.get(url)!.resolve(`clip:${url}`);
      await settle();
    };
    const fail = async (url: string, error: unknown) => {
      open.get(url)!.reject(error);
      await settle();
    };
    return { load, release: (c: string) => void released.push(c), started, released, ok, fail };
  }

  it('keeps up to its number of loads running and answers the clips in film order', async () => {
    const l = loads();
    const out = loadInOrder(['a', 'b', 'c', 'd', 'e', 'f'], l.load, l.release, { atOnce: 4 });
    let answer: string[] | null = null;
    void out.then((clips) => (answer = clips));
    expect(l.started).toEqual(['a', 'b', 'c', 'd']);
    // A later clip that is ready first frees a place; the film still waits for the first.
    await l.ok('c');
    expect(l.started).toEqual(['a', 'b', 'c', 'd', 'e']);
    for (const url of ['e', 'd', 'b', 'f']) await l.ok(url);
    expect(answer).toBeNull();
    await l.ok('a');
    expect(answer).toEqual(['clip:a', 'clip:b', 'clip:c', 'clip:d', 'clip:e', 'clip:f']);
    expect(l.released).toEqual([]);
  });

  it.each([
    {
      name: 'a later clip that fails first is named once the clips before it have loaded',
      steps: [['fail', 'b', new Error('视频无法读取（可能不允许跨域访问）')], ['ok', 'a']] as const,
      message: '第 2 段视频无法读取（可能不允许跨域访问）',
      started: ['a', 'b', 'c'],
      released: ['a', 'c'],
    },
    {
      name: 'an earlier clip that fails later is the one named',
      steps: [['fail', 'c', new Error('视频加载超时')], ['ok', 'b'], ['fail', 'a', new Error('视频加载超时')]] as const,
      message: '第 1 段视频加载超时',
      started: ['a', 'b', 'c'],
      released: ['b'],
    },
    {
      name: 'a failure without a message is named with the load text',
      steps: [['ok', 'a'], ['fail', 'b', {}]] as const,
      message: '第 2 段视频加载失败',
      started: ['a', 'b', 'c', 'd'],
      released: ['a', 'c', 'd'],
    },
  ])('$name; every clip loaded is let go', async ({ steps, message, started, released }) => {
    const l = loads();
    const out = loadInOrder(['a', 'b', 'c', 'd', 'e'], l.load, l.release, { atOnce: 3 });
    const result = out.then(
      () => 'loaded',
      (e: Error) => e.message,
    );
    for (const [what, url, error] of steps) {
      if (what === 'ok') await l.ok(url);
      else await l.fail(url, error);
    }
    expect(await result).toBe(message);
    // No load starts past a failed clip; the loads still running end later, and are let go too.
    expect(l.started).toEqual(started);
    for (const url of started) if (!steps.some((step) => step[1] === url)) await l.ok(url);
    expect([...l.released].sort()).toEqual(released.map((url) => `clip:${url}`));
  });

  it('an abort while loading ends it with the cancel text and lets every clip go', async () => {
    const l = loads();
    const abort = new AbortController();
    const out = loadInOrder(['a', 'b', 'c'], l.load, l.release, { atOnce: 2, signal: abort.signal });
    const result = out.then(
      () => 'loaded',
      (e: Error) => e.message,
    );
    await l.ok('b');
    abort.abort();
    expect(await result).toBe('已取消合成');
    expect(l.released).toEqual(['clip:b']);
    // Clips that arrive afterwards are let go at once, and nothing more is loaded.
    await l.ok('a');
    await l.ok('c');
    expect(l.released).toEqual(['clip:b', 'clip:a', 'clip:c']);
    expect(l.started).toEqual(['a', 'b', 'c']);
  });
});

describe('loadClip', () => {
  afterEach(() => vi.useRealTimers());

  it('gives up after its time limit', async () => {
    vi.useFakeTimers();
    const p = loadClip('https://x.test/never.mp4', 30_000);
    const out = watch(p.then(() => undefined));
    await vi.advanceTimersByTimeAsync(29_999);
    expect(out.value).toEqual({ state: 'pending' });
    await vi.advanceTimersByTimeAsync(1);
    expect(out.value).toEqual({ state: 'failed', message: '视频加载超时' });
  });
});
