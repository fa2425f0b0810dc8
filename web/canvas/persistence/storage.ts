/** Reading and writing the snapshot in local storage, synchronously. */
import { setAsideStoredText } from '../../core/persistedStore';
import { persistKeys } from './catalogue';
import { CANVAS_STATE_KEY, parseCanvasSnapshot, reduceSnapshot, type CanvasSnapshot } from './snapshot';

export type WriteResult = 'full' | 'reduced' | 'failed';
export type WriteMode = 'auto' | 'reference';

function storage(): Storage | null {
  try {
    return typeof window !== 'undefined' ? window.localStorage : null;
  } catch {
    return null;
  }
}

/** The stored snapshot, or null (no window, nothing stored, unreadable text, a storage error). */
export function loadCanvasSnapshot(): CanvasSnapshot | null {
  try {
    return parseCanvasSnapshot(storage()?.getItem(CANVAS_STATE_KEY));
  } catch {
    return null;
  }
}

/** A stored canvas text that could not be read, and the side key that holds its copy (null: none could be made). */
export interface UnreadableCanvas {
  text: string;
  sideKey: string | null;
}

/**
 * The stored snapshot at start-up. A stored text that cannot be read is
 * copied to a side key before anything can overwrite it.
 */
export function readStoredCanvas(): { snapshot: CanvasSnapshot | null; unreadable: UnreadableCanvas | null } {
  let text: string | null | undefined;
  try {
    text = storage()?.getItem(CANVAS_STATE_KEY);
  } catch {
    return { snapshot: null, unreadable: null };
  }
  const snapshot = parseCanvasSnapshot(text);
  if (snapshot || !text) return { snapshot, unreadable: null };
  const sideKey = setAsideStoredText(CANVAS_STATE_KEY, text);
  if (sideKey) console.error(`[canvas] the stored canvas could not be read; it is kept as "${sideKey}"`);
  return { snapshot: null, unreadable: { text, sideKey } };
}

/** The time stamp of a newer mirror file that has no copy yet, or null. */
export function readMirrorHold(): number | null {
  try {
    const value = Number(storage()?.getItem(persistKeys.mirrorHold) ?? NaN);
    return Number.isFinite(value) ? value : null;
  } catch {
    return null;
  }
}

export function writeMirrorHold(savedAt: number | null): void {
  try {
    if (savedAt === null) storage()?.removeItem(persistKeys.mirrorHold);
    else storage()?.setItem(persistKeys.mirrorHold, String(savedAt));
  } catch {
    /* the hold lasts for this run in memory */
  }
}

function trySet(text: string): boolean {
  const s = storage();
  if (!s) return false;
  try {
    s.setItem(CANVAS_STATE_KEY, text);
    return true;
  } catch {
    return false;
  }
}

/** Writes the snapshot's JSON text as it is; false when it did not fit or storage failed. */
export function writeSnapshotText(snapshot: CanvasSnapshot, text?: string): boolean {
  if (text === undefined) {
    try {
      text = JSON.stringify(snapshot);
    } catch {
      return false;
    }
  }
  return trySet(text);
}

/**
 * Writes the snapshot: the full text in "auto" mode, the reduced form when
 * that does not fit or in "reference" mode. A failed write leaves the
 * previous text in place. `text`, when given, is the snapshot's JSON text already made.
 */
export function writeCanvasSnapshot(snapshot: CanvasSnapshot, mode: WriteMode = 'auto', text?: string): WriteResult {
  if (!storage()) return 'failed';
  if (mode === 'auto' && writeSnapshotText(snapshot, text)) return 'full';
  let reduced: string;
  try {
    reduced = JSON.stringify(reduceSnapshot(snapshot));
  } catch {
    return 'failed';
  }
  return trySet(reduced) ? 'reduced' : 'failed';
}
