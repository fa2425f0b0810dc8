import { invoke } from './index';

/** Base directories of the file service; the interface uses only the application-data folder. */
export const BaseDirectory = { AppData: 14 } as const;
export type BaseDirectoryValue = (typeof BaseDirectory)[keyof typeof BaseDirectory];

export interface FsOptions {
  baseDir?: BaseDirectoryValue;
  /** Adds to the end of the file instead of replacing it. */
  append?: boolean;
}

/**
 * Larger bodies go to the host in pieces of this size, each added to the end
 * of the file after the first: a body crossing into the host is copied whole
 * on the way, so a large one in one call would take the host several times
 * its size in memory.
 */
export const WRITE_PIECE_BYTES = 8 << 20;

/** The options header of a raw-body write: JSON, or a non-JSON word for none. */
function optionsHeader(options?: FsOptions): string {
  return options ? JSON.stringify(options) : 'undefined';
}

export async function readTextFile(path: string, options?: FsOptions): Promise<string> {
  const bytes = await invoke<ArrayBuffer | number[]>('fs.read_text_file', { path, options });
  const view = bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : Uint8Array.from(bytes);
  return new TextDecoder().decode(view);
}

async function writeBytes(cmd: 'fs.write_file' | 'fs.write_text_file', path: string, bytes: Uint8Array, options?: FsOptions): Promise<void> {
  const headers = (o?: FsOptions) => ({ path: encodeURIComponent(path), options: optionsHeader(o) });
  if (bytes.byteLength <= WRITE_PIECE_BYTES) {
    await invoke(cmd, bytes, { headers: headers(options) });
    return;
  }
  for (let at = 0; at < bytes.byteLength; at += WRITE_PIECE_BYTES) {
    const piece = bytes.subarray(at, at + WRITE_PIECE_BYTES);
    await invoke(cmd, piece, { headers: headers(at === 0 ? options : { ...options, append: true }) });
  }
}

export async function writeTextFile(path: string, text: string, options?: FsOptions): Promise<void> {
  await writeBytes('fs.write_text_file', path, new TextEncoder().encode(text), options);
}

export async function writeFile(path: string, data: Uint8Array, options?: FsOptions): Promise<void> {
  await writeBytes('fs.write_file', path, data, options);
}

export async function rename(
  oldPath: string,
  newPath: string,
  options?: { oldPathBaseDir?: BaseDirectoryValue; newPathBaseDir?: BaseDirectoryValue },
): Promise<void> {
  await invoke('fs.rename', { oldPath, newPath, options });
}

export async function mkdir(path: string, options?: { recursive?: boolean; baseDir?: BaseDirectoryValue }): Promise<void> {
  await invoke('fs.mkdir', { path, options });
}
