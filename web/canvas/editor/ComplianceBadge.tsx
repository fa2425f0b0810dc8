import { complianceBadge } from './catalogue';
import { badgeGlyphs } from './glyphs';

export function ComplianceBadge({ value }: { value: string }) {
  const look = complianceBadge(value);
  const Glyph = badgeGlyphs[look.glyph];
  return (
    <div className={`compliance-badge ${look.value}`}>
      <Glyph size={10} className={look.glyph === 'spinner' ? 'nd-spin-slow' : undefined} />
      {look.text}
    </div>
  );
}
