/**
 * The autosave: the change rule with its debounce, the full save (offload,
 * local storage, mirror), the synchronous save of error boundaries and page
 * close, start-up restore of references, mirror hydration and job resume.
 *
 * Ordering: every snapshot gets a build number when it is built. Local
 * storage and the mirror file each remember the number of the last snapshot
 * written and skip an older one, so the snapshot built last always wins; one
 * full save runs at a time, with one follow-up when more was asked meanwhile.
 *
 * Credits: a result that lands while the page lives is charged at once (its
 * save follows within the debounce, or with the page's close). Once the page
 * is closing no timer can be trusted to fire: such a result is written at
 * once, and its hold is settled only when a write holds it; a hold whose
 * result never reached a write stays pending and goes back at the next start.
 */
import type { StoreApi } from 'zustand';
import { holdWindowClose, unkeptProfileText, unwritableProfileFolder } from '../../bridge';
import { registerCanvasSaver } from '../../core/canvasSaver';
import { exposeForTests } from '../../core/testHooks';
import { useNoticeStore, type NoticeInput } from '../../core/noticeStore';
import { keyVaultReady } from '../../settings/keyVault';
import {
  canvasSeams,
  flushForCanvasClose,
  registerCanvasJobsResume,
  registerCanvasSaveRequest,
  registerInflightSync,
  registerResultCharge,
} from '../engine/seams';
import type { CanvasState } from '../engine/store/canvasState';
import type { CanvasNode, PageState } from '../engine/types';
import { knownRef, offloadLargeMedia, readRefs, restoreAssetRefsDetailed, type RefReader } from './assets';
import { persistKeys, persistText } from './catalogue';
import { contentChanged, isSaveWorthyChange, isViewOnlyChange, onlyFirstViews } from './changeRule';
import { pendingHoldIds, releaseCreditHold, settleCreditHold } from '../engine/creditsStore';
import { readInflightJobs, resumeCanvasJobsWith, strandedHoldIds, syncInflightRegistry } from './inflight';
import { keepTextInSideFile, readAppDataText, readMirrorText, writeAppDataText, writeMirrorText } from './mirror';
import { useSaveStatusStore, type SaveStatus } from './saveStatusStore';
import {
  buildCanvasSnapshotOf,
  canvasStartFromSnapshot,
  isAssetRef,
  mapNodesMedia,
  mapSnapshotMedia,
  parseCanvasSnapshot,
  swapKnownRefs,
  type CanvasSnapshot,
} from './snapshot';
import {
  readMirrorHold,
  readStoredCanvas,
  writeCanvasSnapshot,
  writeMirrorHold,
  writeSnapshotText,
  type UnreadableCanvas,
  type WriteResult,
} from './storage';

export const AUTOSAVE_DELAY_MS = 500;
export const RESUME_DELAY_MS = 500;
/**
 * How long the view stands still before a view moved alone is saved. Saving writes the whole canvas,
 * which on a canvas of a thousand cards takes a long frame (a fraction of a second on a busy machine):
 * a save every half second of a pan or zoom would land in the middle of it. A save of anything else
 * meanwhile, and the page's close, write the view with it; a page's first view alone starts no save.
 */
export const VIEW_SAVE_DELAY_MS = 2000;
/** The longest a drag holds the save back when its drop never arrives. */
export const DRAG_HOLD_LIMIT_MS = 5000;

/** Whether this change moved a node that is being dragged (a stale flag on an untouched node does not count). */
function isDragStep(prev: readonly CanvasNode[], next: readonly CanvasNode[]): boolean {
  const aligned = prev.length === next.length;
  for (let i = 0; i < next.length; i += 1) {
    const n = next[i];
    if (n.dragging === true && (!aligned || prev[i] !== n)) return true;
  }
  return false;
}

/** Everything the autosave reaches outside the store; tests replace pieces. */
export interface AutosaveDeps {
  offload(snapshot: CanvasSnapshot): Promise<CanvasSnapshot>;
  readRefs: RefReader;
  knownRef(dataUrl: string): string | undefined;
  readMirrorText(): Promise<string | null>;
  /** Writes the mirror file with a snapshot's JSON text. */
  writeMirror(text: string): Promise<boolean>;
  /** A file of the application-data folder; null when it is missing, a rejection when it cannot be read. */
  readAppDataText(name: string): Promise<string | null>;
  writeAppDataText(name: string, text: string): Promise<boolean>;
  keyVaultReady(): Promise<void>;
  hasRunningTask(nodeId: string): boolean;
  notify(notice: NoticeInput): void;
  setStatus(status: SaveStatus, savedAt?: number, error?: string): void;
  /** Turns a credit hold into a spending record. */
  settleHold(holdId: string): void;
  /** The folder where the web view's storage cannot be written (nothing outlives the run), or null. */
  unkeptFolder(): string | null;
  now(): number;
}

