/**
 * The film assembler of the desktop program: the host joins the clips frame
 * by frame, faster than they play and the same on a busy machine. The page
 * asks for the folder, fetches every clip (and the music) itself, hands the
 * bytes to the host, and turns the host's progress into the texts the
 * browser path shows. The film is written into the chosen folder as
 * "film-" + ms + ".webm"; nothing else is left there.
 */
import { progressReporter, type FilmOptions } from './film';
import { exportTexts, filmDefaults, filmFileName, filmTexts } from './taskCatalogue';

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
  fetchBytes(url: string): Promise<Uint8Array>;
  stage(film: string, part: string, bytes: Uint8Array): Promise<void>;
  assemble(args: HostAssembleArgs, onProgress: (p: HostFilmProgress) => void): Promise<HostFilm>;
  cancel(film: string): Promise<void>;
  now(): number;
  newId(): string;
  /** Runs `callback` before the next picture of the page is drawn. */
  nextFrame(callback: () => void): void;
}

export const filmHostTexts = {
  /** Music that cannot be fetched: named, never dropped without a word. */
  musicLoadFailed: (detail: string) => `背景音乐加载失败${detail ? `（${detail}）` : ''}`,
  clipLoadFailed: (k: number, detail: string) => `${filmTexts.clipPrefix(k)}${filmTexts.loadFailed}${detail ? `（${detail}）` : ''}`,
} as const;

const messageOf = (error: unknown) =>
  error instanceof Error ? error.message : typeof error === 'string' ? error : '';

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
  const folder = await io.pickFolder(exportTexts.pickTitle);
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
      let bytes: Uint8Array;
      try {
        bytes = await io.fetchBytes(urls[k - 1]!);
      } catch (error) {
        throw new Error(filmHostTexts.clipLoadFailed(k, messageOf(error)));
      }
      stopIfCancelled();
      await io.stage(film, `clip-${k - 1}`, bytes);
    }
    const music = options.bgmUrl !== undefined && options.bgmUrl !== '';
    if (music) {
      stopIfCancelled();
      reached = order.music;
      progress(2, filmTexts.loadingMusic);
      let bytes: Uint8Array;
      try {
        bytes = await io.fetchBytes(options.bgmUrl!);
      } catch (error) {
        throw new Error(filmHostTexts.musicLoadFailed(messageOf(error)));
      }
      await io.stage(film, 'music', bytes);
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
    } finally {
      show();
    }
  } catch (error) {
    // Staged parts go with the assembly; one that never started is told to drop them.
    if (!assembling) await io.cancel(film).catch(() => undefined);
    throw error instanceof Error ? error : new Error(messageOf(error) || filmTexts.loadFailed);
  } finally {
    signal?.removeEventListener('abort', onAbort);
  }
}

const hostIo: FilmHostIo = {
  async pickFolder(title) {
    const dialog = await import('../../bridge/dialog');
    return dialog.open({ directory: true, multiple: false, title });
  },
  async fetchBytes(url) {
    const { fetchResultBytes } = await import('./exporter');
    return fetchResultBytes({ fetch: (u, init) => fetch(u, init) }, url);
  },
  async stage(film, part, bytes) {
    const { invoke, bridgeErrorText } = await import('../../bridge');
    await invoke('film.stage', bytes, { headers: { film, part } }).catch((error: unknown) => {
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
};
