import type { MouseEvent, PointerEvent } from 'react';
import type { NodeData } from '../engine';
import { editorTexts, statusBadge } from './catalogue';
import { useRunCommand } from './commandContext';
import { BadgeGlyphView } from './glyphs';

const holdPress = (e: PointerEvent) => e.stopPropagation();

/** The badge above the card; only the stale one takes the pointer (a click re-runs the node). */
export function StatusBadge({ id, data }: { id: string; data: NodeData }) {
  const run = useRunCommand('card');
  const look = statusBadge(data);
  if (!look) return null;
  const glyph = <BadgeGlyphView glyph={look.glyph} size={11} turn="nd-spin" />;
  // A badge with a turning glyph is a layer of its own, within which the glyph turns.
  const turning = look.glyph === 'spinner' ? ' is-turning' : '';
  if (look.modifier === 'b-stale') {
    return (
      <button
        type="button"
        className={`nd-status-badge ${look.modifier}${turning} nodrag`}
        title={editorTexts.staleTitle}
        onPointerDown={holdPress}
        onClick={(e: MouseEvent) => {
          e.stopPropagation();
          run('regenerate', { nodeId: id });
        }}
      >
        {glyph}
        {look.text}
      </button>
    );
  }
  return (
    <div className={`nd-status-badge ${look.modifier}${turning}`}>
      {glyph}
      {look.text}
    </div>
  );
}
