/**
 * Material library writes with 500 materials, 200 of them pictures whose data
 * the media database keeps by reference:
 *  - the main-thread time of one rename (the change, the stored form of the
 *    whole list, its JSON text and the local storage write) beside the floor
 *    of JSON.stringify plus setItem of the same stored list, as a ratio (goal
 *    at most 1.5);
 *  - the pictures written to the media database by that rename (goal 0),
 *    after the canvas has pushed 100 pictures of its own through the media
 *    cache, as a working session does.
 * Local storage is an in-memory stand-in, the same for both figures.
 */
import 'fake-indexeddb/auto';
import { fastestPair } from './support/fastestPair';
import { initBlobRefCache, storeBlob } from '../web/gateway/mediaStore';
import { createMaterialLibrary } from '../web/library/materialStore';
import type { MaterialInput } from '../web/library/materials';

class MemoryStorage {
  private map = new Map<string, string>();
  getItem(k: string) {
    return this.map.get(k) ?? null;
  }
  setItem(k: string, v: string) {
    this.map.set(k, String(v));
  }
}

const MATERIALS = 500;
const MEDIA = 200;
const CANVAS_MEDIA = 100;
const KEY = 'varnel-materials';

const storage = new MemoryStorage();
(globalThis as unknown as { localStorage: MemoryStorage }).localStorage = storage;
const cache = initBlobRefCache();
let blobWrites = 0;
const countingStore = async (dataUrl: string) => {
  if (!cache.has(dataUrl)) blobWrites += 1;
  return storeBlob(dataUrl);
};

const picture = (i: number) => 'data:image/png;base64,' + String.fromCharCode(65 + (i % 26)).repeat(40_000) + i;
const library = createMaterialLibrary({ storeBlob: countingStore });
await library.restored;
const { store } = library;
for (let i = MATERIALS - 1; i >= 0; i -= 1) {
  const media = i < MEDIA;
  const input: MaterialInput = media
    ? { name: `海报 2026/1/2 10:00:00 #${i}`, type: 'image', url: picture(i), thumbnail: picture(i), folderId: null, tags: ['画布', '海报'], size: 40_000, meta: { model: 'flux.1-pro' } }
    : {
        name: `文案 ${i}`,
        type: i % 3 === 0 ? 'video' : 'prompt',
        url: i % 3 === 0 ? `https://cdn.example.com/results/${i}.mp4` : `第 ${i} 段文案，写得长一些，像真实的生成结果一样。`.repeat(4),
        thumbnail: '',
        folderId: i % 7 === 0 ? 'folder-abcdef' : null,
        tags: ['画布', '文案'],
        size: 200,
        meta: { model: 'deepseek-chat' },
      };
  store.getState().addMaterial(input);
}
await library.idle();
const firstWrites = blobWrites;

// the canvas's own large media pass through the same bounded cache
for (let i = 0; i < CANVAS_MEDIA; i += 1) await storeBlob('data:image/png;base64,canvas' + 'x'.repeat(1000) + i);

let n = 0;
const target = store.getState().materials[MATERIALS / 2]!.id;
blobWrites = 0;
const storedList = JSON.parse(storage.getItem(KEY)!);
const [renameMs, floorMs] = await fastestPair(
  80,
  async () => {
    n += 1;
    store.setState((s) => ({ materials: s.materials.map((m) => (m.id === target ? { ...m, name: `改名 ${n}` } : m)) }));
    await library.idle();
  },
  () => {
    storage.setItem(`${KEY}-floor`, JSON.stringify(storedList));
  },
);
const text = storage.getItem(KEY)!;
if (text.includes('base64')) throw new Error('the stored list still holds a picture inline');
if (!text.includes(`改名 ${n}`)) throw new Error('the last rename was not stored');
library.stop();

console.log(
  `material library of ${MATERIALS} materials, ${MEDIA} pictures by reference (first write stored ${firstWrites}), stored list ${(text.length / 1024).toFixed(0)} KiB`,
);
console.log(`one rename ${renameMs.toFixed(3)} ms | floor JSON.stringify + setItem ${floorMs.toFixed(3)} ms | ratio ${(renameMs / floorMs).toFixed(2)} (goal ≤ 1.5)`);
console.log(`pictures written to the media database by ${n} renames after ${CANVAS_MEDIA} canvas pictures passed the cache: ${blobWrites} (goal 0)`);
