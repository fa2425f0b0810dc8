import { invoke } from './index';

export interface OpenFolderOptions {
  directory: true;
  multiple?: false;
  title?: string;
}

/** Shows the native folder picker; the chosen folder's path, or null when cancelled. */
export async function open(options: OpenFolderOptions): Promise<string | null> {
  const picked = await invoke<string | null>('dialog.open', { options });
  return typeof picked === 'string' ? picked : null;
}

/** Lets the bridge's file service write below a folder the picker returned. */
export async function allowExportDir(path: string): Promise<void> {
  await invoke('allow_export_dir', { path });
}
