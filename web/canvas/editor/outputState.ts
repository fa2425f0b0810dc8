/**
 * The export and film assemblies started from the task centre and from
 * video-edit cards. They outlive the component that started them (a closed
 * panel, a card drawn as a frame only, a rebuilt editor): what runs and what
 * the user is told lives here, in memory only.
 */
import { create } from 'zustand';
import type { CanvasNode } from '../engine';
import { exportAll as exportAllNodes, type ExportResult } from './exporter';
import { isDesktopShell } from '../../bridge';
import { composeFilm as composeFilmClips, downloadBlob as downloadFilm, type FilmOptions } from './film';
import { composeFilmOnHost, folderOf, type HostFilm } from './filmDesktop';
import { exportHint } from './taskCenterLogic';
import {
  exportHintMs,
  filmFileName,
  filmHintMs,
  filmProgressHoldMs,
  sizeInMb,
  taskCenterTexts,
  videoEditTexts,
} from './taskCatalogue';

export interface TaskOpsState {
  exporting: boolean;
  composing: boolean;
  /** The hint line the task centre shows; one line for the export and the film. */
  hint: string | null;
}

export const useTaskOpsStore = create<TaskOpsState>()(() => ({ exporting: false, composing: false, hint: null }));

export interface FilmProgress {
  pct: number;
  text: string;
}

/** The assembly state of each video-edit node that has one. */
export const useFilmProgressStore = create<{ byNode: Record<string, FilmProgress> }>()(() => ({ byNode: {} }));

/** What the runs call; tests hand in their own. */
export interface OutputDeps {
  exportAll(nodes: readonly CanvasNode[]): Promise<ExportResult>;
  composeFilm(urls: readonly string[], options: FilmOptions): Promise<Blob>;
  downloadBlob(blob: Blob, filename: string): void;
  /** True in the desktop program: the host assembles the film into a folder the user picks. */
  desktop(): boolean;
  /** The host's assembly; null when the user closed the folder picker. */
  composeFilmOnHost(urls: readonly string[], options: FilmOptions): Promise<HostFilm | null>;
  now(): number;
  later(fn: () => void, ms: number): void;
}

const defaultDeps: OutputDeps = {
  exportAll: (nodes) => exportAllNodes(nodes),
  composeFilm: composeFilmClips,
  downloadBlob: downloadFilm,
  desktop: isDesktopShell,
  composeFilmOnHost: (urls, options) => composeFilmOnHost(urls, options),
  now: () => Date.now(),
  later: (fn, ms) => void setTimeout(fn, ms),
};

const setHint = (hint: string | null) => useTaskOpsStore.setState({ hint });
const messageOf = (error: unknown) => (error instanceof Error ? error.message : '');

/**
 * The film's size in bytes once it is where the user gets it: in the desktop
 * program written by the host into a picked folder (which is named), in a
 * browser offered as a download. Null when the user closed the folder picker.
 */
async function makeFilm(urls: readonly string[], options: FilmOptions, deps: OutputDeps): Promise<{ bytes: number; folder?: string } | null> {
  if (deps.desktop()) {
    const film = await deps.composeFilmOnHost(urls, options);
    return film ? { bytes: film.bytes, folder: folderOf(film.path) } : null;
  }
  const blob = await deps.composeFilm(urls, options);
  deps.downloadBlob(blob, filmFileName(deps.now()));
  return { bytes: blob.size };
}

/** Exports every product of the page; nothing when an export already runs. */
export async function runExport(nodes: readonly CanvasNode[], deps: OutputDeps = defaultDeps): Promise<void> {
  if (useTaskOpsStore.getState().exporting) return;
  useTaskOpsStore.setState({ exporting: true });
  try {
    const result = await deps.exportAll(nodes);
    const hint = exportHint(result);
    if (hint !== null) setHint(hint);
  } catch {
    setHint(taskCenterTexts.exportFailed);
  } finally {
    useTaskOpsStore.setState({ exporting: false });
    // Not cancelled by a later run: it clears whatever hint shows when it fires.
    deps.later(() => setHint(null), exportHintMs);
  }
}

/**
 * What a finished film shows: in the desktop program the folder it was
 * written into; a downloaded film goes where the browser puts it, told by
 * `downloaded`.
 */
function filmDone(film: { bytes: number; folder?: string }, downloaded: (mb: string) => string): string {
  const mb = sizeInMb(film.bytes);
  return film.folder !== undefined ? taskCenterTexts.filmDoneIn(film.folder, mb) : downloaded(mb);
}

/** Assembles the page's finished videos from left to right, with the first finished audio under them. */
export async function runPageFilm(clips: readonly CanvasNode[], music: CanvasNode | null, deps: OutputDeps = defaultDeps): Promise<void> {
  if (useTaskOpsStore.getState().composing || clips.length === 0) return;
  useTaskOpsStore.setState({ composing: true });
  setHint(taskCenterTexts.filmPreparing);
  try {
    const options: FilmOptions = { onProgress: (pct, text) => setHint(taskCenterTexts.filmProgress(text, pct)) };
    if (music) options.bgmUrl = String(music.data.result);
    const film = await makeFilm(
      clips.map((n) => String(n.data.result)),
      options,
      deps,
    );
    // Closing the folder picker leaves no hint.
    setHint(film === null ? null : filmDone(film, taskCenterTexts.filmDone));
  } catch (error) {
    setHint(messageOf(error) || taskCenterTexts.filmFailed);
  } finally {
    useTaskOpsStore.setState({ composing: false });
    deps.later(() => setHint(null), filmHintMs);
  }
}

function setNodeFilm(nodeId: string, progress: FilmProgress | null) {
  const byNode = { ...useFilmProgressStore.getState().byNode };
  if (progress) byNode[nodeId] = progress;
  else delete byNode[nodeId];
  useFilmProgressStore.setState({ byNode });
}

/**
 * Assembles a video-edit node's clips in its order. It runs to its end and
 * offers its download even when the node goes away meanwhile.
 */
export async function runNodeFilm(nodeId: string, urls: readonly string[], bgmUrl: string | null, deps: OutputDeps = defaultDeps): Promise<void> {
  if (useFilmProgressStore.getState().byNode[nodeId] || urls.length === 0) return;
  setNodeFilm(nodeId, { pct: 0, text: videoEditTexts.preparing });
  try {
    const options: FilmOptions = { onProgress: (pct, text) => setNodeFilm(nodeId, { pct, text }) };
    if (bgmUrl) options.bgmUrl = bgmUrl;
    const film = await makeFilm(urls, options, deps);
    setNodeFilm(nodeId, film === null ? null : { pct: 100, text: filmDone(film, videoEditTexts.exported) });
  } catch (error) {
    setNodeFilm(nodeId, { pct: 0, text: messageOf(error) || videoEditTexts.failed });
  } finally {
    deps.later(() => setNodeFilm(nodeId, null), filmProgressHoldMs);
  }
}
