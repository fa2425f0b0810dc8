/**
 * What the library page shows and does, as plain rules: which materials are
 * shown, the empty-state title, the type of an imported file, and the node a
 * material becomes on the canvas.
 */
import type { NodeKind } from '../canvas/engine/catalogue';
import type { NodeDataPatch } from '../canvas/engine/types';
import { fallbackCanvasPage, libraryText } from './catalogue';
import type { Material, MaterialType } from './materials';

/** Materials of the folder (all for null) whose name holds the trimmed search text, in store order. */
export function shownMaterials(materials: readonly Material[], folderId: string | null, search: string): Material[] {
  const q = search.trim().toLowerCase();
  return materials.filter((m) => (folderId === null || m.folderId === folderId) && (q === '' || m.name.toLowerCase().includes(q)));
}

/** Number of materials filed in each folder. */
export function folderCounts(materials: readonly Material[]): Map<string, number> {
  const out = new Map<string, number>();
  for (const m of materials) if (m.folderId !== null) out.set(m.folderId, (out.get(m.folderId) ?? 0) + 1);
  return out;
}

/** Title of the empty state: nothing at all, nothing in the selected folder, or nothing matching. */
export function emptyTitle(total: number, folderId: string | null): string {
  if (total === 0) return libraryText.emptyLibrary;
  if (folderId !== null) return libraryText.emptyFolder;
  return libraryText.noMatch;
}

/** The material type of a file, by the start of its media type. */
export function fileMaterialType(mediaType: string): MaterialType {
  if (mediaType.startsWith('image/')) return 'image';
  if (mediaType.startsWith('video/')) return 'video';
  if (mediaType.startsWith('audio/')) return 'audio';
  return 'prompt';
}

/** The canvas page materials go to: the open one, or the first page when none was ever opened. */
export const canvasTarget = (activePageId: string): string => activePageId || fallbackCanvasPage;

/** The node a material becomes: a text node holding a text, a finished node of its own kind for media. */
export function materialNode(m: Pick<Material, 'type' | 'name' | 'url' | 'thumbnail'>): { kind: NodeKind; data: NodeDataPatch } {
  if (m.type === 'prompt') return { kind: 'text', data: { prompt: m.url, label: m.name } };
  return {
    kind: m.type,
    data: {
      result: m.url,
      thumbnailUrl: m.thumbnail || (m.type === 'image' ? m.url : ''),
      status: 'done',
      progress: 100,
      label: m.name,
      prompt: m.name,
    },
  };
}

/** The one file read the import needs: a file's whole content as a data address. */
export type FileReaderFn = (file: File) => Promise<string>;

export const readAsDataUrl: FileReaderFn = (file) =>
  new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => (typeof reader.result === 'string' ? resolve(reader.result) : reject(new Error('not a data address')));
    reader.onerror = () => reject(reader.error ?? new Error('the file could not be read'));
    reader.readAsDataURL(file);
  });

/**
 * Files the chosen files one after the other, each as the newest material,
 * into `folderId`. A file that cannot be read ends the import: the files
 * before it stay added. Answers how many were added.
 */
export async function importFiles(
  files: readonly File[],
  folderId: string | null,
  add: (input: Omit<Material, 'id' | 'createdAt'>) => void,
  read: FileReaderFn = readAsDataUrl,
): Promise<number> {
  let added = 0;
  for (const file of files) {
    let url: string;
    try {
      url = await read(file);
    } catch {
      break;
    }
    const type = fileMaterialType(file.type);
    add({ name: file.name, type, url, thumbnail: type === 'image' ? url : '', folderId, tags: [], size: file.size });
    added += 1;
  }
  return added;
}
