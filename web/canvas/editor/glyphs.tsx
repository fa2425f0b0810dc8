/** The glyphs the editor draws, by the names its catalogue uses. */
import {
  Box,
  Check,
  CircleX,
  Clock,
  EighthNote,
  ExternalLink,
  FileText,
  Film,
  Grid3x3,
  Image,
  LoaderCircle,
  PenLine,
  RotateCw,
  Scroll,
  Sparkles,
  Table,
  TriangleExclamationPoint,
  Type,
  Video,
  WandSparkles,
  type LucideIcon,
} from 'lucide-react';
import type { BadgeGlyph, KindGlyph, PresetGlyph } from './catalogue';

export const kindGlyphs: Record<KindGlyph, LucideIcon> = {
  text: Type,
  image: Image,
  video: Video,
  music: EighthNote,
  document: FileText,
  cube: Box,
  film: Film,
  grid: Table,
};

/**
 * A badge's glyph at `size`. The spinner turns in a box of its own (`turn`: `nd-spin`, or the slower
 * `nd-spin-slow`): an animated `<svg>` is restyled and repainted on every frame, a box turns on the
 * compositor.
 */
export function BadgeGlyphView({ glyph, size, turn }: { glyph: BadgeGlyph; size: number; turn: 'nd-spin' | 'nd-spin-slow' }) {
  const Glyph = badgeGlyphs[glyph];
  if (glyph !== 'spinner') return <Glyph size={size} />;
  return (
    <span className={turn}>
      <Glyph size={size} />
    </span>
  );
}

export const badgeGlyphs: Record<BadgeGlyph, LucideIcon> = {
  refresh: RotateCw,
  spinner: LoaderCircle,
  clock: Clock,
  check: Check,
  warning: TriangleExclamationPoint,
  cross: CircleX,
};

export const presetGlyphs: Record<PresetGlyph, LucideIcon> = {
  pen: PenLine,
  document: FileText,
  scroll: Scroll,
  wand: WandSparkles,
  sparkles: Sparkles,
  film: Film,
  video: Video,
  note: EighthNote,
  external: ExternalLink,
  grid: Grid3x3,
};
