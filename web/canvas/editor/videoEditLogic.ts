/** What a video-edit node assembles, the order the user gives its clips, and the timeline of its plan. */
import type { CanvasEdge, CanvasNode } from '../engine';
import { trackColors, videoEditTexts, type TrackTag } from './taskCatalogue';

const finished = (n: CanvasNode) => n.data.status === 'done' && typeof n.data.result === 'string' && n.data.result !== '';

export interface VideoEditInputs {
  clips: CanvasNode[];
  music: CanvasNode | null;
}

/**
 * The finished upstream nodes of a video-edit node: each upstream node once
 * (two edges from one node give one clip), video clips in the order of
 * `clipOrder` and then in edge order, and the first audio node as music.
 */
export function videoEditInputs(nodeId: string, nodes: readonly CanvasNode[], edges: readonly CanvasEdge[], clipOrder?: readonly string[]): VideoEditInputs {
  const sources: string[] = [];
  const seen = new Set<string>();
  for (const e of edges) {
    if (e.target !== nodeId || seen.has(e.source)) continue;
    seen.add(e.source);
    sources.push(e.source);
  }
  // Only the nodes upstream are looked up: a card's body asks again on every change of the canvas.
  const byId = new Map<string, CanvasNode>();
  if (sources.length > 0) for (const n of nodes) if (seen.has(n.id)) byId.set(n.id, n);
  const upstream = sources.map((id) => byId.get(id)).filter((n): n is CanvasNode => n !== undefined && finished(n));
  const videos = upstream.filter((n) => n.data.kind === 'video');
  const rank = new Map<string, number>();
  (Array.isArray(clipOrder) ? clipOrder : []).forEach((id, i) => {
    if (!rank.has(id)) rank.set(id, i);
  });
  const named = videos.filter((n) => rank.has(n.id)).sort((a, b) => rank.get(a.id)! - rank.get(b.id)!);
  const rest = videos.filter((n) => !rank.has(n.id));
  return { clips: [...named, ...rest], music: upstream.find((n) => n.data.kind === 'audio') ?? null };
}

/** The clip order after a click on clip `b`: it changes places with the next one; the last goes to the front. */
export function moveClip(ids: readonly string[], b: number): string[] {
  const out = [...ids];
  const n = out.length;
  if (n < 2 || b < 0 || b >= n) return out;
  if (b === n - 1) return [out[n - 1]!, ...out.slice(0, n - 1)];
  [out[b], out[b + 1]] = [out[b + 1]!, out[b]!];
  return out;
}

export interface TimelineClip {
  label: string;
  widthPct: number;
  color: string;
}

export interface TimelineTrack {
  tag: TrackTag;
  clips: TimelineClip[];
}

export interface Timeline {
  tracks: TimelineTrack[];
  /** Seconds the plan lasts, about. */
  seconds: number;
}

const trackRules: ReadonlyArray<{ tag: TrackTag; prefix: RegExp; words: readonly string[] }> = [
  { tag: 'V1', prefix: /^V[1-9][:：]\s*/, words: ['视频', '画面', '剪辑'] },
  { tag: 'A1', prefix: /^A[1-9][:：]\s*/, words: ['音频', '配乐', '旁白', 'BGM'] },
  { tag: 'T1', prefix: /^T[1-9][:：]\s*/, words: ['字幕', '标题', '文案'] },
];

/** The three tracks of a generated edit plan, one line per clip. */
export function timelineOf(result: string): Timeline {
  const lines = result
    .split(/\r?\n|\r/)
    .map((l) => l.trim())
    .filter((l) => l !== '');
  const L = lines.length;
  const tracks: Record<TrackTag, TimelineClip[]> = { V1: [], A1: [], T1: [] };
  const base = Math.max(18, Math.min(48, 100 / Math.max(1, L)));
  for (const line of lines) {
    const rule = trackRules.find((r) => r.prefix.test(line) || r.words.some((w) => line.includes(w)));
    const tag = rule?.tag ?? 'V1';
    const text = rule ? line.replace(rule.prefix, '') : line;
    const clips = tracks[tag];
    const used = clips.reduce((sum, c) => sum + c.widthPct, 0);
    if (used >= 100) continue;
    const c = clips.length;
    const widthPct = Math.min(100 - used, Math.max(12, base + ((c * 5) % 13) - 6));
    const label = Array.from(text).slice(0, 22).join('') || videoEditTexts.clipFallback(c + 1);
    clips.push({ label, widthPct, color: trackColors[tag] });
  }
  return {
    tracks: (['V1', 'A1', 'T1'] as const).map((tag) => ({ tag, clips: tracks[tag] })),
    seconds: Math.max(15, Math.min(60, L * 5)),
  };
}

/** The ruler's ten ticks: 00:00 to 00:09. */
export const rulerTicks: readonly string[] = Array.from({ length: 10 }, (_, s) => `00:${String(s).padStart(2, '0')}`);
