import { create } from 'zustand';
import { lateStore } from '../../core/lateStore';

export type SaveStatus = 'idle' | 'pending' | 'saving' | 'saved' | 'failed';

export interface SaveStatusState {
  status: SaveStatus;
  lastSavedAt: number | null;
  lastError?: string;
  /**
   * True from a failed save until a save succeeds, through the pending and
   * saving states in between: the user is told once per such run of failures.
   */
  failing: boolean;
  setStatus(status: SaveStatus, savedAt?: number, error?: string): void;
}

/** The next state of the save status; pure, so the sequence is tested as a table. */
export function nextSaveStatus(
  s: Pick<SaveStatusState, 'status' | 'lastSavedAt' | 'lastError'> & Partial<Pick<SaveStatusState, 'failing'>>,
  status: SaveStatus,
  savedAt?: number,
  error?: string,
): Pick<SaveStatusState, 'status' | 'lastSavedAt' | 'lastError' | 'failing'> {
  const next: Pick<SaveStatusState, 'status' | 'lastSavedAt' | 'lastError' | 'failing'> = {
    status,
    lastSavedAt: savedAt ?? s.lastSavedAt,
    failing: status === 'failed' || (status !== 'saved' && !!s.failing),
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
    failing: false,
    setStatus(status, savedAt, error) {
      const s = get();
      const next = nextSaveStatus(s, status, savedAt, error);
      if (
        next.status === s.status &&
        next.lastSavedAt === s.lastSavedAt &&
        next.lastError === s.lastError &&
        next.failing === s.failing
      ) {
        return;
      }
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
