import { bytesToBase64 } from './demo';
import { isAssetRef, loadBlob } from './mediaStore';

/**
 * Media addresses taken from an endpoint's answer are used only when they are
 * http(s), data: or blob: addresses; anything else (javascript:, file:, …)
 * counts as no address at all.
 */
export function acceptMediaUrl(value: unknown): string | undefined {
  if (typeof value !== 'string' || value === '') return undefined;
  return /^(https?:|data:|blob:)/i.test(value) ? value : undefined;
}

/** The data address of a Blob. */
export async function blobToDataUrl(blob: Blob, fallbackType = 'application/octet-stream'): Promise<string> {
  const bytes = new Uint8Array(await blob.arrayBuffer());
  const type = blob.type || fallbackType;
  return `data:${type};base64,${bytesToBase64(bytes)}`;
}

/** An address usable as a picture input of a video job, or undefined. */
export async function normalizeMediaUrl(value: string | undefined | null): Promise<string | undefined> {
  if (!value) return undefined;
  if (/^(https?:\/\/|data:image\/)/i.test(value)) return value;
  if (isAssetRef(value)) return (await loadBlob(value)) ?? undefined;
  if (/^blob:/i.test(value)) {
    try {
      const response = await fetch(value);
      return await blobToDataUrl(await response.blob());
    } catch {
      return undefined;
    }
  }
  return value;
}
