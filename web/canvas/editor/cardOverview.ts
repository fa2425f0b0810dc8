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
 * How the stylesheet lays out a frame's label and badge at each overview step, in px and em of
 * their font (kept in step with the overview rules of editor.css): the frame's border, then for the
 * label and the badge their font size, left margin, left padding (em and px), right padding and border.
 */
const overviewLayout: Readonly<Record<OverviewReach, { frame: number; label: TextBox; badge: TextBox }>> = {
  near: { frame: 4, label: { font: 44, margin: 12, padEm: 1.3, padPx: 6, right: 10, border: 0 }, badge: { font: 34, margin: 12, padEm: 1.2, padPx: 6, right: 14, border: 3 } },
  far: { frame: 7, label: { font: 68, margin: 12, padEm: 1.3, padPx: 6, right: 10, border: 0 }, badge: { font: 54, margin: 12, padEm: 1.2, padPx: 6, right: 14, border: 4 } },
  farthest: { frame: 8, label: { font: 90, margin: 8, padEm: 0.8, padPx: 10, right: 4, border: 0 }, badge: { font: 72, margin: 8, padEm: 0.9, padPx: 10, right: 4, border: 6 } },
};
interface TextBox {
  font: number;
  margin: number;
  padEm: number;
  padPx: number;
  right: number;
  border: number;
}

/** The widest a text in a box can be drawn: every character taken as wide as a full-width one. */
function widestBox(text: string, box: TextBox): number {
  return box.margin + box.padEm * box.font + box.padPx + [...text].length * box.font + box.right + 2 * box.border;
}

/**
 * The overview steps at which the frame's label or badge could reach past its side, so that only
 * there the frame clips them (a frame that clips is painted again on every frame of a pan, while
 * one that does not keeps the picture it painted).
 */
export function overviewCuts(label: string, badge: string | undefined, frameWidth: number): OverviewReach[] {
  return (Object.keys(overviewLayout) as OverviewReach[]).filter((reach) => {
    const { frame, label: l, badge: b } = overviewLayout[reach];
    const room = frameWidth - 2 * frame;
    return widestBox(label, l) > room || (badge !== undefined && widestBox(badge, b) > room);
  });
}

/**
 * The attributes the frame carries for the overview. Its glyph, label and badge are drawn by the
 * stylesheet from them (before and after the frame's content), so a frame adds no elements for them.
 */
export function overviewAttributes(data: NodeData, label: string, glyph: KindGlyph, frameWidth: number): Record<string, string | undefined> {
  const badge: StatusBadgeLook | null = statusBadge(data);
  const cuts = overviewCuts(label, badge?.text, frameWidth);
  return {
    'data-ov-glyph': glyph,
    'data-ov-label': label,
    'data-ov-badge': badge?.text,
    'data-ov-look': badge?.modifier,
    'data-ov-cut': cuts.length > 0 ? cuts.join(' ') : undefined,
  };
}
