/**
 * The film assembler: joins finished clips into one WebM film (with optional
 * looped music under it) and hands it over as a download. Everything happens
 * on the user's machine. Where the browser offers media encoders the film is
 * made frame by frame (each clip's pictures at the film's rate, whatever the
 * machine's load); elsewhere the clips are played into a canvas that is
 * recorded, and a recording that lost a clip is never offered.
 */
import { fetchResult } from './exporter';
import { filmFrameSize, missingClip, filmPercent, messageOf, clipError, type FilmJob } from './filmPlan';
import { filmDefaults, filmTexts } from './taskCatalogue';

export interface FilmOptions {
  /** Address of the background music. */
  bgmUrl?: string;
  /** Widest film in pixels; a wider first clip is scaled down. */
  maxWidth?: number;
  /** Frames per second of the film. */
  fps?: number;
  onProgress?(pct: number, text: string): void;
  signal?: AbortSignal;
}

// VP8 before VP9: the film is encoded while it plays, and a VP9 encoder without
// hardware help falls behind and drops most frames (or delivers nothing).
const recorderTypes = ['video/webm;codecs=vp8,opus', 'video/webm;codecs=vp9,opus', 'video/webm'];
// Without music the stream has no sound: a type that names a sound codec makes
// the recorder wait for sound that never comes, and a short film comes out empty.
const silentRecorderTypes = ['video/webm;codecs=vp8', 'video/webm;codecs=vp9', 'video/webm'];

/** The first WebM type the platform's recorder takes for a stream with or without sound; "" when it takes none. */
export function recorderMimeType(withSound = true, isSupported: (type: string) => boolean = platformSupports): string {
  return (withSound ? recorderTypes : silentRecorderTypes).find((t) => isSupported(t)) ?? '';
}

function platformSupports(type: string): boolean {
  return typeof MediaRecorder !== 'undefined' && typeof MediaRecorder.isTypeSupported === 'function' && MediaRecorder.isTypeSupported(type);
}

/** Lets a video element go: its source and decoder are released. */
export function release(video: HTMLVideoElement): void {
  try {
    video.pause();
    video.removeAttribute('src');
    video.load();
  } catch {
    /* already gone */
  }
  video.remove();
}

/** A video element with its metadata loaded, never added to the page. */
export function loadClip(url: string, timeoutMs: number = filmDefaults.loadMs): Promise<HTMLVideoElement> {
  return new Promise((resolve, reject) => {
    const video = document.createElement('video');
    video.crossOrigin = 'anonymous';
    video.muted = true;
    video.playsInline = true;
    video.preload = 'auto';
    const settle = (error?: string) => {
      clearTimeout(timer);
      video.removeEventListener('loadedmetadata', onMeta);
      video.removeEventListener('error', onError);
      if (error === undefined) {
        resolve(video);
      } else {
        release(video);
        reject(new Error(error));
      }
    };
    const onMeta = () => settle();
    const onError = () => settle(filmTexts.unreadable);
    const timer = setTimeout(() => settle(filmTexts.loadTimeout), timeoutMs);
    video.addEventListener('loadedmetadata', onMeta);
    video.addEventListener('error', onError);
    video.src = url;
  });
}

/**
 * The clip's length in seconds. A recorded WebM reports an unbounded one
 * until it has been read to its end: a seek far past the end makes the
 * element find it. NaN when it cannot be found in time (the clip is then left
 * out of the progress total).
 */
export async function clipLength(video: HTMLVideoElement, timeoutMs: number = filmDefaults.measureMs): Promise<number> {
  const known = () => Number.isFinite(video.duration) && video.duration > 0;
  if (known()) return video.duration;
  if (Number.isNaN(video.duration)) return NaN;
  await new Promise<void>((resolve) => {
    const done = () => {
      clearTimeout(timer);
      video.removeEventListener('durationchange', check);
      video.removeEventListener('seeked', check);
      resolve();
    };
    const check = () => {
      if (known()) done();
    };
    const timer = setTimeout(done, timeoutMs);
    video.addEventListener('durationchange', check);
    video.addEventListener('seeked', check);
    video.currentTime = Number.MAX_SAFE_INTEGER;
  });
  const length = known() ? video.duration : NaN;
  video.currentTime = 0;
  return length;
}

/** What playing one clip needs of the video element. */
export interface PlayableClip {
  currentTime: number;
  readonly ended: boolean;
  readonly paused: boolean;
  play(): Promise<void>;
  pause(): void;
  addEventListener(type: 'error', listener: () => void): void;
  removeEventListener(type: 'error', listener: () => void): void;
}