const defaultDeps = (): AutosaveDeps => ({
  offload: (s) => offloadLargeMedia(s),
  readRefs,
  knownRef,
  readMirrorText,
  writeMirror: writeMirrorText,
  readAppDataText,
  writeAppDataText,
  keyVaultReady,
  hasRunningTask: (id) => canvasSeams().jobs.hasRunningTask(id),
  notify: (n) => {
    useNoticeStore.getState().push(n);
  },
  setStatus: (status, savedAt, error) => useSaveStatusStore.getState().setStatus(status, savedAt, error),
  settleHold: settleCreditHold,
  unkeptFolder: unwritableProfileFolder,
  now: () => Date.now(),
});

// ---------------------------------------------------------------- start-up snapshot

let loaded: CanvasSnapshot | null = null;
let unreadableAtStart: UnreadableCanvas | null = null;
/** The storage notice is shown once per program run. */
let storageNoticeShown = false;

/** Reads the stored snapshot once at start-up and keeps it for the autosave; an unreadable text is set aside. */
export function readStartSnapshot(): CanvasSnapshot | null {
  ({ snapshot: loaded, unreadable: unreadableAtStart } = readStoredCanvas());
  return loaded;
}

/** The canvas store's start state from the snapshot read at start-up. */
export function canvasStartState() {
  return canvasStartFromSnapshot(loaded);
}

// ---------------------------------------------------------------- the controller

export interface CanvasAutosave {
  /** Runs the full save now (or once more after the running one). */
  requestSave(): Promise<void>;
  /** The synchronous write; never throws. */
  saveSync(): WriteResult;
  /** What the page does when it is about to close. */
  beforeUnload(): void;
  /**
   * Charges the hold of a result just written to the store: at once while
   * the page lives; once it is closing, the result is written now and the
   * hold settled when a write holds it. Answers the writes the closing
   * window waits for, or null when the hold was settled at once.
   */
  chargeWhenKept(holdId: string): Promise<void> | null;
  /** Settles when the start-up mirror read has been decided. */
  mirrorDecided: Promise<void>;
  /** Settles when the start-up restore of references has ended. */
  refsRestored: Promise<void>;
  /** Settles once the start-up reconnection of the active page's video jobs has run (or was stopped). */
  jobsResumed: Promise<void>;
  /** Settles when every save and mirror write asked for so far has ended. */
  idle(): Promise<void>;
  stop(): void;
}

type Store = Pick<StoreApi<CanvasState>, 'getState' | 'setState' | 'subscribe'>;

