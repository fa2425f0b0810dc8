/**
 * What a card drawn as its frame alone still shows (far out, or out of sight):
 * its kind, its status and, for pictures and videos, a thumbnail of the result.
 */
import type { NodeData } from '../engine';
import { bodyState } from './bodyLogic';
import { statusBadge, type KindGlyph, type StatusBadgeLook } from './catalogue';

/**
 * How far out the view stands, for the overview's sizes: below 0.25 its glyph, label and badge are
 * drawn larger, below 0.15 larger again, so that they stay readable on screen.
 */
export type OverviewReach = 'near' | 'far' | 'farthest';
export function overviewReach(zoom: number): OverviewReach {
  if (zoom < 0.15) return 'farthest';
  return zoom < 0.25 ? 'far' : 'near';
}

export type OverviewThumb = { type: 'picture' | 'video'; src: string } | null;

const text = (v: unknown): string => (typeof v === 'string' ? v.trim() : '');

/**
 * The thumbnail a card shows in the overview: a picture's result (its
 * thumbnail when it has one); a video's first-frame picture, else the video
 * itself. Nothing before there is a result.
 */
export function overviewThumb(data: NodeData): OverviewThumb {
  if (bodyState(data) !== 'result') return null;
  const thumb = text(data.thumbnailUrl);
  const result = text(data.result);
  if (data.kind === 'image') return { type: 'picture', src: thumb || result };
  if (data.kind === 'video') return thumb ? { type: 'picture', src: thumb } : { type: 'video', src: result };
  return null;
}

/**
 * The attributes the frame carries for the overview. Its glyph, label and badge are drawn by the
 * stylesheet from them (before and after the frame's content), so a frame adds no elements for them.
 */
export function overviewAttributes(data: NodeData, label: string, glyph: KindGlyph): Record<string, string | undefined> {
  const badge: StatusBadgeLook | null = statusBadge(data);
  return {
    'data-ov-glyph': glyph,
    'data-ov-label': label,
    'data-ov-badge': badge?.text,
    'data-ov-look': badge?.modifier,
  };
}