export interface FrameClock {
  frame(callback: () => void): number;
  cancel(handle: number): void;
  now(): number;
}

const pageClock: FrameClock = {
  frame: (cb) => requestAnimationFrame(() => cb()),
  cancel: (h) => cancelAnimationFrame(h),
  now: () => performance.now(),
};

/**
 * Frames further apart than this mean the page was not drawn (hidden or
 * asleep): that time does not count as a stalled clip.
 */
const frameGapMs = 1_000;

/**
 * Plays one clip to its end, calling `onFrame` on every animation frame.
 * Rejects with the abort text when the signal is aborted, and with the
 * playback texts when the clip reports an error or its position has not moved
 * for `stallMs` while frames were being drawn.
 */
export function playClip(
  clip: PlayableClip,
  onFrame: () => void,
  { signal, stallMs = filmDefaults.stallMs, clock = pageClock }: { signal?: AbortSignal; stallMs?: number; clock?: FrameClock } = {},
): Promise<void> {
  return new Promise((resolve, reject) => {
    let handle = 0;
    let finished = false;
    let lastTime = -1;
    let lastFrame = clock.now();
    let still = 0;
    const end = (error?: Error) => {
      if (finished) return;
      finished = true;
      clock.cancel(handle);
      clip.removeEventListener('error', onError);
      signal?.removeEventListener('abort', onAbort);
      if (error) reject(error);
      else resolve();
    };
    const onError = () => end(new Error(filmTexts.playbackFailed));
    const onAbort = () => end(new Error(filmTexts.cancelled));
    const tick = () => {
      if (finished) return;
      if (signal?.aborted) return end(new Error(filmTexts.cancelled));
      onFrame();
      if (clip.ended) return end();
      const now = clock.now();
      const gap = now - lastFrame;
      lastFrame = now;
      if (clip.currentTime !== lastTime) {
        lastTime = clip.currentTime;
        still = 0;
      } else if (gap <= frameGapMs) {
        still += gap;
        if (still >= stallMs) return end(new Error(filmTexts.stalled));
      } else if (clip.paused) {
        // The page slept and the platform paused the clip meanwhile.
        clip.play().catch(() => undefined);
      }
      handle = clock.frame(tick);
    };
    if (signal?.aborted) return end(new Error(filmTexts.cancelled));
    clip.addEventListener('error', onError);
    signal?.addEventListener('abort', onAbort);
    // A fresh clip already stands at its start; a seek to where it is would only delay its first picture.
    if (clip.currentTime !== 0) clip.currentTime = 0;
    clip.play().then(
      () => {
        if (!finished) handle = clock.frame(tick);
      },
      (error: unknown) => end(error instanceof Error ? error : new Error(String(error))),
    );
  });
}

interface Music {
  context: AudioContext;
  source: AudioBufferSourceNode;
  track: MediaStreamTrack;
}

/** The music's bytes; null when they cannot be had (the film goes without). */
function fetchMusic(url: string): Promise<ArrayBuffer | null> {
  return fetchResult({ fetch: (u, init) => fetch(u, init) }, url)
    .then((body) => body.arrayBuffer())
    .catch(() => null);
}

/** Music decoded and looped into a stream track; null when it cannot be had (the film goes without). */
async function startMusic(body: ArrayBuffer | null): Promise<Music | null> {
  if (!body) return null;
  let context: AudioContext | null = null;
  try {
    context = new AudioContext();
    const decoded = await context.decodeAudioData(body);
    const source = context.createBufferSource();
    source.buffer = decoded;
    source.loop = true;
    const destination = context.createMediaStreamDestination();
    source.connect(destination);
    const track = destination.stream.getAudioTracks()[0];
    if (!track) throw new Error('no audio track');
    return { context, source, track };
  } catch {
    context?.close().catch(() => undefined);
    return null;
  }
}

/**
 * Loads the clips (addresses in film order) with up to `atOnce` loads running
 * at the same time, and answers them in film order. A failure is reported for
 * the first clip in film order that fails, prefixed with its number, as if
 * they had been loaded one after another; every clip loaded by then, or
 * loaded later, is released.
 */
