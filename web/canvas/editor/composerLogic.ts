/** Rules of the composer and its parameter bar, kept apart from the components so they can be tested as tables. */
import { estimateGenerationCost, type NodeData, type NodeDataPatch, type NodeKind } from '../engine';
import { composerTexts, demoModelLabel, shownDefaults } from './composerCatalogue';

/** One configured model as the model list shows it. */
export interface ModelListEntry {
  configId: string;
  name: string;
}

/** A node may be sent when its prompt holds more than blanks and it is not already generating. */
export function canSend(data: Pick<NodeData, 'prompt' | 'status'>): boolean {
  return typeof data.prompt === 'string' && data.prompt.trim() !== '' && data.status !== 'generating';
}

/**
 * The model button's label: the listed entry the node points at (by
 * configuration id, else by name), the node's own model marked as not
 * configured, the first listed name, or the demo label.
 */
export function modelLabel(data: Pick<NodeData, 'model' | 'modelConfigId'>, list: readonly ModelListEntry[]): string {
  const configId = typeof data.modelConfigId === 'string' ? data.modelConfigId : '';
  const model = typeof data.model === 'string' ? data.model : '';
  const match = configId ? list.find((m) => m.configId === configId) : list.find((m) => m.name === model);
  if (match) return match.name;
  if (model) return model + composerTexts.unconfiguredSuffix;
  if (list.length > 0) return list[0]!.name;
  return demoModelLabel;
}

const text = (v: unknown, fallback: string) => (typeof v === 'string' && v !== '' ? v : fallback);

/** The values the bar shows, with the stand-ins for unset fields. */
export function shownParams(data: NodeData) {
  const duration = typeof data.duration === 'number' && data.duration > 0 ? data.duration : shownDefaults.duration;
  return {
    ratio: text(data.ratio, shownDefaults.ratio),
    quantity: text(data.quantity, shownDefaults.quantity),
    quality: text(data.quality, shownDefaults.quality),
    resolution: text(data.resolution, shownDefaults.resolution),
    duration,
    durationLabel: `${duration}s`,
    voice: text(data.voice, shownDefaults.voice),
  };
}

/** A voice as the bar shows it: underscores as blanks. */
export const voiceLabel = (voice: string) => voice.replace(/_/g, ' ');

export const imageParamsLabel = (data: NodeData) => {
  const p = shownParams(data);
  return `${p.ratio} · ${p.quality} · ×${p.quantity}`;
};

export const videoParamsLabel = (data: NodeData) => {
  const p = shownParams(data);
  return `${p.resolution} · ${p.durationLabel}`;
};

/** "10s" → 10; what the duration options store. */
export const durationValue = (option: string) => Number.parseInt(option, 10);

/** The estimated credit cost the bar shows for the node as it stands. */
export function shownCost(data: NodeData): number {
  const quantity = Number(data.quantity);
  const opts: { duration?: number; quantity: number } = { quantity: Number.isFinite(quantity) && data.quantity !== undefined && data.quantity !== '' ? quantity : 1 };
  if (typeof data.duration === 'number') opts.duration = data.duration;
  return estimateGenerationCost(data.kind as NodeKind, opts);
}

/** Height of an auto-growing field: its content height held within the bounds. */
export const fitHeight = (contentHeight: number, min: number, max: number) => Math.max(min, Math.min(contentHeight, max));

export const composerHeight = { min: 40, max: 96 } as const;
export const advancedHeight = {
  collapsed: { min: 60, max: 120 },
  expanded: { min: 180, max: 400 },
} as const;

/** The kinds whose advanced panel takes an uploaded reference. */
const uploadKinds: ReadonlySet<string> = new Set(['image', 'video', 'audio']);
export const acceptsUpload = (kind: string) => uploadKinds.has(kind);

/**
 * What an upload in the advanced panel writes: a video keeps the picture as its
 * reference only; other kinds take it as their result too. Only pictures and
 * clips become a thumbnail, never a sound.
 */
export function uploadPatch(kind: string, dataUrl: string): NodeDataPatch | null {
  if (!dataUrl) return null;
  if (kind === 'video') return { thumbnailUrl: dataUrl };
  const patch: NodeDataPatch = { result: dataUrl, status: 'done' };
  if (kind !== 'audio') patch.thumbnailUrl = dataUrl;
  return patch;
}

/** What the advanced panel's thumbnail slot shows. */
export type ThumbSlot =
  | { type: 'picture'; src: string }
  | { type: 'prompt'; text: string }
  | { type: 'add'; locked: boolean };

export function thumbSlot(data: Pick<NodeData, 'kind' | 'thumbnailUrl' | 'prompt'>): ThumbSlot {
  const thumb = typeof data.thumbnailUrl === 'string' ? data.thumbnailUrl : '';
  if ((data.kind === 'image' || data.kind === 'video') && thumb) return { type: 'picture', src: thumb };
  if (data.kind === 'text' && typeof data.prompt === 'string' && data.prompt) {
    return { type: 'prompt', text: Array.from(data.prompt).slice(0, 24).join('') };
  }
  return { type: 'add', locked: !acceptsUpload(data.kind) };
}

/** A history entry's time as the panel shows it: local date and time, 24-hour clock. */
export const historyTime = (at: number) => new Date(at).toLocaleString('zh-CN', { hour12: false });
