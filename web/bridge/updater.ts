import { Channel } from './channel';
import { invoke } from './index';

/** What the host answers for `updater.check` when a newer version exists. */
export interface UpdateMetadata {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  rawJson: unknown;
}

/** The messages of the download's progress channel. */
export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

export function check(): Promise<UpdateMetadata | null> {
  return invoke<UpdateMetadata | null>('updater.check', {});
}

/** Downloads, verifies and installs the update held under `rid`. */
export async function downloadAndInstall(rid: number, onEvent?: (event: DownloadEvent) => void): Promise<void> {
  const channel = new Channel<DownloadEvent>((event) => onEvent?.(event));
  await invoke('updater.download_and_install', { onEvent: channel, rid });
}