export function loadInOrder<T>(
  urls: readonly string[],
  load: (url: string) => Promise<T>,
  releaseClip: (clip: T) => void,
  { atOnce = filmDefaults.loadsAtOnce, signal }: { atOnce?: number; signal?: AbortSignal } = {},
): Promise<T[]> {
  type Outcome = { ok: true; clip: T } | { ok: false; error: unknown };
  const outcomes: Array<Outcome | undefined> = [];
  const loaded: T[] = [];
  let given = false;
  let failed = false;
  let next = 0;
  let running = 0;
  // Clips after a failed one are of no use any more: no load of them is started.
  let end = urls.length;
  return new Promise<T[]>((resolve, reject) => {
    const fail = (error: Error) => {
      failed = true;
      signal?.removeEventListener('abort', onAbort);
      for (const clip of loaded) releaseClip(clip);
      loaded.length = 0;
      reject(error);
    };
    const onAbort = () => {
      if (!failed && !given) fail(new Error(filmTexts.cancelled));
    };
    // Settles in film order: the first clip without an answer holds the rest.
    const settle = () => {
      if (failed || given) return;
      const clips: T[] = [];
      for (let k = 0; k < urls.length; k++) {
        const outcome = outcomes[k];
        if (!outcome) return;
        if (!outcome.ok) return fail(clipError(k + 1, outcome.error, filmTexts.loadFailed));
        clips.push(outcome.clip);
      }
      given = true;
      signal?.removeEventListener('abort', onAbort);
      resolve(clips);
    };
    const start = () => {
      while (!failed && running < atOnce && next < end) {
        const k = next++;
        running += 1;
        load(urls[k]!).then(
          (clip) => {
            running -= 1;
            if (failed) return releaseClip(clip);
            loaded.push(clip);
            outcomes[k] = { ok: true, clip };
            start();
            settle();
          },
          (error: unknown) => {
            running -= 1;
            outcomes[k] = { ok: false, error };
            // The clips before it still decide which failure is reported.
            end = Math.min(end, k);
            start();
            settle();
          },
        );
      }
    };
    if (signal?.aborted) return fail(new Error(filmTexts.cancelled));
    signal?.addEventListener('abort', onAbort);
    start();
  });
}

/** Whether the browser offers what a film made frame by frame needs. */
export function offersEncoders(): boolean {
  return typeof VideoEncoder === 'function' && typeof VideoFrame === 'function' && typeof VideoDecoder === 'function';
}

/** Passes progress on to `report`, leaving out a report that repeats the last one. */
export function progressReporter(report?: (pct: number, text: string) => void): (pct: number, text: string) => void {
  let shown = '';
  return (pct, text) => {
    const key = `${pct}\u0000${text}`;
    if (key === shown) return;
    shown = key;
    report?.(pct, text);
  };
}

/** Joins the clips (addresses in film order) into one WebM film. */
export async function composeFilm(urls: readonly string[], options: FilmOptions = {}): Promise<Blob> {
  if (urls.length === 0) throw new Error(filmTexts.noClips);
  const encoders = offersEncoders();
  if (!encoders && typeof MediaRecorder === 'undefined') throw new Error(filmTexts.noRecorder);
  const { signal, maxWidth = filmDefaults.maxWidth, fps = filmDefaults.fps } = options;
  const progress = progressReporter(options.onProgress);

  const clips: HTMLVideoElement[] = [];
  // The encoder's code loads while the clips do.
  const encoding = encoders ? import('./filmEncode') : null;
  encoding?.catch(() => undefined);
  try {
    progress(0, filmTexts.loading);
    // The music's bytes come while the clips load.
    const music = options.bgmUrl ? fetchMusic(options.bgmUrl) : null;
    const loaded = await loadInOrder(
      urls,
      async (url) => {
        const video = await loadClip(url);
        return { video, length: await clipLength(video) };
      },
      (clip) => release(clip.video),
      { signal },
    );
    for (const clip of loaded) clips.push(clip.video);

    const first = clips[0]!;
    const frame = filmFrameSize(first.videoWidth, first.videoHeight, maxWidth);
    const canvas = document.createElement('canvas');
    canvas.width = frame.width;
    canvas.height = frame.height;
    // Opaque: every clip covers the whole frame, and an opaque canvas is copied into without blending.
    const ctx = canvas.getContext('2d', { alpha: false });
    if (!ctx) throw new Error(filmTexts.noContext);
    const job: FilmJob = { urls, clips, lengths: loaded.map((clip) => clip.length), canvas, ctx, frame, fps, music, signal, progress };

    if (encoding) {
      const { encodeFilm } = await encoding;
      const film = await encodeFilm(job);
      if (film) return film;
      // No encoder for this frame: the film is recorded instead.
      if (typeof MediaRecorder === 'undefined') throw new Error(filmTexts.noRecorder);
    }
    return await recordFilm(job);
  } finally {
    for (const clip of clips) release(clip);
  }
}