export function createCanvasAutosave(
  store: Store,
  start: { snapshot: CanvasSnapshot | null; unreadable?: UnreadableCanvas | null },
  overrides: Partial<AutosaveDeps> = {},
): CanvasAutosave {
  const deps: AutosaveDeps = { ...defaultDeps(), ...overrides };
  const startSnapshot = start.snapshot;
  const startViewports = store.getState().pageViewports;
  let buildSeq = 0;
  let lastLocalSeq = 0;
  let lastLocalSavedAt = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let running: Promise<void> | null = null;
  let followUp = false;
  let stopped = false;
  /** The page's before-unload has run: it may go at any moment. */
  let closing = false;

  // Our own store updates (restored references, hydration) save but are not user edits.
  let internal = 0;
  let mirrorSettled = false;
  let changedBeforeMirror = false;
  const setInternal = (patch: Partial<CanvasState>) => {
    internal += 1;
    try {
      store.setState(patch);
    } finally {
      internal -= 1;
    }
  };

  const build = () => {
    buildSeq += 1;
    return { seq: buildSeq, snapshot: buildCanvasSnapshotOf(store.getState(), deps.now()) };
  };

  // ---- credit holds of results that landed while the page was closing
  /** Each waits for a write of a snapshot built after its result landed (a build number above `after`). */
  let unpaid: Array<{ hold: string; after: number }> = [];
  /** A snapshot has been written whole (local storage or the mirror file): the results it holds are paid for. */
  const kept = (seq: number) => {
    if (unpaid.length === 0) return;
    const paid = unpaid.filter((c) => c.after < seq);
    unpaid = unpaid.filter((c) => c.after >= seq);
    for (const c of paid) deps.settleHold(c.hold);
  };

  // ---- a stored text that could not be read is copied aside before anything replaces it
  let localOpen = true;
  let localCopied: Promise<void> = Promise.resolve();
  if (start.unreadable) {
    const { text, sideKey } = start.unreadable;
    localOpen = sideKey !== null;
    localCopied = keepTextInSideFile(persistKeys.unreadableLocalFiles, text, deps)
      .catch(() => false)
      .then((copied) => {
        if (localOpen) return;
        if (copied) localOpen = true;
        else console.error('[canvas] the unreadable stored canvas could not be copied aside; it is not overwritten in this run');
      });
  }

  /** Writes to local storage unless a newer snapshot is already there, or the stored text has no copy yet. */
  const writeLocal = (seq: number, write: () => WriteResult): WriteResult | 'skipped' | 'held' => {
    if (!localOpen) return 'held';
    if (seq < lastLocalSeq) return 'skipped';
    const result = write();
    if (result !== 'failed') {
      lastLocalSeq = seq;
      lastLocalSavedAt = deps.now();
    }
    if (result === 'full') kept(seq);
    return result;
  };

  // ---- mirror writes: one at a time, after the start-up read, newest only
  let mirrorPending: { seq: number; text: string } | null = null;
  /** The mirror file holds a version that has no copy: it is never overwritten. */
  let mirrorHeld = false;
  let lastMirrorSeq = 0;
  let mirrorPump: Promise<void> | null = null;
  let settleMirror!: () => void;
  const mirrorDecided = new Promise<void>((resolve) => {
    settleMirror = () => {
      mirrorSettled = true;
      resolve();
    };
  });

  const enqueueMirror = (seq: number, text: string) => {
    if (mirrorHeld || seq <= lastMirrorSeq || (mirrorPending && mirrorPending.seq >= seq)) return;
    mirrorPending = { seq, text };
    mirrorPump ??= (async () => {
      try {
        await mirrorDecided;
        while (mirrorPending) {
          const job = mirrorPending;
          mirrorPending = null;
          if (job.seq <= lastMirrorSeq || mirrorHeld) continue;
          if (await deps.writeMirror(job.text).catch(() => false)) {
            lastMirrorSeq = Math.max(lastMirrorSeq, job.seq);
            kept(job.seq);
          }
        }
      } finally {
        mirrorPump = null;
      }
    })();
  };

  // ---- the full save
  /** A save that fails tells the user once per run of failures, until one succeeds. */
  let failing = false;
  const fail = (message: string) => {
    deps.setStatus('failed', undefined, message);
    if (failing) return;
    failing = true;
    deps.notify({ tone: 'error', title: persistText.saveFailedTitle, detail: message, ttl: persistText.saveFailedTtl });
  };
  const saved = (at: number) => {
    failing = false;
    // Written, but only into storage that goes with the run: never shown as saved.
    // The window already says so for the whole run; the badge names it without a notice of its own.
    const unkept = deps.unkeptFolder();
    if (unkept !== null) deps.setStatus('failed', undefined, unkeptProfileText(unkept));
    else deps.setStatus('saved', at);
  };

  const fullSaveOnce = async () => {
    deps.setStatus('saving');
    try {
      if (!localOpen) await localCopied;
      const { seq, snapshot } = build();
      const offloaded = await deps.offload(snapshot);
      // One JSON text serves local storage and the mirror.
      let text: string | undefined;
      try {
        text = JSON.stringify(offloaded);
      } catch {
        text = undefined;
      }
      const result = writeLocal(seq, () => writeCanvasSnapshot(offloaded, 'auto', text));
      if (result === 'skipped') {
        // A newer snapshot was written meanwhile.
        saved(lastLocalSavedAt);
        return;
      }
      if (result === 'failed' || result === 'held') {
        // The mirror file is then the one copy that has room.
        if (text !== undefined) enqueueMirror(seq, text);
        fail(result === 'held' ? persistText.unreadableHeld : persistText.writeFailed);
        return;
      }
      if (result === 'reduced' && !storageNoticeShown) {
        storageNoticeShown = true;
        deps.notify({
          tone: 'error',
          title: persistText.storageFullTitle,
          detail: persistText.storageFullDetail,
          ttl: persistText.storageFullTtl,
        });
      }
      saved(deps.now());
      if (text !== undefined) enqueueMirror(seq, text);
    } catch (error) {
      fail(error instanceof Error ? error.message : String(error));
    }
  };

  const requestSave = (): Promise<void> => {
    if (stopped) return Promise.resolve();
    if (running) {
      followUp = true;
      deps.setStatus('saving');
      return running;
    }
    running = (async () => {
      try {
        do {
          followUp = false;
          await fullSaveOnce();
        } while (followUp && !stopped);
      } finally {
        running = null;
      }
    })();
    return running;
  };

  /** Settles when every save and mirror write asked for so far has ended. */
  const idle = async (): Promise<void> => {
    for (;;) {
      const pending = [running, mirrorPump].filter((p): p is Promise<void> => !!p);
      if (pending.length === 0) return;
      await Promise.all(pending);
    }
  };

  // ---- the synchronous write
  /**
   * Large media become the references the media cache already holds; only
   * values without one yet fall back to being left out, and only when the
   * text with them does not fit.
   */
  const writeSync = (): { seq: number; snapshot: CanvasSnapshot; result: WriteResult; complete: boolean } => {
    const built = build();
    const { snapshot, missing } = swapKnownRefs(built.snapshot, deps.knownRef);
    let complete = missing.size === 0;
    const result = writeLocal(built.seq, () => {
      if (missing.size === 0) return writeCanvasSnapshot(snapshot, 'auto');
      // First with the values that have no reference yet, then without them only.
      if (writeSnapshotText(snapshot)) return 'full';
      const partial: CanvasSnapshot = {
        ...mapSnapshotMedia(snapshot, (v) => (missing.has(v) ? undefined : v)),
        reduced: true,
      };
      if (writeSnapshotText(partial)) return 'reduced';
      return writeCanvasSnapshot(partial, 'reference');
    });
    if (result !== 'full') complete = false;
    return { seq: built.seq, snapshot, result: result === 'skipped' || result === 'held' ? 'failed' : result, complete };
  };

  const saveSync = (): WriteResult => {
    try {
      const out = writeSync();
      // What the quick write could not keep, the full save keeps.
      if (!out.complete && out.result !== 'failed') void requestSave();
      return out.result;
    } catch {
      return 'failed';
    }
  };

  /** Writes the canvas now, as the page goes: the timer would fire too late. */
  const closeSave = () => {
    if (timer) clearTimeout(timer);
    timer = null;
    try {
      const out = writeSync();
      if (out.complete) enqueueMirror(out.seq, JSON.stringify(out.snapshot));
      else void requestSave();
    } catch {
      /* the page is closing: nothing left to tell */
    }
  };

  const beforeUnload = () => {
    closing = true;
    closeSave();
  };

  const chargeWhenKept = (holdId: string): Promise<void> | null => {
    if (!closing) {
      deps.settleHold(holdId);
      return null;
    }
    unpaid.push({ hold: holdId, after: buildSeq });
    closeSave();
    return idle();
  };

  // ---- start-up restore of the loaded snapshot's references
  const refsRestored = (async () => {
    if (!startSnapshot) return;
    try {
      const { values, missing } = await restoreAssetRefsDetailed(startSnapshot, deps.readRefs);
      if (stopped || (values.size === 0 && missing.size === 0)) return;
      const fn = (v: string) => (!isAssetRef(v) ? v : missing.has(v) ? undefined : (values.get(v) ?? v));
      const s = store.getState();
      const nodes = mapNodesMedia(s.nodes, fn);
      let pageData: Record<string, PageState> | null = null;
      for (const [key, page] of Object.entries(s.pageData)) {
        const mapped = mapNodesMedia(page.nodes, fn);
        if (mapped !== page.nodes) (pageData ??= { ...s.pageData })[key] = { ...page, nodes: mapped };
      }
      if (nodes === s.nodes && !pageData) return;
      setInternal({ ...(nodes !== s.nodes ? { nodes } : {}), ...(pageData ? { pageData } : {}) });
    } catch {
      /* the references stay and are read again at the next start */
    }
  })();

  // ---- start-up mirror read
  const resumeNow = () => resumeCanvasJobs(store);
  /**
   * Copies a newer mirror aside (it met changes of this run, or an earlier
   * copy failed) and tells the user where it is; when no copy can be made the
   * mirror file is held: not written until a later start copies it.
   */
  const keepMirrorAside = async (mirror: CanvasSnapshot, text: string) => {
    const file = persistKeys.mirrorConflictFile(mirror.savedAt);
    if (await deps.writeAppDataText(file, text).catch(() => false)) {
      writeMirrorHold(null);
      deps.notify({
        tone: 'success',
        title: persistText.conflictKeptTitle(file),
        detail: persistText.conflictKeptDetail,
        ttl: persistText.conflictTtl,
      });
      return;
    }
    mirrorHeld = true;
    writeMirrorHold(mirror.savedAt);
    deps.notify({
      tone: 'error',
      title: persistText.conflictHeldTitle,
      detail: persistText.conflictHeldDetail,
      ttl: persistText.conflictTtl,
    });
  };
  void (async () => {
    try {
      const hold = readMirrorHold();
      let text: string | null;
      try {
        text = await deps.readMirrorText();
      } catch {
        // The file is there but could not be read: it is not overwritten unread.
        mirrorHeld = true;
        return;
      }
      if (text === null) {
        // No file: nothing is left to keep.
        if (hold !== null) writeMirrorHold(null);
        return;
      }
      const mirror = parseCanvasSnapshot(text);
      if (!mirror) {
        // A text that cannot be read is copied aside before the next write replaces it.
        if (!text) return;
        writeMirrorHold(null);
        const copied = await keepTextInSideFile(persistKeys.unreadableMirrorFiles, text, deps).catch(() => false);
        if (!copied) mirrorHeld = true;
        return;
      }
      if (hold !== null) {
        if (mirror.savedAt === hold) {
          await keepMirrorAside(mirror, text);
          return;
        }
        writeMirrorHold(null);
      }
      const localAt = startSnapshot?.savedAt ?? 0;
      const newer =
        mirror.savedAt > localAt || (mirror.savedAt === localAt && localAt > 0 && !!startSnapshot?.reduced && !mirror.reduced);
      if (!newer) return;
      if (changedBeforeMirror) {
        await keepMirrorAside(mirror, text);
        return;
      }
      const restored = (await restoreAssetRefsDetailed(mirror, deps.readRefs)).snapshot;
      if (stopped) return;
      if (changedBeforeMirror) {
        await keepMirrorAside(mirror, text);
        return;
      }
      const s = store.getState();
      const from = canvasStartFromSnapshot(restored, s.activePageId);
      setInternal({
        activePageId: from.activePageId,
        pageData: from.pageData,
        pageViewports: from.pageViewports,
        nodes: from.nodes,
        edges: from.edges,
        groups: from.groups,
        characters: from.characters,
        hydratedAt: deps.now(),
        past: [],
        future: [],
      });
      void deps.keyVaultReady().then(() => {
        if (!stopped) resumeNow();
      });
    } catch {
      /* no hydration */
    } finally {
      settleMirror();
    }
  })();

  // ---- the change rule
  // A drag holds the save until the drop, so a pause mid-drag never saves.
  let heldByDrag = false;
  /** Whether the pending timer is that of a view moved alone (`VIEW_SAVE_DELAY_MS`). */
  let viewTimer = false;
  const unsubscribe = store.subscribe((next, prev) => {
    if (stopped) return;
    const nodesMoved = prev.nodes !== next.nodes;
    const worthy = isSaveWorthyChange(prev, next);
    if (!worthy && !(heldByDrag && nodesMoved)) return;
    if (worthy && internal === 0 && !mirrorSettled && !changedBeforeMirror && contentChanged(prev, next, startViewports)) {
      changedBeforeMirror = true;
    }
    const schedule = (delay: number, view = false) => {
      viewTimer = view;
      timer = setTimeout(() => {
        timer = null;
        viewTimer = false;
        heldByDrag = false;
        void requestSave();
      }, delay);
    };
    if (worthy && isViewOnlyChange(prev, next)) {
      // A save already due (an edit's, or a drag's drop) writes the view with it. A page's first view
      // (its first fit) is the program's, not the user's: the next save, or the close, writes it.
      if ((timer && !viewTimer) || onlyFirstViews(prev, next)) return;
      if (timer) clearTimeout(timer);
      deps.setStatus('pending');
      schedule(VIEW_SAVE_DELAY_MS, true);
      return;
    }
    if (timer) clearTimeout(timer);
    timer = null;
    if (nodesMoved && isDragStep(prev.nodes, next.nodes)) {
      // A drop that never arrives still saves, later.
      heldByDrag = true;
      deps.setStatus('pending');
      schedule(DRAG_HOLD_LIMIT_MS);
      return;
    }
    if (!worthy && !heldByDrag) return;
    heldByDrag = false;
    deps.setStatus('pending');
    schedule(AUTOSAVE_DELAY_MS);
  });

  // ---- resume the active page's jobs once the keys are in the settings
  let resumeTimer: ReturnType<typeof setTimeout> | null = null;
  let settleResume!: () => void;
  const jobsResumed = new Promise<void>((resolve) => {
    settleResume = resolve;
  });
  void deps.keyVaultReady().then(() => {
    if (stopped) return settleResume();
    resumeTimer = setTimeout(() => {
      resumeTimer = null;
      try {
        if (!stopped) resumeNow();
      } finally {
        settleResume();
      }
    }, RESUME_DELAY_MS);
  });

  return {
    requestSave,
    saveSync,
    beforeUnload,
    chargeWhenKept,
    mirrorDecided,
    refsRestored,
    jobsResumed,
    idle,
    stop() {
      stopped = true;
      unsubscribe();
      if (timer) clearTimeout(timer);
      if (resumeTimer) clearTimeout(resumeTimer);
      resumeTimer = null;
      settleResume();
      timer = null;
    },
  };
}

