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
 * Per step, the font sizes of the label and badge (px of the canvas) and the room around their text
 * inside a frame: the frame's two borders, the margin, the padding with the glyph, the padding
 * after the text and, for the badge, its own two borders. The stylesheet draws them so (the frame's
 * overview rules); the texts are cut to fit here, so nothing reaches past the frame's side.
 */
const overviewRoom: Readonly<Record<OverviewReach, { label: number; labelAround: number; badge: number; badgeAround: number }>> = {
  near: { label: 44, labelAround: 2 * 4 + 12 + (1.3 * 44 + 6) + 10, badge: 34, badgeAround: 2 * 4 + 12 + (1.2 * 34 + 6) + 14 + 2 * 3 },
  far: { label: 68, labelAround: 2 * 7 + 12 + (1.3 * 68 + 6) + 10, badge: 54, badgeAround: 2 * 7 + 12 + (1.2 * 54 + 6) + 14 + 2 * 4 },
  farthest: { label: 90, labelAround: 2 * 8 + 8 + (0.8 * 90 + 10) + 4, badge: 72, badgeAround: 2 * 8 + 8 + (0.9 * 72 + 10) + 4 + 2 * 6 },
};

const reaches: readonly OverviewReach[] = ['near', 'far', 'farthest'];

/** Widths of texts at 100 px in the overview's bold face, measured once each. */
const widths = new Map<string, number>();
let measurer: CanvasRenderingContext2D | null | undefined;

function widthAt100(text: string): number {
  let w = widths.get(text);
  if (w !== undefined) return w;
  if (measurer === undefined) {
    try {
      // The page's language picks the fallback faces (a middle dot is a wide character in Chinese ones).
      const canvas = document.createElement('canvas');
      canvas.lang = document.documentElement.lang;
      measurer = canvas.getContext('2d');
      if (measurer) {
        (measurer as { lang?: string }).lang = document.documentElement.lang || 'inherit';
        measurer.font = `600 100px ${getComputedStyle(document.body).fontFamily || 'sans-serif'}`;
      }
    } catch {
      measurer = null;
    }
  }
  // Without a canvas to measure with: a wide character takes the em, any other a bold Latin letter's share.
  w = measurer ? measurer.measureText(text).width : Array.from(text).reduce((sum, ch) => sum + (ch.codePointAt(0)! >= 0x2e80 ? 100 : 62), 0);
  widths.set(text, w);
  return w;
}

/** The text as drawn in `room` px at `size` px: whole, else as many leading characters as fit before an ellipsis. */
export function fitOverviewText(text: string, size: number, room: number): string {
  const fits = (t: string) => (widthAt100(t) * size) / 100 <= room;
  if (fits(text)) return text;
  const chars = Array.from(text);
  for (let n = chars.length - 1; n > 0; n -= 1) {
    const cut = chars.slice(0, n).join('') + '…';
    if (fits(cut)) return cut;
  }
  return '…';
}

/**
 * The attributes the frame's overview element (`nd-ov`) carries. Its glyph, label and badge are
 * drawn by the stylesheet from them (before and after that element), so it needs no elements inside.
 * The label and badge come once per step (`-far`, `-farthest`), each cut to fit a frame `width` wide.
 */
export function overviewAttributes(data: NodeData, label: string, glyph: KindGlyph, width: number): Record<string, string | undefined> {
  const badge: StatusBadgeLook | null = statusBadge(data);
  const attrs: Record<string, string | undefined> = { 'data-ov-glyph': glyph, 'data-ov-look': badge?.modifier };
  for (const reach of reaches) {
    const room = overviewRoom[reach];
    const suffix = reach === 'near' ? '' : `-${reach}`;
    attrs[`data-ov-label${suffix}`] = fitOverviewText(label, room.label, width - room.labelAround);
    attrs[`data-ov-badge${suffix}`] = badge ? fitOverviewText(badge.text, room.badge, width - room.badgeAround) : undefined;
  }
  return attrs;
}
