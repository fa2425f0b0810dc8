/**
 * Export of a page's products: every node with a result becomes one file.
 * In the desktop program they go into a new subfolder of a folder the user
 * picks, with "manifest.json"; in a plain browser (or when the folder way
 * fails as a whole) each is offered as a download, then the manifest.
 */
import { isDesktopShell } from '../../bridge';
import type { CanvasNode, NodeKind } from '../engine';
import {
  downloadGapMs,
  downloadRevokeMs,
  exportFetchAhead,
  exportKindExtensions,
  exportTexts,
  mediaExtensions,
  resultFetchMs,
} from './taskCatalogue';

/** Kinds whose result is generated text rather than an address. */
export const textKinds: ReadonlySet<string> = new Set<NodeKind>(['text', 'script', 'table', 'director', 'video-edit']);

export interface ManifestEntry {
  nodeId: string;
  kind?: string;
  label?: string;
  model?: string;
  prompt?: string;
}

export interface ExportItem {
  filename: string;
  url: string;
  kind: string;
  manifest: ManifestEntry;
}

export interface ExportResult {
  count: number;
  skipped: number;
  dir?: string;
  cancelled?: boolean;
}

/** How an item ended: the file's name, or null when it could not be written or downloaded. */
export interface ItemOutcome {
  item: ExportItem;
  file: string | null;
}

/** The platform pieces an export uses; the defaults are the bridge and the page. */
export interface ExportIo {
  desktop(): boolean;
  pickFolder(title: string): Promise<unknown>;
  allowDir(path: string): Promise<void>;
  mkdir(path: string): Promise<void>;
  writeFile(path: string, bytes: Uint8Array): Promise<void>;
  writeTextFile(path: string, text: string): Promise<void>;
  fetch(url: string, init: { signal: AbortSignal }): Promise<Response>;
  /** Offers an address as a download under a file name (a link clicked and removed). */
  offer(href: string, filename: string): void;
  openTab(url: string): void;
  objectUrl(blob: Blob): string;
  revokeLater(url: string, ms: number): void;
  sleep(ms: number): Promise<void>;
  now(): Date;
}

/** The current time as a file-name stamp: 2026-03-01T08:05:09Z gives 2026-03-01-08-05-09. */
export function exportStamp(now: Date): string {
  return now.toISOString().slice(0, 19).replace(/[:T]/g, '-');
}

