import { randomUuid } from './uuid';

/** A short stand-in for a large data address kept in the browser database. */
export type AssetRef = string;

export const ASSET_DB_NAME = 'varnel-assets-v1';
export const ASSET_STORE_NAME = 'blobs';
/** Data addresses longer than this are moved out of local storage. */
export const LARGE_DATA_URL_CHARS = 200_000;
export const BLOB_REF_CACHE_LIMIT = 200;

const ASSET_REF_PATTERN = /^asset:[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

/** True only for "asset:" followed by a canonical UUID, so a text that merely starts with "asset:" stays text. */
export function isAssetRef(value: unknown): value is AssetRef {
  return typeof value === 'string' && ASSET_REF_PATTERN.test(value);
}

export function isLargeDataUrl(value: unknown): value is string {
  return typeof value === 'string' && value.startsWith('data:') && value.length > LARGE_DATA_URL_CHARS;
}

/**
 * Data address → reference, in insertion order, at most 200 pairs, so the
 * same value is not written twice while the program runs.
 */
export class BlobRefCache {
  private map = new Map<string, AssetRef>();
  constructor(private readonly limit = BLOB_REF_CACHE_LIMIT) {}

  get(dataUrl: string): AssetRef | undefined {
    return this.map.get(dataUrl);
  }

  has(dataUrl: string): boolean {
    return this.map.has(dataUrl);
  }

  set(dataUrl: string, ref: AssetRef): void {
    if (!this.map.has(dataUrl) && this.map.size >= this.limit) {
      const oldest = this.map.keys().next();
      if (!oldest.done) this.map.delete(oldest.value);
    }
    this.map.set(dataUrl, ref);
  }

  get size(): number {
    return this.map.size;
  }
}

let cache: BlobRefCache | null = null;

/** Creates the cache at start-up (and anew in tests). */
export function initBlobRefCache(): BlobRefCache {
  cache = new BlobRefCache();
  return cache;
}

export function blobRefCache(): BlobRefCache {
  if (!cache) throw new Error('blobRefCache was used before it was created');
  return cache;
}

/** Opens the media database, creating its store on first use. */
export function openAssetDb(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    if (typeof indexedDB === 'undefined') {
      reject(new Error('no browser database'));
      return;
    }
    const request = indexedDB.open(ASSET_DB_NAME, 1);
    request.onupgradeneeded = () => {
      const db = request.result;
      if (!db.objectStoreNames.contains(ASSET_STORE_NAME)) db.createObjectStore(ASSET_STORE_NAME);
    };
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error('open failed'));
    request.onblocked = () => reject(new Error('open blocked'));
  });
}

function putValue(db: IDBDatabase, key: string, value: string): Promise<void> {
  return new Promise((resolve, reject) => {
    const tx = db.transaction(ASSET_STORE_NAME, 'readwrite');
    tx.objectStore(ASSET_STORE_NAME).put(value, key);
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error ?? new Error('write failed'));
    tx.onabort = () => reject(tx.error ?? new Error('write aborted'));
  });
}

function getValue(db: IDBDatabase, key: string): Promise<unknown> {
  return new Promise((resolve, reject) => {
    const tx = db.transaction(ASSET_STORE_NAME, 'readonly');
    const request = tx.objectStore(ASSET_STORE_NAME).get(key);
    tx.oncomplete = () => resolve(request.result);
    tx.onerror = () => reject(tx.error ?? new Error('read failed'));
    tx.onabort = () => reject(tx.error ?? new Error('read aborted'));
  });
}

/** Keeps a data address in the browser database; resolves to its reference, or null when that is impossible. */
export async function storeBlob(dataUrl: string): Promise<AssetRef | null> {
  const known = blobRefCache().get(dataUrl);
  if (known) return known;
  let db: IDBDatabase | undefined;
  try {
    db = await openAssetDb();
    const ref = `asset:${randomUuid()}`;
    await putValue(db, ref, dataUrl);
    blobRefCache().set(dataUrl, ref);
    return ref;
  } catch {
    return null;
  } finally {
    db?.close();
  }
}

/** Reads a stored data address back; null when it is not stored or the database cannot be used. */
export async function loadBlob(ref: AssetRef): Promise<string | null> {
  let db: IDBDatabase | undefined;
  try {
    db = await openAssetDb();
    const value = await getValue(db, ref);
    if (typeof value !== 'string') return null;
    blobRefCache().set(value, ref);
    return value;
  } catch {
    return null;
  } finally {
    db?.close();
  }
}

/** A reference read: the value, "missing" when the database holds no such key, "failed" when it could not answer. */
export type RefRead = { value: string } | 'missing' | 'failed';

export type RefReader = (refs: readonly AssetRef[]) => Promise<Map<AssetRef, RefRead>>;

/**
 * Reads references in one transaction, telling a key that does not exist
 * apart from a database that failed: only the first may lose the field.
 */
export const readRefs: RefReader = async (refs) => {
  const out = new Map<AssetRef, RefRead>();
  if (refs.length === 0) return out;
  let db: IDBDatabase | undefined;
  try {
    db = await openAssetDb();
    const opened = db;
    await new Promise<void>((resolve, reject) => {
      const tx = opened.transaction(ASSET_STORE_NAME, 'readonly');
      const store = tx.objectStore(ASSET_STORE_NAME);
      for (const ref of refs) {
        const request = store.get(ref);
        request.onsuccess = () => {
          const value: unknown = request.result;
          out.set(ref, typeof value === 'string' ? { value } : 'missing');
        };
      }
      tx.oncomplete = () => resolve();
      tx.onerror = () => reject(tx.error ?? new Error('read failed'));
      tx.onabort = () => reject(tx.error ?? new Error('read aborted'));
    });
  } catch {
    for (const ref of refs) if (!out.has(ref)) out.set(ref, 'failed');
  } finally {
    db?.close();
  }
  const cache = safeCache();
  for (const [ref, read] of out) if (typeof read === 'object') cache?.set(read.value, ref);
  return out;
};

function safeCache() {
  try {
    return blobRefCache();
  } catch {
    return null;
  }
}

/** The reference the media cache already holds for a data address (synchronous, no database). */
export function knownRef(dataUrl: string): AssetRef | undefined {
  return safeCache()?.get(dataUrl);
}
