/**
 * The film assembler of the desktop program: the host joins the clips frame
 * by frame, faster than they play and the same on a busy machine. The page
 * asks for the folder, fetches every clip (and the music) itself and hands
 * the bytes to the host piece by piece as they arrive, and turns the host's
 * progress into the texts the browser path shows. The film is written into
 * the chosen folder as "film-" + ms + ".webm"; nothing else is left there.
 * Every failure is told in the user's language, naming the clip.
 */
import { progressReporter, type FilmOptions } from './film';
import { exportTexts, filmDefaults, filmFileName, filmHostLimits, filmTexts, taskCenterTexts } from './taskCatalogue';

/** What the host answers for a finished film. */
export interface HostFilm {
  path: string;
  bytes: number;
  frames: number;
}

/** One progress message of the host. */
export interface HostFilmProgress {
  stage: 'loading' | 'music' | 'composing' | 'packing';
  pct: number;
  clip: number;
  clips: number;
}

export interface HostAssembleArgs {
  film: string;
  clips: number;
  music: boolean;
  maxWidth: number;
  fps: number;
  target: string;
}

/** What the desktop assembly needs of the page and the bridge; tests hand in their own. */
export interface FilmHostIo {
  pickFolder(title: string): Promise<unknown>;
  /** Starts a download; its body is read as it arrives. */
  fetch(url: string, signal: AbortSignal): Promise<Response>;
  /** Hands the host one piece of a part, of which `offset` bytes were staged before it. */
  stage(film: string, part: string, offset: number, bytes: Uint8Array): Promise<void>;
  assemble(args: HostAssembleArgs, onProgress: (p: HostFilmProgress) => void): Promise<HostFilm>;
  cancel(film: string): Promise<void>;
  now(): number;
  newId(): string;
  /** Runs `callback` before the next picture of the page is drawn. */
  nextFrame(callback: () => void): void;
  limits: { maxClips: number; clipBytes: number; musicBytes: number; stallMs: number; pieceBytes: number };
}

export const filmHostTexts = {
  /** Music that cannot be fetched: named, never dropped without a word. */
  musicLoadFailed: (detail: string) => `背景音乐加载失败${detail ? `（${detail}）` : ''}`,
  clipLoadFailed: (k: number, detail: string) => `${filmTexts.clipPrefix(k)}${filmTexts.loadFailed}${detail ? `（${detail}）` : ''}`,
} as const;

const messageOf = (error: unknown) =>
  error instanceof Error ? error.message : typeof error === 'string' ? error : '';

/** Texts of the host that are the user's own (Chinese) pass as they are; any other becomes `fallback`. */
export function userText(error: unknown, fallback: string): string {
  const message = messageOf(error);
  return /[\u3400-\u9fff]/.test(message) ? message : fallback;
}

const megabytes = (bytes: number) => Math.floor(bytes / (1024 * 1024));

/** How one part (a clip or the music) is named when it fails. */
interface PartTexts {
  failed(detail: string): string;
  unreadable: string;
  tooLarge: string;
}

function clipTexts(k: number, limits: FilmHostIo['limits']): PartTexts {
  const prefix = filmTexts.clipPrefix(k);
  return {
    failed: (detail) => filmHostTexts.clipLoadFailed(k, detail),
    unreadable: prefix + filmTexts.unreadable,
    tooLarge: prefix + filmTexts.clipTooLarge(megabytes(limits.clipBytes)),
  };
}

function musicTexts(limits: FilmHostIo['limits']): PartTexts {
  return {
    failed: filmHostTexts.musicLoadFailed,
    unreadable: filmHostTexts.musicLoadFailed(''),
    tooLarge: filmTexts.musicTooLarge(megabytes(limits.musicBytes)),
  };
}

/** A failure whose message is the whole text the user reads. */
class Told extends Error {}

/**
 * Downloads one part and stages it in the host as it arrives, a piece at a
 * time (the next piece is read while the one before it is handed over). A
 * part larger than `limit` is refused before the rest is downloaded: at once
 * when its answer says so, else as soon as the bytes pass it. A download
 * that sends nothing for the stall limit fails; a slow one that keeps
 * sending goes on.
 */
