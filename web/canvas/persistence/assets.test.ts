import { beforeEach, describe, expect, it } from 'vitest';
import { initBlobRefCache, storeBlob } from '../../gateway/mediaStore';
import { node } from '../engine/testFixtures';
import { offloadLargeMedia, readRefs, restoreAssetRefs } from './assets';
import type { CanvasSnapshot } from './snapshot';

const big = (ch: string) => 'data:image/png;base64,' + ch.repeat(200_001);
const snap = (nodes: ReturnType<typeof node>[]): CanvasSnapshot => ({
  version: 1,
  savedAt: 1,
  pages: { p: { nodes, edges: [], groups: [] } },
  characters: [],
});

beforeEach(() => {
  initBlobRefCache();
});

describe('offloadLargeMedia', () => {
  it('stores each large value once, keeps small ones and untouched nodes, and leaves the source alone', async () => {
    const a = big('a');
    const stored: string[] = [];
    const store = async (v: string) => (stored.push(v), `asset:${String(stored.length).padStart(8, '0')}-0000-4000-8000-000000000000`);
    const plain = node('plain', { result: 'https://x/y.png' });
    const source = snap([
      node('n', { result: a, thumbnailUrl: 'data:image/png;base64,AA', candidates: [a, 'https://x/1.png'], history: [{ at: 1, prompt: '', params: {}, resultRef: a }] }),
      plain,
    ]);
    const out = await offloadLargeMedia(source, store);
    const n = out.pages.p.nodes[0].data;
    expect(stored).toHaveLength(1);
    expect(n.result).toMatch(/^asset:/);
    expect(n.candidates).toEqual([n.result, 'https://x/1.png']);
    expect(n.history![0].resultRef).toBe(n.result);
    expect(n.thumbnailUrl).toBe('data:image/png;base64,AA');
    expect(out.pages.p.nodes[1]).toBe(plain);
    expect(source.pages.p.nodes[0].data.result).toBe(a);
  });

  it('a value the media store cannot take stays inline beside one it took in the same save', async () => {
    const ref = 'asset:00000001-0000-4000-8000-000000000000';
    const store = async (v: string) => (v === big('a') ? ref : null);
    const out = await offloadLargeMedia(snap([node('n', { result: big('a'), candidates: [big('a'), big('b')] }), node('m', { result: big('b') })]), store);
    expect(out.pages.p.nodes[0].data).toMatchObject({ result: ref, candidates: [ref, big('b')] });
    expect(out.pages.p.nodes[1].data.result).toBe(big('b'));
  });

  it('nothing large: the same snapshot', async () => {
    const s = snap([node('n', { result: 'data:image/png;base64,AA' })]);
    expect(await offloadLargeMedia(s, async () => null)).toBe(s);
  });
});

describe('restoreAssetRefs against the media database', () => {
  it('read references come back; a key the database does not hold is dropped', async () => {
    const a = big('c');
    const ref = (await storeBlob(a))!;
    const gone = 'asset:00000000-0000-4000-8000-000000000000';
    const reads = await readRefs([ref, gone]);
    expect(reads.get(gone)).toBe('missing');
    const out = await restoreAssetRefs(snap([node('n', { result: ref, candidates: [gone, ref], thumbnailUrl: gone })]));
    const n = out.pages.p.nodes[0].data;
    expect(n.result).toBe(a);
    expect(n.candidates).toEqual([a]);
    expect('thumbnailUrl' in n).toBe(false);
  });
});
