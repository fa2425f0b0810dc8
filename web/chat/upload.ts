/** Picked media files become finished nodes on the live canvas page, one after another. */
import type { NodeKind } from '../canvas/engine';
import type { CanvasAccess } from './chatCommands';

/** The node kind a file becomes, or null for a file that is skipped. */
export function uploadKind(type: string): NodeKind | null {
  if (type.startsWith('video/')) return 'video';
  if (type.startsWith('audio/')) return 'audio';
  if (type.startsWith('image/')) return 'image';
  return null;
}

function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error('file could not be read'));
    reader.readAsDataURL(file);
  });
}

/** Adds one node per media file, in order; a file that cannot be read ends the run (earlier ones stay). Returns the new ids. */
export async function uploadToCanvas(files: readonly File[], canvas: CanvasAccess): Promise<string[]> {
  const made: string[] = [];
  for (const file of files) {
    const kind = uploadKind(file.type);
    if (!kind) continue;
    const url = await readAsDataUrl(file);
    made.push(
      canvas.getState().addNode(kind, undefined, {
        result: url,
        ...(kind === 'image' ? { thumbnailUrl: url } : {}),
        status: 'done',
        progress: 100,
        label: file.name,
        prompt: file.name,
      }),
    );
  }
  return made;
}