/** Reconnects the running jobs of the store's active page. */
export function resumeCanvasJobs(store: Pick<StoreApi<CanvasState>, 'getState'>): string[] {
  const state = store.getState();
  return resumeCanvasJobsWith(
    state,
    { hasRunningTask: (id) => canvasSeams().jobs.hasRunningTask(id) },
    (id): CanvasNode | undefined => store.getState().nodes.find((n) => n.id === id),
  );
}

// ---------------------------------------------------------------- wiring

let active: CanvasAutosave | null = null;
let activeStore: Store | null = null;

/** The snapshot of the wired canvas store now; null before the autosave started. */
export function buildCanvasSnapshot(): CanvasSnapshot | null {
  return activeStore ? buildCanvasSnapshotOf(activeStore.getState()) : null;
}

/**
 * Wires the autosave to the canvas store: the save hooks of the engine and
 * the error boundaries, the change rule, page close, the start-up restore of
 * references and mirror, and the job resume. Called once, right after the
 * canvas store is created.
 */
export function startCanvasAutosave(store: Store, overrides: Partial<AutosaveDeps> = {}): CanvasAutosave | null {
  if (typeof window === 'undefined') return null;
  active?.stop();
  // Read before anything runs or rewrites the list: the holds of the last session and its running jobs.
  const heldAtStart = pendingHoldIds();
  const listedAtStart = readInflightJobs();
  const autosave = createCanvasAutosave(store, { snapshot: loaded, unreadable: unreadableAtStart }, overrides);
  // Runs end with the program; only a kept video job comes back for its hold. The others' holds
  // go back to the balance once the canvas this start shows is decided (the mirror may replace it).
  void autosave.mirrorDecided.then(() => {
    if (active !== autosave) return;
    for (const id of strandedHoldIds(heldAtStart, store.getState(), listedAtStart)) releaseCreditHold(id);
  });
  active = autosave;
  activeStore = store;
  registerCanvasSaveRequest(() => void autosave.requestSave());
  registerCanvasSaver(() => void autosave.saveSync());
  registerInflightSync((state) => syncInflightRegistry(state));
  registerResultCharge((holdId) => {
    const writing = autosave.chargeWhenKept(holdId);
    // the desktop window stays until the result is written (the host bounds the wait)
    if (writing) holdWindowClose(writing);
  });
  registerCanvasJobsResume(() => void resumeCanvasJobs(store));
  window.addEventListener('beforeunload', () => {
    if (active !== autosave) return;
    flushForCanvasClose();
    autosave.beforeUnload();
    // the desktop window stays until the full save and the mirror file have been written
    holdWindowClose(autosave.idle());
  });
  exposeForTests('canvasAutosave', autosave);
  exposeForTests('saveStatus', useSaveStatusStore);
  exposeForTests('resumeCanvasJobs', () => resumeCanvasJobs(store));
  return autosave;
}

/** Runs the registered full save at once. */
export function requestCanvasSave(): void {
  void active?.requestSave();
}

/** Tests: forget the run's state. */
export function resetCanvasAutosave(): void {
  active?.stop();
  active = null;
  activeStore = null;
  loaded = null;
  unreadableAtStart = null;
  storageNoticeShown = false;
}
