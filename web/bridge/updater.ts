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

export function check(): Promise<UpdateMetadata | null> {
  return invoke<UpdateMetadata | null>('updater.check', {});
}