async function transfer(io: FilmHostIo, film: string, part: string, url: string, limit: number, texts: PartTexts, signal?: AbortSignal): Promise<void> {
  const { stallMs, pieceBytes } = io.limits;
  const abort = new AbortController();
  let stalled = false;
  // Rejects when nothing has come in time or the film is cancelled: every wait on the download gives up then.
  let stop!: (reason: Error) => void;
  const stopped = new Promise<never>((_, reject) => (stop = reject));
  stopped.catch(() => undefined);
  const end = () => {
    stop(new Error(filmTexts.cancelled));
    abort.abort();
  };
  let timer: ReturnType<typeof setTimeout> | undefined;
  const arm = () => {
    clearTimeout(timer);
    timer = setTimeout(() => {
      stalled = true;
      end();
    }, stallMs);
  };
  const disarm = () => clearTimeout(timer);
  const onAbort = () => end();
  if (signal?.aborted) throw new Error(filmTexts.cancelled);
  signal?.addEventListener('abort', onAbort);
  let reader: ReadableStreamDefaultReader<Uint8Array> | undefined;
  let pending: Promise<void> | null = null;
  const stage = (offset: number, bytes: Uint8Array) =>
    io.stage(film, part, offset, bytes).catch((error: unknown) => {
      throw new Told(userText(error, texts.failed('')));
    });
  try {
    arm();
    let res: Response;
    try {
      res = await Promise.race([io.fetch(url, abort.signal), stopped]);
    } catch (error) {
      if (error instanceof Told) throw error;
      throw new Told(texts.unreadable);
    }
    if (!res.ok) throw new Told(texts.failed(`HTTP ${res.status}`));
    const declared = Number(res.headers.get('content-length') ?? NaN);
    if (declared > limit) throw new Told(texts.tooLarge);
    reader = res.body?.getReader();
    // Two pieces: one being handed over while the other fills.
    const size = Number.isFinite(declared) && declared > 0 ? Math.min(pieceBytes, declared) : pieceBytes;
    const pieces = [new Uint8Array(size), new Uint8Array(size)];
    let which = 0;
    let fill = 0;
    let offset = 0;
    let total = 0;
    const handOver = async () => {
      disarm();
      await pending;
      pending = stage(offset, pieces[which]!.subarray(0, fill));
      pending.catch(() => undefined);
      offset += fill;
      fill = 0;
      which ^= 1;
      arm();
    };
    while (reader) {
      let chunk: ReadableStreamReadResult<Uint8Array>;
      try {
        chunk = await Promise.race([reader.read(), stopped]);
      } catch {
        throw new Told(texts.unreadable);
      }
      if (chunk.done) break;
      total += chunk.value.byteLength;
      if (total > limit) throw new Told(texts.tooLarge);
      arm();
      let value = chunk.value;
      while (value.byteLength > 0) {
        const n = Math.min(size - fill, value.byteLength);
        pieces[which]!.set(value.subarray(0, n), fill);
        fill += n;
        value = value.subarray(n);
        if (fill === size) await handOver();
      }
    }
    disarm();
    await pending;
    // The last piece; an empty part is staged too, so that the host has it.
    if (fill > 0 || offset === 0) await stage(offset, pieces[which]!.subarray(0, fill));
  } catch (error) {
    if (signal?.aborted) throw new Error(filmTexts.cancelled);
    if (stalled) throw new Told(texts.failed(filmTexts.noData(Math.round(stallMs / 1000))));
    throw error;
  } finally {
    disarm();
    signal?.removeEventListener('abort', onAbort);
    // What is not read any more is let go.
    reader?.cancel().catch(() => undefined);
    abort.abort();
  }
}

/** The progress text and percentage of one host message, as the browser path words them. */
export function hostProgress(p: HostFilmProgress): { pct: number; text: string } {
  switch (p.stage) {
    case 'loading':
      return { pct: 0, text: filmTexts.loading };
    case 'music':
      return { pct: 2, text: filmTexts.loadingMusic };
    case 'composing':
      return { pct: Math.min(99, Math.max(0, p.pct)), text: filmTexts.composing(p.clip, p.clips) };
    default:
      return { pct: 100, text: filmTexts.packing };
  }
}

/** The film's path inside the picked folder; either separator may end the folder. */
export function filmTarget(folder: string, now: number): string {
  return `${folder.replace(/[\\/]+$/, '')}/${filmFileName(now)}`;
}

/**
 * Joins the clips (addresses in film order) in the host. Null when the user
 * closed the folder picker. Rejects with the texts the user reads: a clip's
 * failure with "第 k 段", the music's with "背景音乐", a cancel with "已取消合成".
 */
