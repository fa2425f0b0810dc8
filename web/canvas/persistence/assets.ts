/**
 * Offloading large data addresses into the media database before a save, and
 * reading references back at start-up.
 */
import { isAssetRef, isLargeDataUrl, knownRef, readRefs, storeBlob, type AssetRef, type RefReader } from '../../gateway/mediaStore';
import { collectMedia, mapSnapshotMedia, swapKnownRefs, type CanvasSnapshot } from './snapshot';

// The reference reader lives with the media database; the canvas persistence keeps its names.
export { knownRef, readRefs, type RefRead, type RefReader } from '../../gateway/mediaStore';

/**
 * A copy whose large data addresses are references. Values the cache knows
 * cost nothing; the others are stored one after another. A value the store
 * cannot take stays inline.
 */
export async function offloadLargeMedia(
  snapshot: CanvasSnapshot,
  store: (dataUrl: string) => Promise<AssetRef | null> = storeBlob,
): Promise<CanvasSnapshot> {
  // One walk when the cache knows every large value (the usual case).
  const { snapshot: first, missing } = swapKnownRefs(snapshot, knownRef);
  if (missing.size === 0) return first;
  const refs = new Map<string, AssetRef>();
  for (const value of missing) {
    const ref = await store(value);
    if (ref) refs.set(value, ref);
  }
  if (refs.size === 0) return first;
  return mapSnapshotMedia(first, (value) => (isLargeDataUrl(value) ? (refs.get(value) ?? value) : value));
}

/** The outcome of reading every reference of a snapshot. */
export interface RestoredRefs {
  snapshot: CanvasSnapshot;
  /** reference → data address, for the references that were read. */
  values: Map<AssetRef, string>;
  /** References the database answered it does not hold. */
  missing: Set<AssetRef>;
}

/**
 * A copy whose references are data addresses again. A reference the database
 * does not hold is dropped; one it could not read (the database failed) stays,
 * so a passing failure never becomes a loss at the next save.
 */
export async function restoreAssetRefsDetailed(snapshot: CanvasSnapshot, reader: RefReader = readRefs): Promise<RestoredRefs> {
  const refs = [...new Set(collectMedia(snapshot, isAssetRef))];
  const values = new Map<AssetRef, string>();
  const missing = new Set<AssetRef>();
  if (refs.length === 0) return { snapshot, values, missing };
  const reads = await reader(refs);
  for (const ref of refs) {
    const read = reads.get(ref) ?? 'failed';
    if (read === 'missing') missing.add(ref);
    else if (read !== 'failed') values.set(ref, read.value);
  }
  const restored = mapSnapshotMedia(snapshot, (value) => {
    if (!isAssetRef(value)) return value;
    if (missing.has(value)) return undefined;
    return values.get(value) ?? value;
  });
  return { snapshot: restored, values, missing };
}

export async function restoreAssetRefs(snapshot: CanvasSnapshot, reader: RefReader = readRefs): Promise<CanvasSnapshot> {
  return (await restoreAssetRefsDetailed(snapshot, reader)).snapshot;
}