/** A moment of the recording's clock, in seconds. */
const nowSeconds = () => performance.now() / 1000;

/**
 * Plays the clips one after another into the canvas and records it. A
 * recording that lacks a clip (none of its pictures drawn, or none recorded)
 * fails with that clip's number.
 */
async function recordFilm(job: FilmJob): Promise<Blob> {
  const { clips, ctx, frame, fps, signal, progress } = job;
  let music: Music | null = null;
  let recorder: MediaRecorder | null = null;
  try {
    const capture = job.canvas.captureStream(fps);
    let stream: MediaStream = capture;
    if (job.music) {
      progress(2, filmTexts.loadingMusic);
      music = await startMusic(await job.music);
      if (music) stream = new MediaStream([...capture.getVideoTracks(), music.track]);
    }

    const mimeType = recorderMimeType(music !== null);
    const rec = new MediaRecorder(stream, mimeType ? { mimeType } : undefined);
    recorder = rec;
    const pieces: Blob[] = [];
    rec.addEventListener('dataavailable', (e) => {
      if (e.data && e.data.size > 0) pieces.push(e.data);
    });
    const stopped = new Promise<void>((resolve) => rec.addEventListener('stop', () => resolve(), { once: true }));
    // Clips whose length could not be found are left out of the total.
    const known = job.lengths.map((l) => (Number.isFinite(l) ? l : 0));
    const total = known.reduce((a, b) => a + b, 0) || 1;
    let elapsed = 0;
    // When each clip's pictures were drawn, from the first picture of the film.
    const spans: Array<{ from: number; to: number } | null> = clips.map(() => null);
    let origin = NaN;

    rec.start(1_000);
    if (music) {
      await music.context.resume().catch(() => undefined);
      music.source.start();
    }

    for (let i = 0; i < clips.length; i++) {
      if (signal?.aborted) throw new Error(filmTexts.cancelled);
      const clip = clips[i]!;
      const draw = () => {
        ctx.drawImage(clip, 0, 0, frame.width, frame.height);
        if (clip.readyState >= HTMLMediaElement.HAVE_CURRENT_DATA) {
          const now = nowSeconds();
          if (Number.isNaN(origin)) origin = now;
          const span = spans[i];
          if (span) span.to = now - origin;
          else spans[i] = { from: now - origin, to: now - origin };
        }
        const current = known[i]! > 0 ? Math.min(clip.currentTime, known[i]!) : 0;
        progress(filmPercent(elapsed, current, total), filmTexts.composing(i + 1, clips.length));
      };
      try {
        await playClip(clip, draw, { signal });
      } catch (error) {
        if (messageOf(error) === filmTexts.cancelled) throw error;
        throw clipError(i + 1, error, filmTexts.playbackFailed);
      }
      elapsed += known[i]!;
      clip.pause();
    }

    progress(100, filmTexts.packing);
    // A recorder whose picture ended has stopped by itself.
    if (rec.state !== 'inactive') rec.stop();
    await stopped;
    // A recorder that delivered nothing made no film; never offer an empty file as one.
    if (pieces.length === 0) throw new Error(filmTexts.empty);
    const film = new Blob(pieces, { type: 'video/webm' });
    const { recordedFrameTimes } = await import('./filmEncode');
    const times = await recordedFrameTimes(film);
    // A recording that cannot be read back is judged by the pictures drawn alone.
    const lacking = missingClip(spans, times ?? spans.flatMap((s) => (s ? [s.from] : [])), recordSlack);
    if (lacking > 0) throw new Error(filmTexts.clipPrefix(lacking) + filmTexts.notRecorded);
    return film;
  } catch (error) {
    if (recorder && recorder.state !== 'inactive') recorder.stop();
    throw error;
  } finally {
    if (music) {
      try {
        music.source.stop();
      } catch {
        /* never started */
      }
      music.context.close().catch(() => undefined);
    }
  }
}

/** How much earlier (seconds) than its clip's first drawing a recorded picture may be stamped and still show that clip. */
const recordSlack = 0.02;

/** Offers a blob as a download; its object address is revoked 10 s later. */
export function downloadBlob(blob: Blob, filename: string): void {
  const href = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = href;
  a.download = filename;
  a.style.display = 'none';
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(href), 10_000);
}
