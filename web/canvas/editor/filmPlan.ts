/**
 * The film's plan, shared by its two ways of making it (encoding the clips'
 * pictures, or recording them as they play): the frame's size, where each
 * clip's frames lie and which of its pictures they show, the music looped
 * under it, the progress told, and how a clip's failure is named.
 */
import { filmTexts } from './taskCatalogue';

/** The film's frame: the first clip's size (1280 × 720 when it reports none), never wider than `maxWidth`. */
export function filmFrameSize(width: number, height: number, maxWidth: number): { width: number; height: number } {
  const w = width > 0 && height > 0 ? width : 1280;
  const h = width > 0 && height > 0 ? height : 720;
  const scale = Math.min(1, maxWidth / w);
  return { width: Math.round(w * scale), height: Math.round(h * scale) };
}

/** Frames a clip takes in the film: its length at the film's rate, rounded; never none, so no clip is left out. */
export function clipFrameCount(seconds: number, fps: number): number {
  if (!Number.isFinite(seconds) || seconds <= 0) return 1;
  return Math.max(1, Math.round(seconds * fps));
}

/** Where each clip's frames lie in the film: the number of its first frame and how many it has. */
export function planFilm(lengths: readonly number[], fps: number): Array<{ first: number; frames: number }> {
  let first = 0;
  return lengths.map((seconds) => {
    const frames = clipFrameCount(seconds, fps);
    const at = { first, frames };
    first += frames;
    return at;
  });
}

/**
 * The clip's own times (seconds) whose pictures make its film frames: the
 * middle of each film frame, counted from the clip's first picture, so that a
 * clip of the film's rate gives each of its pictures once.
 */
export function sampleTimes(start: number, frames: number, fps: number): number[] {
  return Array.from({ length: frames }, (_, j) => start + (j + 0.5) / fps);
}

/** How far (seconds) past a picture's end the time it stands for may lie: small gaps between pictures are no harm. */
const pictureSlack = 0.1;

/**
 * Whether the picture that starts at `from` and lasts `length` seconds is
 * the clip's picture at `time`. A clip whose pictures end well before a time
 * within its length was cut off.
 */
export function pictureCovers(from: number, length: number, time: number): boolean {
  return Number.isFinite(from) && time < from + Math.max(0, Number.isFinite(length) ? length : 0) + pictureSlack;
}

/** One channel of the music looped (or cut) to `length` samples. */
export function loopSamples(source: Float32Array, length: number): Float32Array<ArrayBuffer> {
  const out = new Float32Array(length);
  if (source.length === 0) return out;
  for (let at = 0; at < length; at += source.length) {
    out.set(source.subarray(0, Math.min(source.length, length - at)), at);
  }
  return out;
}

/**
 * The first clip (from 1) that a recording lacks, 0 when it holds them all.
 * `spans` are the times (seconds from the first picture drawn) during which
 * each clip's pictures were drawn, null for a clip of which none was; `frames`
 * are the recording's picture times (seconds from its first). A recorded
 * picture shows the clip drawn last before it (the canvas keeps a clip's last
 * picture until the next clip draws), give or take `slack` for the two clocks;
 * a clip that no recorded picture shows lacks.
 */
export function missingClip(spans: ReadonlyArray<{ from: number; to: number } | null>, frames: readonly number[], slack: number): number {
  const shown = spans.map(() => false);
  for (const t of frames) {
    let owner = -1;
    for (let k = 0; k < spans.length; k++) if (spans[k] && spans[k]!.from <= t + slack) owner = k;
    if (owner >= 0) shown[owner] = true;
  }
  const lacking = shown.indexOf(false);
  return lacking < 0 ? 0 : lacking + 1;
}

/** Progress of the film in percent: never 100 before the recorder has stopped. */
export function filmPercent(elapsed: number, current: number, total: number): number {
  return Math.min(99, Math.round(((elapsed + current) / total) * 100));
}

export const messageOf = (error: unknown) => (error instanceof Error ? error.message : typeof error === 'string' ? error : '');

/** Prefixes a clip's failure with its number from 1. */
export const clipError = (k: number, error: unknown, fallback: string) =>
  new Error(filmTexts.clipPrefix(k) + (messageOf(error) || fallback));

/** What making the film needs once its clips have loaded. */
export interface FilmJob {
  urls: readonly string[];
  clips: readonly HTMLVideoElement[];
  /** Each clip's length in seconds, NaN when it could not be found. */
  lengths: readonly number[];
  canvas: HTMLCanvasElement;
  ctx: CanvasRenderingContext2D;
  frame: { width: number; height: number };
  fps: number;
  /** The music's bytes when music was asked for. */
  music: Promise<ArrayBuffer | null> | null;
  signal?: AbortSignal;
  progress(pct: number, text: string): void;
}
