import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createCanvasStore } from '../engine/store/canvasStore';
import { node } from '../engine/testFixtures';
import { isSaveWorthyChange, isViewOnlyChange, onlyFirstViews } from './changeRule';
import { createCanvasAutosave, resetCanvasAutosave, startCanvasAutosave, VIEW_SAVE_DELAY_MS, type AutosaveDeps, type CanvasAutosave } from './autosave';
import { initSaveStatusStore, nextSaveStatus, useSaveStatusStore, type SaveStatus } from './saveStatusStore';
import { CANVAS_STATE_KEY, canvasStartFromSnapshot, mapSnapshotMedia, parseCanvasSnapshot, type CanvasSnapshot } from './snapshot';
import type { UnreadableCanvas } from './storage';

const REF_A = 'asset:aaaaaaaa-1234-4234-8234-123456789abc';
const REF_B = 'asset:bbbbbbbb-1234-4234-8234-123456789abc';
const big = (ch: string) => 'data:image/png;base64,' + ch.repeat(200_001);
const never = () => new Promise<void>(() => {});

type Store = ReturnType<typeof createCanvasStore>;

interface Harness {
  store: Store;
  autosave: CanvasAutosave;
  statuses: SaveStatus[];
  notices: string[];
  mirrorWrites: CanvasSnapshot[];
  files: Map<string, string>;
  /** Credit holds settled, in order. */
  settled: string[];
}

function stored(): CanvasSnapshot | null {
  return parseCanvasSnapshot(localStorage.getItem(CANVAS_STATE_KEY));
}

function snapshotOf(nodes: ReturnType<typeof node>[], extra: Partial<CanvasSnapshot> = {}): CanvasSnapshot {
  return { version: 1, savedAt: 100, activePageId: '', pages: { _default: { nodes, edges: [], groups: [] } }, characters: [], ...extra };
}

type Recorded = Pick<Harness, 'statuses' | 'notices' | 'mirrorWrites' | 'files' | 'settled'>;
const recorded = (): Recorded => ({ statuses: [], notices: [], mirrorWrites: [], files: new Map(), settled: [] });

/** The autosave's outside world in memory: what it writes and says is kept in the lists. */
function fakeDeps(out: Recorded, mirrorText: string | null = null): AutosaveDeps {
  let clock = 1000;
  return {
    offload: async (s) => s,
    readRefs: async (refs) => new Map(refs.map((r) => [r, 'missing' as const])),
    knownRef: () => undefined,
    readMirrorText: async () => mirrorText,
    writeMirror: async (text) => {
      out.mirrorWrites.push(JSON.parse(text) as CanvasSnapshot);
      return true;
    },
    readAppDataText: async (name) => out.files.get(name) ?? null,
    writeAppDataText: async (name, text) => {
      out.files.set(name, text);
      return true;
    },
    keyVaultReady: never,
    hasRunningTask: () => false,
    notify: (n) => out.notices.push(n.title),
    setStatus: (status, savedAt, error) => {
      out.statuses.push(status);
      useSaveStatusStore.getState().setStatus(status, savedAt, error);
    },
    settleHold: (id) => out.settled.push(id),
    unkeptFolder: () => null,
    now: () => (clock += 10),
  };
}

function harness(
  opts: { start?: CanvasSnapshot | null; deps?: Partial<AutosaveDeps>; mirrorText?: string | null; unreadable?: UnreadableCanvas } = {},
): Harness {
  const start = opts.start ?? null;
  const store = createCanvasStore(canvasStartFromSnapshot(start));
  const out = recorded();
  const autosave = createCanvasAutosave(
    store,
    { snapshot: start, unreadable: opts.unreadable ?? null },
    { ...fakeDeps(out, opts.mirrorText ?? null), ...opts.deps },
  );
  return { store, autosave, ...out };
}

/**
 * Local storage whose writes fail where `refuse` says so (a full quota). The
 * test environment caches the storage methods, so the object is swapped whole.
 */
let restoreStorage: (() => void) | null = null;
function refuseWrites(refuse: (key: string, value: string) => boolean): void {
  const real = window.localStorage;
  const own = Object.getOwnPropertyDescriptor(window, 'localStorage');
  const fake = {
    getItem: (k: string) => real.getItem(k),
    removeItem: (k: string) => real.removeItem(k),
    clear: () => real.clear(),
    key: (i: number) => real.key(i),
    get length() {
      return real.length;
    },
    setItem(k: string, v: string) {
      if (refuse(k, v)) throw new DOMException('full', 'QuotaExceededError');
      real.setItem(k, v);
    },
  };
  Object.defineProperty(window, 'localStorage', { value: fake, configurable: true });
  restoreStorage = () => {
    if (own) Object.defineProperty(window, 'localStorage', own);
    else delete (window as unknown as Record<string, unknown>).localStorage;
    restoreStorage = null;
  };
}

