/** Rules of the side panels that need no view: file and material kinds, imports, the history list. */
import type { CanvasNode, HistoryEntry, NodeDataPatch, NodeKind } from '../engine';
import { historyLimit, panelTexts } from './panelCatalogue';

export type MediaKind = 'image' | 'video' | 'audio';

/** The node kind a file of `mimeType` becomes, or null for any other file. */
export function materialKindOfFile(mimeType: string): MediaKind | null {
  if (mimeType.startsWith('image/')) return 'image';
  if (mimeType.startsWith('video/')) return 'video';
  if (mimeType.startsWith('audio/')) return 'audio';
  return null;
}

/** The node kind a material becomes: text for a prompt, else its own type. */
export const nodeKindOfMaterial = (type: 'image' | 'video' | 'audio' | 'prompt'): NodeKind => (type === 'prompt' ? 'text' : type);

/**
 * The data of a node made from an imported file, or null when the file must
 * not become a result: the content read must be of the kind its type named.
 */
export function importedNodeData(kind: MediaKind, dataUrl: string, fileName: string): NodeDataPatch | null {
  if (!dataUrl.startsWith(`data:${kind}/`)) return null;
  return {
    result: dataUrl,
    ...(kind === 'image' ? { thumbnailUrl: dataUrl } : {}),
    status: 'done',
    progress: 100,
    label: fileName,
    prompt: fileName,
  };
}

export interface GalleryMaterial {
  type: 'image' | 'video' | 'audio' | 'prompt';
  name: string;
  url: string;
  thumbnail?: string;
}

/** The node a material picked from the gallery becomes. */
export function galleryNode(m: GalleryMaterial): { kind: NodeKind; data: NodeDataPatch } {
  if (m.type === 'prompt') return { kind: 'text', data: { prompt: m.url, label: m.name } };
  const thumb = m.thumbnail || (m.type === 'image' ? m.url : undefined);
  return {
    kind: nodeKindOfMaterial(m.type),
    data: { result: m.url, ...(thumb ? { thumbnailUrl: thumb } : {}), status: 'done', progress: 100, label: m.name, prompt: m.name },
  };
}

/** Where a kind clicked in the add-node panel lands. */
export const panelDropPoint = (r1 = Math.random(), r2 = Math.random()) => ({ x: 250 + r1 * 150, y: 180 + r2 * 150 });

export interface HistoryListItem {
  key: string;
  nodeId: string;
  label: string;
  kind: NodeKind;
  entry: HistoryEntry;
}

/** Every node's history on one time line, newest first, the first 100. */
export function historyListItems(nodes: readonly CanvasNode[]): HistoryListItem[] {
  const items: HistoryListItem[] = [];
  for (const n of nodes) {
    const history = Array.isArray(n.data.history) ? n.data.history : [];
    history.forEach((entry, i) =>
      items.push({ key: `${n.id}-${entry.at}-${i}`, nodeId: n.id, label: n.data.label || panelTexts.untitledNode, kind: n.data.kind, entry }),
    );
  }
  // A stable sort keeps store order among entries of the same time.
  return items.sort((a, b) => b.entry.at - a.entry.at).slice(0, historyLimit);
}

/** A character's prompt as its row shows it: 30 characters at most. */
export function characterPromptLine(prompt: string | undefined): string {
  const p = prompt ?? '';
  if (!p) return panelTexts.noCharacterPrompt;
  return p.length > 30 ? `${p.slice(0, 30)}...` : p;
}
