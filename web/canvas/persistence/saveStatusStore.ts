import { create } from 'zustand';
import { lateStore } from '../../shell/lateStore';

export type SaveStatus = 'idle' | 'pending' | 'saving' | 'saved' | 'failed';

export interface SaveStatusState {
  status: SaveStatus;
  lastSavedAt: number | null;
  lastError?: string;
  setStatus(status: SaveStatus, savedAt?: number, error?: string): void;
}

/** The next state of the save status; pure, so the sequence is tested as a table. */
export function nextSaveStatus(
  s: Pick<SaveStatusState, 'status' | 'lastSavedAt' | 'lastError'>,
  status: SaveStatus,
  savedAt?: number,
  error?: string,
): Pick<SaveStatusState, 'status' | 'lastSavedAt' | 'lastError'> {
  const next: Pick<SaveStatusState, 'status' | 'lastSavedAt' | 'lastError'> = {
    status,
    lastSavedAt: savedAt ?? s.lastSavedAt,
  };
  if (status === 'failed') {
    const message = error ?? s.lastError;
    if (message !== undefined) next.lastError = message;
  }
  return next;
}

const saveStatus = lateStore<SaveStatusState>('useSaveStatusStore', () =>
  create<SaveStatusState>()((set, get) => ({
    status: 'idle',
    lastSavedAt: null,
    setStatus(status, savedAt, error) {
      const s = get();
      const next = nextSaveStatus(s, status, savedAt, error);
      if (next.status === s.status && next.lastSavedAt === s.lastSavedAt && next.lastError === s.lastError) return;
      // Replace, so a cleared message really goes.
      const full: SaveStatusState = { ...s, ...next };
      if (next.lastError === undefined) delete full.lastError;
      set(full, true);
    },
  })),
);

export const useSaveStatusStore = saveStatus.use;
export const initSaveStatusStore = saveStatus.init;
export const isSaveStatusStoreReady = saveStatus.isReady;
