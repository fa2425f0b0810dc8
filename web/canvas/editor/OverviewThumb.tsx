import { memo } from 'react';
import type { NodeData } from '../engine';
import { overviewThumb } from './cardOverview';
import './overviewGlyphs';

/**
 * The result's thumbnail a frame shows for pictures and videos while it draws its frame alone. The
 * glyph, label and badge over it come from the frame's own attributes (see the stylesheet).
 */
export const OverviewThumb = memo(function OverviewThumb({ data }: { data: NodeData }) {
  const thumb = overviewThumb(data);
  if (!thumb) return null;
  if (thumb.type === 'video') return <video className="nd-ov-thumb" src={thumb.src} preload="metadata" muted playsInline aria-hidden="true" />;
  return <img className="nd-ov-thumb" src={thumb.src} alt="" loading="lazy" decoding="async" draggable={false} />;
});