// Characters no file name may hold, white space and control characters; each run becomes one "-".
const unsafeRun = /[\\/:*?"<>|\s\u0000-\u001f\u007f-\u009f]+/g;
const labelLimit = 40;

/** A label made safe for a file name: unsafe runs to "-", at most 40 characters (never half a character). */
export function safeFileLabel(text: string): string {
  const cleaned = text.replace(unsafeRun, '-');
  const cut = Array.from(cleaned).slice(0, labelLimit).join('');
  return cut || 'node';
}

// Tested in this order against a data address's media type.
const dataTypeExtensions: ReadonlyArray<[string, string]> = [
  ['svg', 'svg'],
  ['wav', 'wav'],
  ['mpeg', 'mp3'],
  ['webm', 'webm'],
  ['mp4', 'mp4'],
  ['jpeg', 'jpg'],
  ['webp', 'webp'],
  ['png', 'png'],
];

/**
 * The extension of a node's file. Text kinds take their fixed one; a media
 * result's type or address suffix counts only when it is one of the kind's
 * media extensions, so an address can never name an executable.
 */
export function extensionForResult(kind: string, result: string): string {
  const fallback = (exportKindExtensions as Record<string, string | undefined>)[kind] ?? 'bin';
  if (textKinds.has(kind)) return fallback;
  const allowed = (mediaExtensions as Record<string, readonly string[] | undefined>)[kind] ?? [];
  if (result.startsWith('data:')) {
    const type = result.slice(5, Math.max(5, result.indexOf(';'))).toLowerCase();
    const hit = dataTypeExtensions.find(([needle]) => type.includes(needle));
    if (hit && allowed.includes(hit[1])) return hit[1];
  } else {
    const path = result.split(/[?#]/, 1)[0] ?? '';
    const m = /\.([A-Za-z0-9]{2,5})$/.exec(path);
    const ext = m?.[1]?.toLowerCase();
    if (ext && allowed.includes(ext)) return ext;
  }
  return fallback;
}

const nonEmpty = (v: unknown): v is string => typeof v === 'string' && v !== '';

/** One item per node with a result, in node order, and the number of nodes without one. */
export function exportItems(nodes: readonly CanvasNode[]): { items: ExportItem[]; skipped: number } {
  const items: ExportItem[] = [];
  for (const n of nodes) {
    const d = n.data;
    if (!nonEmpty(d.result)) continue;
    const kind = String(d.kind ?? n.type ?? '');
    const label = nonEmpty(d.label) ? d.label : kind;
    const manifest: ManifestEntry = { nodeId: n.id };
    if (nonEmpty(kind)) manifest.kind = kind;
    if (nonEmpty(d.label)) manifest.label = d.label;
    if (nonEmpty(d.model)) manifest.model = d.model;
    if (nonEmpty(d.prompt)) manifest.prompt = d.prompt;
    items.push({
      filename: `${safeFileLabel(label)}-${n.id.slice(-4)}.${extensionForResult(kind, d.result)}`,
      url: d.result,
      kind,
      manifest,
    });
  }
  return { items, skipped: nodes.length - items.length };
}

/** The manifest: every item in order, a failed one with no file and its address. */
export function manifestText(outcomes: readonly ItemOutcome[], total: number, exportedAt: Date): string {
  return JSON.stringify(
    {
      exportedAt: exportedAt.toISOString(),
      total,
      items: outcomes.map(({ item, file }) => (file === null ? { ...item.manifest, file, url: item.url } : { ...item.manifest, file })),
    },
    null,
    2,
  );
}

/** The bytes a data address carries: Base64 decoded, or percent-decoded text as UTF-8. */
export function dataUrlToBytes(url: string): Uint8Array {
  const comma = url.indexOf(',');
  const header = comma < 0 ? url : url.slice(0, comma);
  const payload = comma < 0 ? '' : url.slice(comma + 1);
  if (header.includes(';base64')) {
    const bin = atob(payload.replace(/\s+/g, ''));
    const out = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
    return out;
  }
  return new TextEncoder().encode(decodeURIComponent(payload));
}

const isWebAddress = (url: string) => /^https?:\/\//i.test(url);

/** Fetches an address within the time limit and reads its body; an answer outside 200 ... 299 is a failure. */
async function fetchWithin<T>(io: Pick<ExportIo, 'fetch'>, url: string, ms: number, read: (res: Response) => Promise<T>): Promise<T> {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(new Error('timed out')), ms);
  try {
    const res = await io.fetch(url, { signal: abort.signal });
    if (res.status < 200 || res.status > 299) throw new Error(`HTTP ${res.status}`);
    // The body is read under the same limit.
    return await read(res);
  } finally {
    clearTimeout(timer);
  }
}

/** A result's body as a blob (for a download), within the time limit. */
export function fetchResult(io: Pick<ExportIo, 'fetch'>, url: string, ms: number = resultFetchMs): Promise<Blob> {
  return fetchWithin(io, url, ms, (res) => res.blob());
}

/**
 * A result's body as bytes, within the time limit. Read straight from the
 * answer: a blob read back into bytes costs a second copy through the web
 * view's blob store, which an export of many pictures feels.
 */
export function fetchResultBytes(io: Pick<ExportIo, 'fetch'>, url: string, ms: number = resultFetchMs): Promise<Uint8Array> {
  return fetchWithin(io, url, ms, async (res) => new Uint8Array(await res.arrayBuffer()));
}

async function itemBytes(io: ExportIo, item: ExportItem): Promise<Uint8Array> {
  if (textKinds.has(item.kind)) return new TextEncoder().encode(item.url);
  if (item.url.startsWith('data:')) return dataUrlToBytes(item.url);
  return fetchResultBytes(io, item.url);
}

/**
 * Writes the items into a new subfolder of a folder the user picks. Null when
 * no folder was chosen; rejects when the picker, the grant, the folder or the
 * manifest fails. A single item that fails is listed with no file.
 */
export async function exportToDirectory(
  items: readonly ExportItem[],
  stamp: string,
  io: ExportIo = browserIo,
): Promise<{ dir: string; count: number } | null> {
  const picked = await io.pickFolder(exportTexts.pickTitle);
  if (typeof picked !== 'string' || picked === '') return null;
  await io.allowDir(picked);
  const dir = `${picked.replace(/[\\/]+$/, '')}/${exportTexts.folderPrefix}${stamp}`;
  await io.mkdir(dir);
  const outcomes: ItemOutcome[] = [];
  let count = 0;
  // Files are written one after another in node order, while the bytes of the
  // next few items are fetched (a fetch waits mostly on the network). Only the
  // items in that window are held; a fetch that fails gives null.
  const queue: Array<Promise<Uint8Array | null>> = [];
  let fetched = 0;
  const fetchNext = () => {
    if (fetched < items.length) queue.push(itemBytes(io, items[fetched++]!).catch(() => null));
  };
  for (let i = 0; i < exportFetchAhead; i++) fetchNext();
  for (const item of items) {
    const bytes = await queue.shift()!;
    fetchNext();
    try {
      if (bytes === null) throw new Error('not fetched');
      await io.writeFile(`${dir}/${item.filename}`, bytes);
      count += 1;
      outcomes.push({ item, file: item.filename });
    } catch {
      outcomes.push({ item, file: null });
    }
  }
  await io.writeTextFile(`${dir}/${exportTexts.manifestFile}`, manifestText(outcomes, count, io.now()));
  return { dir, count };
}

/**
 * Offers one item as a download. True when it was offered; false when its
 * fetch failed (a web address is then opened in a new tab instead).
 */
export async function downloadResult(item: ExportItem, io: ExportIo = browserIo): Promise<boolean> {
  if (textKinds.has(item.kind)) {
    const href = io.objectUrl(new Blob([item.url], { type: 'text/plain;charset=utf-8' }));
    io.offer(href, item.filename);
    io.revokeLater(href, downloadRevokeMs);
    return true;
  }
  if (item.url.startsWith('data:')) {
    io.offer(item.url, item.filename);
    return true;
  }
  try {
    const href = io.objectUrl(await fetchResult(io, item.url));
    io.offer(href, item.filename);
    io.revokeLater(href, downloadRevokeMs);
    return true;
  } catch {
    // Only a web address is handed to a new tab; anything else is left alone.
    if (isWebAddress(item.url)) io.openTab(item.url);
    return false;
  }
}

async function browserExport(items: readonly ExportItem[], skipped: number, stamp: string, io: ExportIo): Promise<ExportResult> {
  const outcomes: ItemOutcome[] = [];
  let count = 0;
  for (const item of items) {
    const ok = await downloadResult(item, io);
    if (ok) count += 1;
    outcomes.push({ item, file: ok ? item.filename : null });
    await io.sleep(downloadGapMs);
  }
  const href = io.objectUrl(new Blob([manifestText(outcomes, count, io.now())], { type: 'application/json' }));
  io.offer(href, `${exportTexts.browserManifestPrefix}${stamp}.json`);
  io.revokeLater(href, downloadRevokeMs);
  return { count, skipped };
}

/** Exports the products of the given nodes (the page on screen). Never rejects for one item's failure. */
export async function exportAll(nodes: readonly CanvasNode[], io: ExportIo = browserIo): Promise<ExportResult> {
  const { items, skipped } = exportItems(nodes);
  if (items.length === 0) return { count: 0, skipped };
  const stamp = exportStamp(io.now());
  if (io.desktop()) {
    try {
      const done = await exportToDirectory(items, stamp, io);
      if (done === null) return { count: 0, skipped, cancelled: true };
      return { count: done.count, skipped, dir: done.dir };
    } catch {
      // The folder way failed as a whole: everything is offered as downloads.
    }
  }
  return browserExport(items, skipped, stamp, io);
}

/** The bridge and the page, as a real export uses them. */
export const browserIo: ExportIo = {
  desktop: isDesktopShell,
  async pickFolder(title) {
    const dialog = await import('../../bridge/dialog');
    return dialog.open({ directory: true, multiple: false, title });
  },
  async allowDir(path) {
    const dialog = await import('../../bridge/dialog');
    await dialog.allowExportDir(path);
  },
  async mkdir(path) {
    const fs = await import('../../bridge/fs');
    await fs.mkdir(path, { recursive: true });
  },
  async writeFile(path, bytes) {
    const fs = await import('../../bridge/fs');
    await fs.writeFile(path, bytes);
  },
  async writeTextFile(path, text) {
    const fs = await import('../../bridge/fs');
    await fs.writeTextFile(path, text);
  },
  fetch: (url, init) => fetch(url, init),
  offer(href, filename) {
    const a = document.createElement('a');
    a.href = href;
    a.download = filename;
    a.rel = 'noopener';
    a.style.display = 'none';
    document.body.appendChild(a);
    a.click();
    a.remove();
  },
  openTab(url) {
    window.open(url, '_blank', 'noopener');
  },
  objectUrl: (blob) => URL.createObjectURL(blob),
  revokeLater(url, ms) {
    setTimeout(() => URL.revokeObjectURL(url), ms);
  },
  sleep: (ms) => new Promise((r) => setTimeout(r, ms)),
  now: () => new Date(),
};
