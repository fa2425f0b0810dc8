/** The copy of the canvas in the application-data folder, written through the desktop bridge. */
import { bridgeErrorText, isDesktopShell } from '../../bridge/index';
import { BaseDirectory, readTextFile, rename, writeTextFile } from '../../bridge/fs';
import { persistKeys } from './catalogue';
import { parseCanvasSnapshot, type CanvasSnapshot } from './snapshot';

const inAppData = { baseDir: BaseDirectory.AppData } as const;

/** The host's answer for a file that does not exist. */
const isMissingFile = (error: unknown) => bridgeErrorText(error).includes('(os error 2)');

/**
 * A text file of the application-data folder, or null when there is none
 * (plain browser, missing file). Any other failure to read it rejects: the
 * file may hold something.
 */
export async function readAppDataText(name: string): Promise<string | null> {
  if (!isDesktopShell()) return null;
  try {
    return await readTextFile(name, inAppData);
  } catch (error) {
    if (isMissingFile(error)) return null;
    throw error;
  }
}

/** The mirror's raw text, or null when there is none (see `readAppDataText`). */
export const readMirrorText = (): Promise<string | null> => readAppDataText(persistKeys.mirrorFile);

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

/** The two files that keep texts which could not be read: the first one met, and the newest other. */
export interface SideFiles {
  first: string;
  newest: string;
}

/** Reading and writing the application-data folder, as the side files need it. */
export interface AppDataTexts {
  readAppDataText(name: string): Promise<string | null>;
  writeAppDataText(name: string, text: string): Promise<boolean>;
}

/**
 * Keeps a text that could not be read in a file of the application-data
 * folder, bounded as local storage bounds its side copies: the first such
 * text stays in `first` for good (it holds the records from before any
 * repair wrote over them); a later, different one replaces the text in
 * `newest`. A text either file already holds is not written again, so the
 * same damaged text met at every start is copied once. A `first` file that
 * is there but cannot be read is never written over. Answers whether one of
 * the files holds the text now.
 */
export async function keepTextInSideFile(files: SideFiles, text: string, io: AppDataTexts): Promise<boolean> {
  // undefined: the file is there but could not be read
  const held = (name: string) => io.readAppDataText(name).catch(() => undefined);
  const first = await held(files.first);
  if (first === text) return true;
  if (first === null) return io.writeAppDataText(files.first, text);
  if ((await held(files.newest)) === text) return true;
  return io.writeAppDataText(files.newest, text);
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
