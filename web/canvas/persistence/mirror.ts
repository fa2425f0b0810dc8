/** The copy of the canvas in the application-data folder, written through the desktop bridge. */
import { bridgeErrorText, isDesktopShell } from '../../bridge/index';
import { BaseDirectory, readTextFile, rename, writeTextFile } from '../../bridge/fs';
import { persistKeys } from './catalogue';
import { parseCanvasSnapshot, type CanvasSnapshot } from './snapshot';

const inAppData = { baseDir: BaseDirectory.AppData } as const;

/** The host's answer for a file that does not exist. */
const isMissingFile = (error: unknown) => bridgeErrorText(error).includes('(os error 2)');

/**
 * The mirror's raw text, or null when there is none (plain browser, missing
 * file). Any other failure to read it rejects: the file may hold something.
 */
export async function readMirrorText(): Promise<string | null> {
  if (!isDesktopShell()) return null;
  try {
    return await readTextFile(persistKeys.mirrorFile, inAppData);
  } catch (error) {
    if (isMissingFile(error)) return null;
    throw error;
  }
}

/** The mirror as a snapshot, or null (plain browser, missing file, bridge error, unreadable text). */
export async function readMirrorFile(): Promise<CanvasSnapshot | null> {
  try {
    return parseCanvasSnapshot(await readMirrorText());
  } catch {
    return null;
  }
}

/** Writes a text into the application-data folder; false on failure or outside the desktop program. */
export async function writeAppDataText(name: string, text: string): Promise<boolean> {
  if (!isDesktopShell()) return false;
  try {
    await writeTextFile(name, text, inAppData);
    return true;
  } catch {
    return false;
  }
}

export async function writeMirrorFile(snapshot: CanvasSnapshot): Promise<boolean> {
  if (!isDesktopShell()) return false;
  let text: string;
  try {
    text = JSON.stringify(snapshot);
  } catch {
    return false;
  }
  return writeMirrorText(text);
}

/** Temporary file then rename; a direct write when either step fails. Never throws. */
export async function writeMirrorText(text: string): Promise<boolean> {
  if (!isDesktopShell()) return false;
  try {
    await writeTextFile(persistKeys.mirrorTmpFile, text, inAppData);
    await rename(persistKeys.mirrorTmpFile, persistKeys.mirrorFile, {
      oldPathBaseDir: BaseDirectory.AppData,
      newPathBaseDir: BaseDirectory.AppData,
    });
    return true;
  } catch {
    return writeAppDataText(persistKeys.mirrorFile, text);
  }
}
