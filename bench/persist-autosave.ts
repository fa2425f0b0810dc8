/**
 * Canvas autosave costs on a canvas of 1,000 nodes, 20 of them holding a
 * 300,000-character picture that the media store already keeps by reference:
 *  - the main-thread time of one full save (build, offload, JSON text, local
 *    storage write) beside the floor of JSON.stringify plus setItem of the
 *    same offloaded snapshot, as a ratio (goal at most 1.5);
 *  - the saves caused by 20 running nodes ticking progress every 120 ms for
 *    10 seconds (goal 0).
 * Local storage is an in-memory stand-in here, the same for both figures.
 */
import 'fake-indexeddb/auto';
import { fastestPair } from './support/fastestPair';
import { initBlobRefCache } from '../web/gateway/mediaStore';
import { createCanvasStore } from '../web/canvas/engine/store/canvasStore';
import type { CanvasNode } from '../web/canvas/engine/types';
import { createCanvasAutosave, type AutosaveDeps } from '../web/canvas/persistence/autosave';
import { offloadLargeMedia } from '../web/canvas/persistence/assets';
import { CANVAS_STATE_KEY, buildCanvasSnapshotOf } from '../web/canvas/persistence/snapshot';

class MemoryStorage {
  private map = new Map<string, string>();
  get length() {
    return this.map.size;
  }
  getItem(k: string) {
    return this.map.get(k) ?? null;
  }
  setItem(k: string, v: string) {
    this.map.set(k, String(v));
  }
  removeItem(k: string) {
    this.map.delete(k);
  }
  clear() {
    this.map.clear();
  }
  key(i: number) {
    return [...this.map.keys()][i] ?? null;
  }
}

const g = globalThis as unknown as Record<string, unknown>;
const storage = new MemoryStorage();
g.window = globalThis;
g.localStorage = storage;

const NODES = 1000;
const LARGE = 20;
const cache = initBlobRefCache();
const nodes: CanvasNode[] = [];
for (let i = 0; i < NODES; i += 1) {
  const kind = i < LARGE ? 'image' : 'text';
  const data: CanvasNode['data'] = { kind, label: `节点 ${i}`, status: 'done', prompt: `第 ${i} 个节点的提示词，写得长一些，像真实的用户输入一样。`.repeat(3) };
  if (i < LARGE) {
    const picture = 'data:image/png;base64,' + String.fromCharCode(65 + (i % 26)).repeat(300_000) + i;
    data.result = picture;
    data.history = [{ at: i, prompt: 'p', params: {}, resultRef: picture }];
    cache.set(picture, `asset:${String(i).padStart(8, '0')}-0000-4000-8000-000000000000`);
  } else {
    data.result = `https://cdn.example.com/results/${i}.png`;
  }
  nodes.push({ id: `${kind}-${i}`, type: kind, position: { x: (i * 37) % 4000, y: (i * 91) % 3000 }, data });
}
const edges = nodes.slice(1).map((n, i) => ({ id: `e${i}`, source: nodes[i].id, target: n.id }));
const store = createCanvasStore({ nodes, edges });

const statuses: string[] = [];
const never = () => new Promise<void>(() => {});
const deps: Partial<AutosaveDeps> = {
  readMirrorText: async () => null,
  writeMirror: async () => true,
  writeAppDataText: async () => true,
  keyVaultReady: never,
  notify: () => {},
  setStatus: (s) => {
    statuses.push(s);
  },
};
const autosave = createCanvasAutosave(store, { snapshot: null }, deps);

const offloaded = await offloadLargeMedia(buildCanvasSnapshotOf(store.getState()));
const [saveMs, floorMs] = await fastestPair(
  60,
  () => autosave.requestSave(),
  () => {
    storage.setItem(CANVAS_STATE_KEY, JSON.stringify(offloaded));
  },
);
const text = storage.getItem(CANVAS_STATE_KEY)!;
if (text.includes('data:image')) throw new Error('the saved text still holds a large picture inline');

// 20 running nodes, a progress tick every 120 ms for 10 s, written as the engine writes them.
statuses.length = 0;
const running = nodes.slice(LARGE, LARGE + 20).map((n) => n.id);
for (const id of running) store.getState().updateNodeData(id, { status: 'generating', progress: 0, stageText: '生成中' });
statuses.length = 0;
const ticks = Math.floor(10_000 / 120);
for (let t = 1; t <= ticks; t += 1) {
  for (const id of running) store.getState().updateNodeData(id, { progress: Math.min(99, t), stageText: `生成中 ${t}%` });
}
// let any debounce that was started run out
await new Promise((r) => setTimeout(r, 700));
await autosave.idle();
const saves = statuses.filter((s) => s === 'saving').length;
const pending = statuses.filter((s) => s === 'pending').length;
autosave.stop();

console.log(`canvas of ${NODES} nodes, ${LARGE} large media held as references, saved text ${(text.length / 1024).toFixed(0)} KiB`);
console.log(
  `one autosave ${saveMs.toFixed(2)} ms | floor JSON.stringify + setItem ${floorMs.toFixed(2)} ms | ratio ${(saveMs / floorMs).toFixed(2)} (goal ≤ 1.5)`,
);
console.log(`20 nodes ticking progress for 10 s (${ticks * running.length} writes): saves ${saves}, pending marks ${pending} (goal 0)`);