export async function composeFilmOnHost(urls: readonly string[], options: FilmOptions = {}, io: FilmHostIo = hostIo): Promise<HostFilm | null> {
  if (urls.length === 0) throw new Error(filmTexts.noClips);
  // Refused at once: the host takes no more.
  if (urls.length > io.limits.maxClips) throw new Error(filmTexts.tooManyClips(io.limits.maxClips));
  const { signal, maxWidth = filmDefaults.maxWidth, fps = filmDefaults.fps } = options;
  const progress = progressReporter(options.onProgress);
  // The page has shown the loading (and music) texts while it fetched; the
  // host's own reports of those stages never take the display back.
  const order = { loading: 0, music: 1, composing: 2, packing: 3 } as const;
  let reached = 0;
  const stopIfCancelled = () => {
    if (signal?.aborted) throw new Error(filmTexts.cancelled);
  };

  stopIfCancelled();
  let folder: unknown;
  try {
    folder = await io.pickFolder(exportTexts.pickTitle);
  } catch (error) {
    throw new Error(userText(error, taskCenterTexts.filmFailed));
  }
  if (typeof folder !== 'string' || folder === '') return null;
  const film = io.newId();
  const target = filmTarget(folder, io.now());
  const onAbort = () => void io.cancel(film).catch(() => undefined);
  signal?.addEventListener('abort', onAbort);
  let assembling = false;
  try {
    progress(0, filmTexts.loading);
    for (let k = 1; k <= urls.length; k++) {
      stopIfCancelled();
      await transfer(io, film, `clip-${k - 1}`, urls[k - 1]!, io.limits.clipBytes, clipTexts(k, io.limits), signal);
    }
    const music = options.bgmUrl !== undefined && options.bgmUrl !== '';
    if (music) {
      stopIfCancelled();
      reached = order.music;
      progress(2, filmTexts.loadingMusic);
      await transfer(io, film, 'music', options.bgmUrl!, io.limits.musicBytes, musicTexts(io.limits), signal);
    }
    stopIfCancelled();
    assembling = true;
    // The host reports faster than the page draws: only the latest report
    // before each picture of the page is shown, and the last one always.
    let latest: HostFilmProgress | null = null;
    let waiting = false;
    const show = () => {
      waiting = false;
      const p = latest;
      latest = null;
      if (!p || (order[p.stage] ?? 0) < reached) return;
      reached = order[p.stage] ?? reached;
      const shownNow = hostProgress(p);
      progress(shownNow.pct, shownNow.text);
    };
    try {
      return await io.assemble({ film, clips: urls.length, music, maxWidth, fps, target }, (p) => {
        latest = p;
        if (!waiting) {
          waiting = true;
          io.nextFrame(show);
        }
      });
    } catch (error) {
      throw new Told(userText(error, taskCenterTexts.filmFailed));
    } finally {
      show();
    }
  } catch (error) {
    // Staged parts go with the assembly; one that never started is told to drop them.
    if (!assembling) await io.cancel(film).catch(() => undefined);
    throw error instanceof Error ? error : new Error(userText(error, filmTexts.loadFailed));
  } finally {
    signal?.removeEventListener('abort', onAbort);
  }
}

/** The folder of a film's path (either separator). */
export function folderOf(path: string): string {
  const at = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return at > 0 ? path.slice(0, at) : path;
}

const hostIo: FilmHostIo = {
  async pickFolder(title) {
    const dialog = await import('../../bridge/dialog');
    return dialog.open({ directory: true, multiple: false, title });
  },
  fetch: (url, signal) => fetch(url, { signal }),
  async stage(film, part, offset, bytes) {
    const { invoke, bridgeErrorText } = await import('../../bridge');
    await invoke('film.stage', bytes, { headers: { film, part, offset: String(offset) } }).catch((error: unknown) => {
      throw new Error(bridgeErrorText(error));
    });
  },
  async assemble(args, onProgress) {
    const { invoke, bridgeErrorText } = await import('../../bridge');
    const { Channel } = await import('../../bridge/channel');
    const channel = new Channel<HostFilmProgress>(onProgress);
    return invoke<HostFilm>('film.assemble', { ...args, onProgress: channel }).catch((error: unknown) => {
      throw new Error(bridgeErrorText(error));
    });
  },
  async cancel(film) {
    const { invoke } = await import('../../bridge');
    await invoke('film.cancel', { film });
  },
  now: () => Date.now(),
  nextFrame: (callback) => {
    if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => callback());
    else setTimeout(callback, 0);
  },
  newId: () => `f${Date.now().toString(36)}${Math.random().toString(36).slice(2, 10)}`,
  limits: filmHostLimits,
};
