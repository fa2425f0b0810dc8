import { complianceBadge } from './catalogue';
import { BadgeGlyphView } from './glyphs';

export function ComplianceBadge({ value }: { value: string }) {
  const look = complianceBadge(value);
  return (
    <div className={`compliance-badge ${look.value}${look.glyph === 'spinner' ? ' is-turning' : ''}`}>
      <BadgeGlyphView glyph={look.glyph} size={10} turn="nd-spin-slow" />
      {look.text}
    </div>
  );
}