let h: Harness | null = null;
beforeEach(() => {
  vi.useFakeTimers();
  initSaveStatusStore();
  resetCanvasAutosave();
});
afterEach(() => {
  restoreStorage?.();
  h?.autosave.stop();
  h = null;
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('change rule', () => {
  const base = canvasStartFromSnapshot(snapshotOf([node('a', { prompt: 'p', jobId: undefined }), node('b')]));
  const withNode = (i: number, patch: Record<string, unknown>, extra: Record<string, unknown> = {}) => {
    const nodes = base.nodes.slice();
    nodes[i] = { ...nodes[i], ...extra, data: { ...nodes[i].data, ...patch } };
    return { ...base, nodes };
  };
  it.each<[string, typeof base, boolean]>([
    ['the same state', base, false],
    ['a progress tick', withNode(0, { progress: 40, stageText: '生成中' }), false],
    ['a status change', withNode(0, { status: 'generating' }), false],
    ['selection on the node record', withNode(0, {}, { selected: true }), false],
    ['a prompt edit', withNode(0, { prompt: 'q' }), true],
    ['a move', withNode(1, {}, { position: { x: 5, y: 0 } }), true],
    ['a job id appearing', withNode(0, { jobId: 'j1' }), true],
    ['edges replaced', { ...base, edges: [] }, true],
    ['a viewport stored', { ...base, pageViewports: { _default: { x: 1, y: 1, zoom: 1 } } }, true],
  ])('%s', (_name, next, expected) => {
    expect(isSaveWorthyChange(base, next)).toBe(expected);
  });
  it('a job id going away is a change, a job path alone is not', () => {
    const running = withNode(0, { jobId: 'j1', jobPath: '/a' });
    expect(isSaveWorthyChange(running, { ...running, nodes: withNode(0, { jobPath: '/b', jobId: 'j1' }).nodes })).toBe(false);
    expect(isSaveWorthyChange(running, base)).toBe(true);
  });

  it('selection, menus and 20 progress writes start no save; a drag saves once after the drop', async () => {
    h = harness({ start: snapshotOf([node('a'), node('b')]) });
    const s = h.store.getState();
    s.setSelectedNodes(['a']);
    s.setContextMenu({ type: 'pane', x: 1, y: 1, flowX: 1, flowY: 1 });
    s.toggleSlash(true);
    for (let i = 1; i <= 20; i += 1) h.store.getState().updateNodeData('a', { progress: i * 4, stageText: `${i}`, status: 'generating' });
    await vi.advanceTimersByTimeAsync(2000);
    expect(h.statuses).toEqual([]);
    expect(localStorage.getItem(CANVAS_STATE_KEY)).toBeNull();

    for (let x = 1; x <= 10; x += 1) {
      h.store.getState().onNodesChange([{ type: 'position', id: 'b', position: { x: x * 10, y: 0 }, dragging: true }]);
      // a pause mid-drag longer than the debounce saves nothing
      await vi.advanceTimersByTimeAsync(x === 5 ? 800 : 100);
    }
    h.store.getState().onNodesChange([{ type: 'position', id: 'b', position: { x: 100, y: 0 }, dragging: false }]);
    await vi.advanceTimersByTimeAsync(499);
    expect(h.statuses.filter((x) => x === 'saving')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    await h.autosave.idle();
    expect(h.statuses.filter((x) => x === 'saving')).toHaveLength(1);
    expect(stored()!.pages._default.nodes.find((n) => n.id === 'b')!.position).toEqual({ x: 100, y: 0 });
  });

  it('a drag whose drop never arrives still saves after a while; a stale drag flag holds nothing', async () => {
    h = harness({ start: snapshotOf([node('a'), node('b')]) });
    h.store.getState().onNodesChange([{ type: 'position', id: 'b', position: { x: 50, y: 0 }, dragging: true }]);
    await vi.advanceTimersByTimeAsync(4999);
    expect(h.statuses).not.toContain('saving');
    await vi.advanceTimersByTimeAsync(1);
    await h.autosave.idle();
    expect(h.statuses).toContain('saved');
    // b still carries dragging: true; editing a shows the flag holds nothing back
    h.statuses.length = 0;
    h.store.getState().updateNodeData('a', { prompt: 'edit' });
    await vi.advanceTimersByTimeAsync(500);
    await h.autosave.idle();
    expect(h.statuses).toEqual(['pending', 'saving', 'saved']);
  });

  it.each<[string, (s: ReturnType<typeof canvasStartFromSnapshot>) => object, boolean]>([
    ['a view moved', (s) => ({ pageViewports: { ...s.pageViewports, _default: { x: 5, y: 0, zoom: 0.5 } } }), true],
    ['a view moved with a node', (s) => ({ pageViewports: { _default: { x: 5, y: 0, zoom: 1 } }, nodes: [{ ...s.nodes[0], position: { x: 9, y: 9 } }, s.nodes[1]] }), false],
    ['a view moved with a progress tick', (s) => ({ pageViewports: { _default: { x: 5, y: 0, zoom: 1 } }, nodes: [{ ...s.nodes[0], data: { ...s.nodes[0].data, progress: 7 } }, s.nodes[1]] }), true],
    ['a view moved with the edges', () => ({ pageViewports: { _default: { x: 5, y: 0, zoom: 1 } }, edges: [] }), false],
    ['a node moved alone', (s) => ({ nodes: [{ ...s.nodes[0], position: { x: 9, y: 9 } }, s.nodes[1]] }), false],
  ])('a view change alone: %s', (_name, patch, expected) => {
    const base = canvasStartFromSnapshot(snapshotOf([node('a'), node('b')]));
    expect(isViewOnlyChange(base, { ...base, ...patch(base) })).toBe(expected);
  });

  it.each<[string, Record<string, { x: number; y: number; zoom: number }>, Record<string, { x: number; y: number; zoom: number }>, boolean]>([
    ['a page fitted for the first time', {}, { p1: { x: 1, y: 1, zoom: 1 } }, true],
    ['a second page fitted beside a stored view', { p1: { x: 1, y: 1, zoom: 1 } }, { p1: { x: 1, y: 1, zoom: 1 }, p2: { x: 2, y: 2, zoom: 1 } }, true],
    ['a stored view moved', { p1: { x: 1, y: 1, zoom: 1 } }, { p1: { x: 5, y: 1, zoom: 1 } }, false],
    ['a stored view gone', { p1: { x: 1, y: 1, zoom: 1 } }, {}, false],
  ])('a first view: %s', (_name, before, after, expected) => {
    const base = canvasStartFromSnapshot(snapshotOf([node('a')]));
    const prev = { ...base, pageViewports: before };
    // The same view objects where a view stays, as the store keeps them.
    const next = { ...base, pageViewports: Object.fromEntries(Object.entries(after).map(([k, v]) => [k, before[k] && before[k].x === v.x ? before[k] : v])) };
    expect(onlyFirstViews(prev, next)).toBe(expected);
  });

  it('a view moved alone is saved once it has stood still, not during a pan; an edit meanwhile saves it on time, and so does the close', async () => {
    h = harness({ start: snapshotOf([node('a'), node('b')]) });
    const view = (x: number) => h!.store.getState().setPageViewport({ x, y: 0, zoom: 0.5 });
    // The page's first view (its first fit) starts no save of its own; the next save holds it.
    view(1);
    await vi.advanceTimersByTimeAsync(3 * VIEW_SAVE_DELAY_MS);
    expect(h.statuses).toEqual([]);
    expect(stored()).toBeNull();
    // A pan of three seconds writes the view four times a second: nothing is saved meanwhile.
    for (let x = 1; x <= 12; x += 1) {
      view(x);
      await vi.advanceTimersByTimeAsync(250);
    }
    expect(h.statuses).not.toContain('saving');
    expect(stored()).toBeNull();
    await vi.advanceTimersByTimeAsync(VIEW_SAVE_DELAY_MS - 250 - 1);
    expect(h.statuses).not.toContain('saving');
    await vi.advanceTimersByTimeAsync(1);
    await h.autosave.idle();
    expect(h.statuses.filter((x) => x === 'saving')).toHaveLength(1);
    expect(stored()!.pages._default.viewport).toEqual({ x: 12, y: 0, zoom: 0.5 });

    // An edit, then a pan: the edit's save is not put off, and it holds the view as it stands then.
    h.statuses.length = 0;
    h.store.getState().updateNodeData('a', { prompt: '改' });
    await vi.advanceTimersByTimeAsync(200);
    view(20);
    await vi.advanceTimersByTimeAsync(299);
    expect(h.statuses).not.toContain('saving');
    await vi.advanceTimersByTimeAsync(1);
    await h.autosave.idle();
    expect(h.statuses.filter((x) => x === 'saving')).toHaveLength(1);
    expect(stored()!.pages._default.viewport).toEqual({ x: 20, y: 0, zoom: 0.5 });
    expect(stored()!.pages._default.nodes[0].data.prompt).toBe('改');

    // A view moved just before the page closes is written by the close, and the wait for it ends there.
    h.statuses.length = 0;
    view(30);
    h.autosave.beforeUnload();
    expect(stored()!.pages._default.viewport).toEqual({ x: 30, y: 0, zoom: 0.5 });
    await vi.advanceTimersByTimeAsync(VIEW_SAVE_DELAY_MS);
    await h.autosave.idle();
    expect(h.statuses).not.toContain('saving');
  });
});

describe('save status', () => {
  it.each<[string, Parameters<typeof nextSaveStatus>, object]>([
    ['failed keeps the message', [{ status: 'saving', lastSavedAt: 5 }, 'failed', undefined, 'boom'], { status: 'failed', lastSavedAt: 5, lastError: 'boom', failing: true }],
    ['pending after a failure clears the message, the failure run goes on', [{ status: 'failed', lastSavedAt: 5, lastError: 'boom', failing: true }, 'pending'], { status: 'pending', lastSavedAt: 5, failing: true }],
    ['saving within a failure run', [{ status: 'pending', lastSavedAt: 5, failing: true }, 'saving'], { status: 'saving', lastSavedAt: 5, failing: true }],
    ['failed again without a message keeps the old one', [{ status: 'failed', lastSavedAt: null, lastError: 'a', failing: true }, 'failed'], { status: 'failed', lastSavedAt: null, lastError: 'a', failing: true }],
    ['saved takes the time and ends the failure run', [{ status: 'saving', lastSavedAt: 5, failing: true }, 'saved', 9], { status: 'saved', lastSavedAt: 9, failing: false }],
  ])('%s', (_name, args, expected) => {
    expect(nextSaveStatus(...args)).toEqual(expected);
  });

  it('runs idle → pending → saving → saved; a synchronous save leaves it alone', async () => {
    h = harness();
    expect(useSaveStatusStore.getState().status).toBe('idle');
    h.store.getState().addNode('text', { x: 0, y: 0 });
    expect(useSaveStatusStore.getState().status).toBe('pending');
    await vi.advanceTimersByTimeAsync(500);
    await h.autosave.idle();
    expect(h.statuses).toEqual(['pending', 'saving', 'saved']);
    expect(useSaveStatusStore.getState().lastSavedAt).not.toBeNull();
    expect(h.autosave.saveSync()).toBe('full');
    expect(useSaveStatusStore.getState().status).toBe('saved');
    // first save writes one page under "_default"
    expect(Object.keys(stored()!.pages)).toEqual(['_default']);
  });

  it('on a profile that cannot be written, a save is never shown as kept: failed, naming the folder, with no notice of its own', async () => {
    h = harness({ deps: { unkeptFolder: () => '/home/u/.local/share/q' } });
    h.store.getState().addNode('text', { x: 0, y: 0 });
    await vi.advanceTimersByTimeAsync(500);
    await h.autosave.idle();
    expect(h.statuses).toEqual(['pending', 'saving', 'failed']);
    expect(useSaveStatusStore.getState().lastError).toContain('无法写入资料文件夹「/home/u/.local/share/q」');
    expect(h.notices).toEqual([]);
    expect(stored()!.pages._default.nodes).toHaveLength(1);
  });
});

describe('storage full', () => {
  it('writes the reduced form, tells the user once, and stays "saved"', async () => {
    h = harness();
    refuseWrites((key, value) => key === CANVAS_STATE_KEY && !value.includes('"reduced":true'));
    h.store.getState().addNode('image', { x: 0, y: 0 }, { result: 'data:image/png;base64,AAAA', thumbnailUrl: 'https://x/t.png' });
    await vi.advanceTimersByTimeAsync(500);
    await h.autosave.idle();
    h.store.getState().addNode('text', { x: 5, y: 0 });
    await h.autosave.requestSave();
    expect(h.notices).toEqual(['本地存储空间不足']);
    expect(useSaveStatusStore.getState().status).toBe('saved');
    const img = stored()!.pages._default.nodes.find((n) => n.type === 'image')!;
    expect(img.data.result).toBeUndefined();
    expect(img.data.thumbnailUrl).toBe('https://x/t.png');
    expect(stored()!.reduced).toBe(true);
  });

  it('when both writes fail: "failed" with its message, the old text intact, the mirror still written', async () => {
    localStorage.setItem(CANVAS_STATE_KEY, 'previous');
    h = harness();
    refuseWrites(() => true);
    h.store.getState().addNode('text', { x: 0, y: 0 }, { prompt: 'only in the mirror' });
    await h.autosave.requestSave();
    await h.autosave.idle();
    expect(useSaveStatusStore.getState()).toMatchObject({ status: 'failed', lastError: 'localStorage 写入失败', failing: true });
    restoreStorage?.();
    expect(localStorage.getItem(CANVAS_STATE_KEY)).toBe('previous');
    expect(h.mirrorWrites.map((m) => m.pages._default.nodes[0].data.prompt)).toEqual(['only in the mirror']);
    h.store.getState().addNode('text', { x: 9, y: 0 });
    expect(useSaveStatusStore.getState()).not.toHaveProperty('lastError');
  });

  it('a failing save tells the user once per run of failures, again after a save succeeded', async () => {
    h = harness();
    let refuse = true;
    refuseWrites(() => refuse);
    const failedNotices = () => h!.notices.filter((t) => t === '保存失败').length;
    for (const prompt of ['a', 'b', 'c']) {
      h.store.getState().addNode('text', { x: 0, y: 0 }, { prompt });
      await vi.advanceTimersByTimeAsync(500);
      await h.autosave.idle();
      expect(useSaveStatusStore.getState().status).toBe('failed');
    }
    expect(failedNotices()).toBe(1);
    refuse = false;
    h.store.getState().addNode('text', { x: 0, y: 0 });
    await vi.advanceTimersByTimeAsync(500);
    await h.autosave.idle();
    expect(useSaveStatusStore.getState()).toMatchObject({ status: 'saved', failing: false });
    refuse = true;
    h.store.getState().addNode('text', { x: 0, y: 0 });
    await vi.advanceTimersByTimeAsync(500);
    await h.autosave.idle();
    expect(failedNotices()).toBe(2);
  });
});

describe('ordering', () => {
  it('a full save whose offload finishes after a newer synchronous write does not overwrite it', async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    h = harness({ deps: { offload: async (s) => (await gate, s) } });
    h.store.getState().addNode('text', { x: 0, y: 0 }, { prompt: 'old' });
    const first = h.autosave.requestSave();
    const id = h.store.getState().nodes[0].id;
    h.store.getState().updateNodeData(id, { prompt: 'new' });
    expect(h.autosave.saveSync()).toBe('full');
    release();
    await first;
    expect(stored()!.pages._default.nodes[0].data.prompt).toBe('new');
    expect(useSaveStatusStore.getState().status).toBe('saved');
  });

  it('one full save at a time, with one follow-up for any number of requests meanwhile', async () => {
    let calls = 0;
    let release!: () => void;
    let gate = new Promise<void>((r) => (release = r));
    h = harness({
      deps: {
        offload: async (s) => {
          calls += 1;
          await gate;
          return s;
        },
      },
    });
    h.store.getState().addNode('text', { x: 0, y: 0 }, { prompt: 'v1' });
    void h.autosave.requestSave();
    h.store.getState().updateNodeData(h.store.getState().nodes[0].id, { prompt: 'v2' });
    void h.autosave.requestSave();
    void h.autosave.requestSave();
    expect(calls).toBe(1);
    const firstGate = release;
    gate = Promise.resolve();
    firstGate();
    await h.autosave.idle();
    expect(calls).toBe(2);
    expect(stored()!.pages._default.nodes[0].data.prompt).toBe('v2');
    // the mirror got both, in order, never an older one after a newer one
    expect(h.mirrorWrites.map((s) => s.pages._default.nodes[0].data.prompt)).toEqual(['v1', 'v2']);
  });

  it('mirror writes wait for the start-up mirror read, run one at a time, and skip older snapshots', async () => {
    let settleRead!: (t: string | null) => void;
    let inFlight = 0;
    let most = 0;
    const written: string[] = [];
    h = harness({
      deps: {
        readMirrorText: () => new Promise((r) => (settleRead = r)),
        writeMirror: async (text) => {
          const s = JSON.parse(text) as CanvasSnapshot;
          inFlight += 1;
          most = Math.max(most, inFlight);
          await Promise.resolve();
          written.push(s.pages._default.nodes[0].data.prompt as string);
          inFlight -= 1;
          return true;
        },
      },
    });
    h.store.getState().addNode('text', { x: 0, y: 0 }, { prompt: 'a' });
    await h.autosave.requestSave();
    h.store.getState().updateNodeData(h.store.getState().nodes[0].id, { prompt: 'b' });
    await h.autosave.requestSave();
    expect(written).toEqual([]);
    settleRead(null);
    await h.autosave.mirrorDecided;
    await h.autosave.idle();
    expect(written).toEqual(['b']);
    expect(most).toBe(1);
  });
});

describe('synchronous save', () => {
  it('swaps large media for the references the cache knows and never loses them', () => {
    const a = big('a');
    h = harness({ deps: { knownRef: (v) => (v === a ? REF_A : undefined) } });
    h.store.getState().addNode('image', { x: 0, y: 0 }, { result: a, candidates: [a, 'https://x/1.png'] });
    expect(h.autosave.saveSync()).toBe('full');
    const n = stored()!.pages._default.nodes[0];
    expect(n.data.result).toBe(REF_A);
    expect(n.data.candidates).toEqual([REF_A, 'https://x/1.png']);
  });

  it('when the text does not fit, leaves out only the values without a reference', async () => {
    const a = big('a');
    const b = big('b');
    h = harness({ deps: { knownRef: (v) => (v === a ? REF_A : undefined), offload: never as never } });
    refuseWrites((_key, value) => value.length > 150_000);
    h.store.getState().addNode('image', { x: 0, y: 0 }, { result: a, thumbnailUrl: 'data:image/png;base64,AA' });
    h.store.getState().addNode('image', { x: 400, y: 0 }, { result: b });
    expect(h.autosave.saveSync()).toBe('reduced');
    const [na, nb] = stored()!.pages._default.nodes;
    expect(na.data.result).toBe(REF_A);
    expect(na.data.thumbnailUrl).toBe('data:image/png;base64,AA');
    expect(nb.data.result).toBeUndefined();
    expect(stored()!.reduced).toBe(true);
  });

  it('a quick save that only fits in reduced form starts the full save, and the mirror gets the media', async () => {
    const b = big('b');
    h = harness();
    refuseWrites((_key, value) => value.length > 150_000);
    h.store.getState().addNode('image', { x: 0, y: 0 }, { result: b });
    await h.autosave.mirrorDecided;
    expect(h.autosave.saveSync()).toBe('reduced');
    await h.autosave.idle();
    expect(h.mirrorWrites.map((s) => s.pages._default.nodes[0].data.result)).toEqual([b]);
  });
});

describe('start-up references', () => {
  it('a reference the database does not hold is dropped; one it failed to read stays', async () => {
    h = harness({
      start: snapshotOf([node('a', { result: REF_A }), node('b', { result: REF_B, candidates: [REF_A, REF_B] })]),
      deps: { readRefs: async () => new Map([[REF_A, 'missing' as const], [REF_B, 'failed' as const]]) },
    });
    await h.autosave.refsRestored;
    const [a, b] = h.store.getState().nodes;
    expect(a.data.result).toBeUndefined();
    expect(b.data.result).toBe(REF_B);
    expect(b.data.candidates).toEqual([REF_B]);
  });

  it('read references come back as data addresses and the restored canvas is saved again', async () => {
    const a = big('a');
    h = harness({ start: snapshotOf([node('a', { result: REF_A })]), deps: { readRefs: async () => new Map([[REF_A, { value: a }]]) } });
    await h.autosave.refsRestored;
    expect(h.store.getState().nodes[0].data.result).toBe(a);
    expect(useSaveStatusStore.getState().status).toBe('pending');
  });
});

describe('mirror at start-up', () => {
  const local = snapshotOf([node('local')], { savedAt: 500 });
  const mirrorOf = (savedAt: number, extra: Partial<CanvasSnapshot> = {}) =>
    JSON.stringify(snapshotOf([node('mirror')], { savedAt, ...extra }));

  it.each<[string, CanvasSnapshot | null, string, string]>([
    ['a newer mirror replaces the canvas', local, mirrorOf(600), 'mirror'],
    ['an equal mirror is ignored', local, mirrorOf(500), 'local'],
    ['an older mirror is ignored', local, mirrorOf(400), 'local'],
    ['an equal mirror wins over a reduced local snapshot', { ...local, reduced: true }, mirrorOf(500), 'mirror'],
    ['an unreadable mirror is ignored', local, '{oops', 'local'],
  ])('%s', async (_name, start, mirrorText, expected) => {
    h = harness({ start, mirrorText });
    await h.autosave.mirrorDecided;
    expect(h.store.getState().nodes.map((n) => n.id)).toEqual([expected]);
    if (expected === 'mirror') expect(h.store.getState().hydratedAt).toBeGreaterThan(0);
  });

  it('a newer mirror comes back with its large media read from the media database', async () => {
    const a = big('m');
    h = harness({
      start: null,
      mirrorText: JSON.stringify(snapshotOf([node('mirror', { result: REF_A })], { savedAt: 700 })),
      deps: { readRefs: async () => new Map([[REF_A, { value: a }]]) },
    });
    await h.autosave.mirrorDecided;
    expect(h.store.getState().nodes[0].data.result === a).toBe(true);
  });

  it('changes made before the read keep the live canvas and the newer mirror is kept aside first', async () => {
    let settleRead!: (t: string | null) => void;
    const writes: string[] = [];
    h = harness({
      start: local,
      deps: {
        readMirrorText: () => new Promise((r) => (settleRead = r)),
        writeMirror: async () => (writes.push('canvas-state.json'), true),
        writeAppDataText: async (name) => (writes.push(name), true),
      },
    });
    h.store.getState().addNode('text', { x: 0, y: 0 }, { prompt: 'typed early' });
    await h.autosave.requestSave();
    settleRead(mirrorOf(900));
    await h.autosave.mirrorDecided;
    await h.autosave.idle();
    expect(h.store.getState().nodes.map((n) => n.data.prompt)).toContain('typed early');
    expect(writes).toEqual(['canvas-state.conflict-900.json', 'canvas-state.json']);
  });

  describe('content changed before the read', () => {
    const withView = snapshotOf([node('local')], { savedAt: 500, pages: { _default: { nodes: [node('local')], edges: [], groups: [], viewport: { x: 10, y: 20, zoom: 1 } } } });
    it.each<[string, CanvasSnapshot, (st: Store) => void, 'mirror' | 'conflict']>([
      ['the editor writing the stored viewport again', withView, (st) => st.getState().setPageViewport({ x: 10, y: 20, zoom: 1 }), 'mirror'],
      ['the first fit of a page without a stored viewport', local, (st) => st.getState().setPageViewport({ x: -40, y: 3, zoom: 0.8 }), 'mirror'],
      ['opening another, empty page', local, (st) => st.getState().setActivePage('c-new'), 'mirror'],
      ['a node selected', local, (st) => st.getState().setSelectedNodes(['local']), 'mirror'],
      ['the stored viewport moved', withView, (st) => st.getState().setPageViewport({ x: 11, y: 20, zoom: 1 }), 'conflict'],
      ['a prompt typed', local, (st) => st.getState().updateNodeData('local', { prompt: 'typed' }), 'conflict'],
      ['a node added', local, (st) => st.getState().addNode('text', { x: 0, y: 0 }), 'conflict'],
    ])('%s', async (_name, start, act, expected) => {
      let settleRead!: (t: string | null) => void;
      h = harness({ start, deps: { readMirrorText: () => new Promise((r) => (settleRead = r)) } });
      act(h.store);
      await vi.advanceTimersByTimeAsync(600);
      settleRead(mirrorOf(900));
      await h.autosave.mirrorDecided;
      await h.autosave.idle();
      if (expected === 'mirror') {
        expect(h.store.getState().nodes.map((n) => n.id)).toEqual(['mirror']);
        expect([...h.files.keys()]).toEqual([]);
      } else {
        expect(h.store.getState().nodes.map((n) => n.id)).toContain('local');
        expect([...h.files.keys()]).toEqual(['canvas-state.conflict-900.json']);
        expect(h.notices).toEqual(['较新的画布副本已另存为 canvas-state.conflict-900.json']);
      }
    });
  });

  it('a conflict copy that is refused holds the mirror file, this run and the next, until a copy is made', async () => {
    const text = mirrorOf(900);
    const run = async (copyWorks: boolean) => {
      let settleRead!: (t: string | null) => void;
      const mirrorWrites: string[] = [];
      h = harness({
        start: local,
        deps: {
          readMirrorText: () => new Promise((r) => (settleRead = r)),
          writeAppDataText: async (name, t) => {
            if (!copyWorks) return false;
            h!.files.set(name, t);
            return true;
          },
          writeMirror: async (t) => (mirrorWrites.push(t), true),
        },
      });
      h.store.getState().updateNodeData('local', { prompt: copyWorks ? 'second run' : 'typed early' });
      await vi.advanceTimersByTimeAsync(600);
      settleRead(text);
      await h.autosave.mirrorDecided;
      h.store.getState().updateNodeData('local', { prompt: 'after the read' });
      await vi.advanceTimersByTimeAsync(600);
      await h.autosave.idle();
      h.autosave.stop();
      return mirrorWrites;
    };
    expect(await run(false)).toEqual([]);
    expect(h!.notices).toEqual(['较新的画布副本未能另存，仍保留在 canvas-state.json 中']);
    expect(localStorage.getItem('varnel-canvas-mirror-hold-v1')).toBe('900');
    // the next start: the local snapshot is now newer, the held mirror is still not overwritten
    expect(await run(false)).toEqual([]);
    expect((await run(true)).map((t) => (JSON.parse(t) as CanvasSnapshot).pages._default.nodes[0].data.prompt).at(-1)).toBe('after the read');
    expect(h!.files.get('canvas-state.conflict-900.json')).toBe(text);
    expect(h!.notices).toEqual(['较新的画布副本已另存为 canvas-state.conflict-900.json']);
    expect(localStorage.getItem('varnel-canvas-mirror-hold-v1')).toBeNull();
  });

  it.each<[string, Partial<AutosaveDeps>, string[], number]>([
    ['an unreadable mirror is copied aside before the first mirror write', { readMirrorText: async () => '{"pages":' }, ['canvas-state.unreadable-first.json'], 1],
    [
      'an unreadable mirror that cannot be copied is never written over',
      { readMirrorText: async () => '[1,2]', writeAppDataText: async () => false },
      [],
      0,
    ],
    ['a mirror file that cannot be read is never written over', { readMirrorText: async () => Promise.reject('Permission denied (os error 13)') }, [], 0],
  ])('%s', async (_name, deps, copies, writes) => {
    const mirrorWrites: string[] = [];
    h = harness({ start: local, deps: { writeMirror: async (t) => (mirrorWrites.push(t), true), ...deps } });
    await h.autosave.mirrorDecided;
    h.store.getState().updateNodeData('local', { prompt: 'edit' });
    await vi.advanceTimersByTimeAsync(600);
    await h.autosave.idle();
    expect([...h.files.keys()]).toEqual(copies);
    expect(mirrorWrites).toHaveLength(writes);
  });
});

describe('start-up job reconnection', () => {
  const kept = () => node('v', { kind: 'video', status: 'error', jobId: 'job-1', jobPath: 'http://127.0.0.1:1/v1' });

  it('reconnects a kept job a moment after the keys are ready, once, and then says so', async () => {
    const h = harness({ start: snapshotOf([kept()]), deps: { keyVaultReady: async () => {} } });
    const resumed: string[] = [];
    h.store.setState({ resumeVideoPolling: async (n) => void resumed.push(n.id) });
    let settled = false;
    void h.autosave.jobsResumed.then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(100);
    expect([resumed, settled]).toEqual([[], false]);
    await vi.advanceTimersByTimeAsync(1000);
    expect([resumed, settled]).toEqual([['v'], true]);
  });

  it('stopped before then, it reconnects nothing and still settles', async () => {
    const h = harness({ start: snapshotOf([kept()]), deps: { keyVaultReady: async () => {} } });
    const resumed: string[] = [];
    h.store.setState({ resumeVideoPolling: async (n) => void resumed.push(n.id) });
    await vi.advanceTimersByTimeAsync(10);
    h.autosave.stop();
    await h.autosave.jobsResumed;
    await vi.advanceTimersByTimeAsync(2000);
    expect(resumed).toEqual([]);
  });
});

describe('an unreadable stored canvas', () => {
  const unreadable = '{"version":1,"pages":{"_default":{"nodes":[{"id":"a"';

  it.each<[string, string | null, boolean, 'written' | 'held']>([
    ['with a side key: saves go on, the desktop also keeps a side file', 'varnel-canvas-state-v1.unreadable-1', true, 'written'],
    ['without a side key: saves wait for the side file', null, true, 'written'],
    ['without any copy: saves are refused and say why, the text stays', null, false, 'held'],
  ])('%s', async (_name, sideKey, fileWorks, outcome) => {
    localStorage.setItem(CANVAS_STATE_KEY, unreadable);
    const mirrorWrites: string[] = [];
    const files = new Map<string, string>();
    h = harness({
      deps: {
        readAppDataText: async (name) => files.get(name) ?? null,
        writeAppDataText: async (name, text) => {
          if (!fileWorks) return false;
          files.set(name, text);
          return true;
        },
        writeMirror: async (t) => (mirrorWrites.push(t), true),
      },
      unreadable: { text: unreadable, sideKey },
    });
    h.store.getState().addNode('text', { x: 0, y: 0 }, { prompt: 'new work' });
    // the quick synchronous save of an error boundary never replaces a text without a copy
    if (!sideKey) expect(h.autosave.saveSync()).toBe('failed');
    await vi.advanceTimersByTimeAsync(600);
    await h.autosave.idle();
    if (fileWorks) expect([...files.entries()]).toEqual([['varnel-canvas-state-v1.unreadable-first.json', unreadable]]);
    if (outcome === 'written') {
      expect(stored()!.pages._default.nodes[0].data.prompt).toBe('new work');
      expect(useSaveStatusStore.getState().status).toBe('saved');
    } else {
      expect(localStorage.getItem(CANVAS_STATE_KEY)).toBe(unreadable);
      expect(useSaveStatusStore.getState()).toMatchObject({ status: 'failed', lastError: expect.stringContaining('无法读取') });
      expect(h.notices).toEqual(['保存失败']);
      // the mirror file is the one copy of the new work
      expect(mirrorWrites).toHaveLength(1);
    }
  });
});

describe('side files of texts that could not be read, over starts', () => {
  it.each<[string, (text: string) => Parameters<typeof harness>[0], string]>([
    ['the stored canvas', (text) => ({ unreadable: { text, sideKey: 'varnel-canvas-state-v1.unreadable-1' } }), 'varnel-canvas-state-v1.unreadable-'],
    ['the mirror file', (text) => ({ start: snapshotOf([node('local')]), mirrorText: text }), 'canvas-state.unreadable-'],
  ])('%s: the same text at three starts is kept once; of other texts the first and the newest', async (_name, start, prefix) => {
    const files = new Map<string, string>();
    const folder: Partial<AutosaveDeps> = {
      readAppDataText: async (name) => files.get(name) ?? null,
      writeAppDataText: async (name, text) => (files.set(name, text), true),
    };
    const startWith = async (text: string) => {
      h = harness({ ...start(text), deps: folder });
      await h.autosave.mirrorDecided;
      await vi.advanceTimersByTimeAsync(10);
      await h.autosave.idle();
      h.autosave.stop();
    };
    for (const text of ['{"a":', '{"a":', '{"a":']) await startWith(text);
    expect([...files.entries()]).toEqual([[`${prefix}first.json`, '{"a":']]);
    for (const text of ['{"b":', '{"c":', '{"c":']) await startWith(text);
    expect(Object.fromEntries(files)).toEqual({ [`${prefix}first.json`]: '{"a":', [`${prefix}newest.json`]: '{"c":' });
  });
});

describe('page close', () => {
  it('writes the last change at once and keeps the desktop window until the mirror file has it', async () => {
    const store = createCanvasStore(canvasStartFromSnapshot(null));
    const mirrored: string[] = [];
    let finishMirror!: (ok: boolean) => void;
    const autosave = startCanvasAutosave(store, {
      ...fakeDeps(recorded()),
      writeMirror: (text) => new Promise((resolve) => (mirrored.push(text), (finishMirror = resolve))),
    })!;
    await autosave.mirrorDecided;
    const held: Promise<unknown>[] = [];
    vi.stubGlobal('desktopBridge', { invoke: vi.fn(), holdClose: (work: Promise<unknown>) => held.push(work) });
    try {
      store.getState().addNode('text', { x: 0, y: 0 }, { prompt: '最后一句' });
      window.dispatchEvent(new Event('beforeunload'));
      expect(stored()?.pages._default.nodes.map((n) => n.data.prompt)).toEqual(['最后一句']);
      expect(held).toHaveLength(1);
      let letGo = false;
      void held[0].then(() => (letGo = true));
      await vi.advanceTimersByTimeAsync(0);
      expect(mirrored).toHaveLength(1);
      expect(letGo).toBe(false);
      finishMirror(true);
      await held[0];
      expect((JSON.parse(mirrored[0]) as CanvasSnapshot).pages._default.nodes[0].data.prompt).toBe('最后一句');
      // the pending timer went with the close: nothing more is written
      await vi.advanceTimersByTimeAsync(5000);
      expect(mirrored).toHaveLength(1);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe('credits of a result that lands as the page closes', () => {
  const lands = (store: Store, result: string) => {
    const id = store.getState().addNode('image', { x: 0, y: 0 }, { prompt: '雨夜' });
    store.getState().updateNodeData(id, { status: 'done', result, history: [{ at: 1, prompt: '雨夜', params: {}, resultRef: result, cost: 80 }] });
  };
  /** The result of the stored snapshot's one node, and of the mirror file's last one. */
  const whereKept = (mirrorWrites: CanvasSnapshot[]) => ({
    local: stored()?.pages._default?.nodes[0]?.data.history?.[0]?.resultRef,
    mirror: mirrorWrites.at(-1)?.pages._default?.nodes[0]?.data.history?.[0]?.resultRef,
  });
  const a = big('a');

  it.each<[string, { closing: boolean; refuse?: (value: string) => boolean; mirror?: boolean; result?: string }, { settled: string[]; at: object }]>([
    ['while the page lives: settled at once, its save follows', { closing: false }, { settled: ['h-1'], at: { local: undefined, mirror: undefined } }],
    ['closing: written at once, settled once local storage holds it', { closing: true }, { settled: ['h-1'], at: { local: 'https://x/r.png', mirror: undefined } }],
    [
      'closing, local storage full: settled once the mirror file holds it',
      { closing: true, refuse: () => true },
      { settled: ['h-1'], at: { local: undefined, mirror: 'https://x/r.png' } },
    ],
    [
      'closing, the quick write leaves a large result out: settled once the full save has written it',
      { closing: true, refuse: (value) => value.includes(a), result: a },
      { settled: ['h-1'], at: { local: REF_A, mirror: undefined } },
    ],
    ['closing, nothing can be written: never settled (it goes back at the next start)', { closing: true, refuse: () => true, mirror: false }, { settled: [], at: {} }],
  ])('%s', async (_name, c, expected) => {
    const out = recorded();
    const at: object[] = [];
    const store = createCanvasStore(canvasStartFromSnapshot(null));
    const autosave = createCanvasAutosave(
      store,
      { snapshot: null },
      {
        ...fakeDeps(out),
        offload: async (snap) => mapSnapshotMedia(snap, (v) => (v === a ? REF_A : v)),
        writeMirror: async (text) => {
          if (c.mirror === false) return false;
          out.mirrorWrites.push(JSON.parse(text) as CanvasSnapshot);
          return true;
        },
        settleHold: (id) => {
          out.settled.push(id);
          at.push(whereKept(out.mirrorWrites));
        },
      },
    );
    h = { store, autosave, ...out };
    await autosave.mirrorDecided;
    if (c.refuse) refuseWrites((key, value) => key === CANVAS_STATE_KEY && c.refuse!(value));
    if (c.closing) autosave.beforeUnload();
    lands(store, c.result ?? 'https://x/r.png');
    const writing = autosave.chargeWhenKept('h-1');
    expect(writing === null).toBe(!c.closing);
    await writing;
    expect(out.settled).toEqual(expected.settled);
    if (expected.settled.length) expect(at).toEqual([expected.at]);
    // the debounce's timer is not what settles it
    await vi.advanceTimersByTimeAsync(5000);
    await autosave.idle();
    expect(out.settled).toEqual(expected.settled);
  });
});
