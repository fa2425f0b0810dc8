import { invoke } from './index';

/** Base directories of the file service; the interface uses only the application-data folder. */
export const BaseDirectory = { AppData: 14 } as const;
export type BaseDirectoryValue = (typeof BaseDirectory)[keyof typeof BaseDirectory];

export interface FsOptions {
  baseDir?: BaseDirectoryValue;
}

/** The options header of a raw-body write: JSON, or a non-JSON word for none. */
function optionsHeader(options?: FsOptions): string {
  return options ? JSON.stringify(options) : 'undefined';
}

export async function readTextFile(path: string, options?: FsOptions): Promise<string> {
  const bytes = await invoke<ArrayBuffer | number[]>('fs.read_text_file', { path, options });
  const view = bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : Uint8Array.from(bytes);
  return new TextDecoder().decode(view);
}

export async function writeTextFile(path: string, text: string, options?: FsOptions): Promise<void> {
  await invoke('fs.write_text_file', new TextEncoder().encode(text), {
    headers: { path: encodeURIComponent(path), options: optionsHeader(options) },
  });
}

export async function writeFile(path: string, data: Uint8Array, options?: FsOptions): Promise<void> {
  await invoke('fs.write_file', data, {
    headers: { path: encodeURIComponent(path), options: optionsHeader(options) },
  });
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
