import type { MouseEvent, PointerEvent } from 'react';
import type { NodeData } from '../engine';
import { editorTexts, statusBadge } from './catalogue';
import { useRunCommand } from './commandContext';
import { badgeGlyphs } from './glyphs';

const holdPress = (e: PointerEvent) => e.stopPropagation();

/** The badge above the card; only the stale one takes the pointer (a click re-runs the node). */
export function StatusBadge({ id, data }: { id: string; data: NodeData }) {
  const run = useRunCommand('card');
  const look = statusBadge(data);
  if (!look) return null;
  const Glyph = badgeGlyphs[look.glyph];
  const glyph = <Glyph size={11} className={look.glyph === 'spinner' ? 'nd-spin' : undefined} />;
  if (look.modifier === 'b-stale') {
    return (
      <button
        type="button"
        className={`nd-status-badge ${look.modifier} nodrag`}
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
    <div className={`nd-status-badge ${look.modifier}`}>
      {glyph}
      {look.text}
    </div>
  );
}
