import { create } from 'zustand';
import { lateStore } from './lateStore';
import { exposeForTests } from './testHooks';

export interface NoticeAction {
  label: string;
  onClick: () => void;
}

/** What a producer passes to `push`. */
export interface NoticeInput {
  tone?: 'success' | 'error';
  title: string;
  detail?: string;
  /** Lifetime in ms; 6,000 when absent. */
  ttl?: number;
  /** Canvas page the notice concerns; clicking the notice opens it. */
  pageId?: string;
  nodeId?: string;
  action?: NoticeAction;
}

export interface Notice extends NoticeInput {
  id: string;
}

export const NOTICE_CAP = 4;
export const DEFAULT_NOTICE_TTL = 6000;

export interface NoticeState {
  notices: Notice[];
  push(notice: NoticeInput): Notice;
  dismiss(id: string): void;
}

const notices = lateStore<NoticeState>('useNoticeStore', () => {
  // The counter lives as long as this run of the interface.
  let counter = 0;
  return create<NoticeState>()((set) => ({
    notices: [],
    push(input) {
      counter += 1;
      const notice: Notice = { ...input, id: `nt-${counter}` };
      set((s) => ({ notices: [notice, ...s.notices].slice(0, NOTICE_CAP) }));
      return notice;
    },
    dismiss(id) {
      set((s) => (s.notices.some((n) => n.id === id) ? { notices: s.notices.filter((n) => n.id !== id) } : s));
    },
  }));
});

export const useNoticeStore = notices.use;

/** Creates the notice store (and hands it to end-to-end tests that asked for it). */
export function initNoticeStore(): typeof useNoticeStore {
  notices.init();
  exposeForTests('notices', useNoticeStore);
  return useNoticeStore;
}

/**
 * Pushes a notice unless the user is looking at its canvas page: the path is
 * exactly that page and the document is visible.
 */
export function notifyUnlessVisible(notice: NoticeInput): Notice | null {
  if (notice.pageId && typeof document !== 'undefined' && document.visibilityState !== 'hidden') {
    const segments = window.location.pathname.split('/');
    if (segments[1] === 'canvas' && segments[2] === notice.pageId && segments.length <= 4 && (segments[3] ?? '') === '') {
      return null;
    }
  }
  return useNoticeStore.getState().push(notice);
}
