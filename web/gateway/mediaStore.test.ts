import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  BlobRefCache,
  blobRefCache,
  initBlobRefCache,
  isAssetRef,
  isLargeDataUrl,
  loadBlob,
  storeBlob,
} from './mediaStore';
import { assetCount, deleteAssetDb } from './testSupport';
import { randomUuid } from './uuid';

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

beforeEach(async () => {
  await deleteAssetDb();
  initBlobRefCache();
});

afterEach(() => vi.unstubAllGlobals());

describe('references and thresholds', () => {
  it.each([
    [`asset:${randomUuid()}`, true],
    ['asset:5F0C2A4B-1D2E-4F3A-9B8C-7D6E5F4A3B2C', true],
    ['asset:这是一段以 asset: 开头的回答', false],
    ['asset:', false],
    [' asset:5f0c2a4b-1d2e-4f3a-9b8c-7d6e5f4a3b2c', false],
    ['asset:5f0c2a4b-1d2e-4f3a-9b8c-7d6e5f4a3b2c-extra', false],
    [42, false],
  ])('isAssetRef(%s) is %s', (value, expected) => expect(isAssetRef(value)).toBe(expected));

  it.each([
    ['data:' + 'a'.repeat(199_995), false],
    ['data:' + 'a'.repeat(199_996), true],
    ['https://' + 'a'.repeat(300_000), false],
    [undefined, false],
  ])('isLargeDataUrl at %#', (value, expected) => {
    expect(isLargeDataUrl(value)).toBe(expected);
  });

  it('the threshold sits between 200,000 and 200,001 characters', () => {
    expect(('data:' + 'a'.repeat(199_995)).length).toBe(200_000);
  });

  it('UUIDs come from getRandomValues when randomUUID is missing', () => {
    const getRandomValues = vi.fn((bytes: Uint8Array) => bytes.fill(0xab));
    vi.stubGlobal('crypto', { getRandomValues });
    const id = randomUuid();
    expect(id).toMatch(UUID);
    expect(id).toBe('abababab-abab-4bab-abab-abababababab');
    expect(getRandomValues).toHaveBeenCalledOnce();
  });
});

describe('BlobRefCache', () => {
  it('drops the earliest pair at the limit; re-setting a present key keeps its place', () => {
    const cache = new BlobRefCache(3);
    cache.set('a', 'ra');
    cache.set('b', 'rb');
    cache.set('c', 'rc');
    cache.set('a', 'ra2');
    cache.set('d', 'rd');
    expect([cache.get('a'), cache.get('b'), cache.get('c'), cache.get('d'), cache.size]).toEqual([
      undefined,
      'rb',
      'rc',
      'rd',
      3,
    ]);
  });
});

describe('storeBlob and loadBlob', () => {
  const dataUrl = (i: number) => `data:text/plain;base64,${btoa(`value-${i}`)}`;

  it('stores once per value and run, and reads it back', async () => {
    const ref = await storeBlob(dataUrl(1));
    expect(ref).toMatch(/^asset:/);
    expect(isAssetRef(ref)).toBe(true);
    expect(await storeBlob(dataUrl(1))).toBe(ref);
    expect(await assetCount()).toBe(1);
    expect(await loadBlob(ref!)).toBe(dataUrl(1));
  });

  it('a loaded value is cached under its reference, so storing it again writes nothing', async () => {
    const ref = await storeBlob(dataUrl(2));
    initBlobRefCache(); // as after a restart
    expect(await loadBlob(ref!)).toBe(dataUrl(2));
    expect(await storeBlob(dataUrl(2))).toBe(ref);
    expect(await assetCount()).toBe(1);
  });

  it('after 201 values the first has left the cache: storing it again writes a second copy, the old reference still reads', async () => {
    const first = await storeBlob(dataUrl(0));
    for (let i = 1; i <= 200; i++) await storeBlob(dataUrl(i));
    expect(blobRefCache().size).toBe(200);
    expect(blobRefCache().has(dataUrl(0))).toBe(false);
    const again = await storeBlob(dataUrl(0));
    expect(again).not.toBe(first);
    expect(await assetCount()).toBe(202);
    expect(await loadBlob(first!)).toBe(dataUrl(0));
  });

  it('an unknown reference reads as null', async () => {
    expect(await loadBlob(`asset:${randomUuid()}`)).toBeNull();
  });

  it('without a browser database both operations resolve to null and the cache is unchanged', async () => {
    vi.stubGlobal('indexedDB', undefined);
    expect(await storeBlob(dataUrl(3))).toBeNull();
    expect(await loadBlob(`asset:${randomUuid()}`)).toBeNull();
    expect(blobRefCache().size).toBe(0);
  });

  it('a failing open resolves to null', async () => {
    vi.stubGlobal('indexedDB', {
      open() {
        const request: Record<string, unknown> = { error: new Error('quota') };
        queueMicrotask(() => (request.onerror as () => void)());
        return request;
      },
    });
    expect(await storeBlob(dataUrl(4))).toBeNull();
  });
});
