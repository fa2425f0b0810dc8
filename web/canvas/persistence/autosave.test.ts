import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createCanvasStore } from '../engine/store/canvasStore';
import { node } from '../engine/testFixtures';
import { isSaveWorthyChange } from './changeRule';
import { createCanvasAutosave, resetCanvasAutosave, type AutosaveDeps, type CanvasAutosave } from './autosave';
import { initSaveStatusStore, nextSaveStatus, useSaveStatusStore, type SaveStatus } from './saveStatusStore';
import { CANVAS_STATE_KEY, canvasStartFromSnapshot, parseCanvasSnapshot, type CanvasSnapshot } from './snapshot';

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
}

function stored(): CanvasSnapshot | null {
  return parseCanvasSnapshot(localStorage.getItem(CANVAS_STATE_KEY));
}

function snapshotOf(nodes: ReturnType<typeof node>[], extra: Partial<CanvasSnapshot> = {}): CanvasSnapshot {
  return { version: 1, savedAt: 100, activePageId: '', pages: { _default: { nodes, edges: [], groups: [] } }, characters: [], ...extra };
}

function harness(opts: { start?: CanvasSnapshot | null; deps?: Partial<AutosaveDeps>; mirrorText?: string | null } = {}): Harness {
  const start = opts.start ?? null;
  const store = createCanvasStore(canvasStartFromSnapshot(start));
  const statuses: SaveStatus[] = [];
  const notices: string[] = [];
  const mirrorWrites: CanvasSnapshot[] = [];
  const files = new Map<string, string>();
  let clock = 1000;
  const autosave = createCanvasAutosave(
    store,
    { snapshot: start },
    {
      offload: async (s) => s,
      readRefs: async (refs) => new Map(refs.map((r) => [r, 'missing' as const])),
      knownRef: () => undefined,
      readMirrorText: async () => opts.mirrorText ?? null,
      writeMirror: async (text) => {
        mirrorWrites.push(JSON.parse(text) as CanvasSnapshot);
        return true;
      },
      writeAppDataText: async (name, text) => {
        files.set(name, text);
        return true;
      },
      keyVaultReady: never,
      hasRunningTask: () => false,
      notify: (n) => notices.push(n.title),
      setStatus: (status, savedAt, error) => {
        statuses.push(status);
        useSaveStatusStore.getState().setStatus(status, savedAt, error);
      },
      now: () => (clock += 10),
      ...opts.deps,
    },
  );
  return { store, autosave, statuses, notices, mirrorWrites, files };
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
});

describe('save status', () => {
  it.each<[string, Parameters<typeof nextSaveStatus>, object]>([
    ['failed keeps the message', [{ status: 'saving', lastSavedAt: 5 }, 'failed', undefined, 'boom'], { status: 'failed', lastSavedAt: 5, lastError: 'boom' }],
    ['pending after a failure clears it', [{ status: 'failed', lastSavedAt: 5, lastError: 'boom' }, 'pending'], { status: 'pending', lastSavedAt: 5 }],
    ['failed again without a message keeps the old one', [{ status: 'failed', lastSavedAt: null, lastError: 'a' }, 'failed'], { status: 'failed', lastSavedAt: null, lastError: 'a' }],
    ['saved takes the time', [{ status: 'saving', lastSavedAt: 5 }, 'saved', 9], { status: 'saved', lastSavedAt: 9 }],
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

  it('when both writes fail: "failed" with its message, the old text intact, no mirror write', async () => {
    localStorage.setItem(CANVAS_STATE_KEY, 'previous');
    h = harness();
    refuseWrites(() => true);
    h.store.getState().addNode('text', { x: 0, y: 0 });
    await h.autosave.requestSave();
    await h.autosave.idle();
    expect(useSaveStatusStore.getState()).toMatchObject({ status: 'failed', lastError: 'localStorage 写入失败' });
    restoreStorage?.();
    expect(localStorage.getItem(CANVAS_STATE_KEY)).toBe('previous');
    expect(h.mirrorWrites).toHaveLength(0);
    h.store.getState().addNode('text', { x: 9, y: 0 });
    expect(useSaveStatusStore.getState()).not.toHaveProperty('lastError');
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
});
