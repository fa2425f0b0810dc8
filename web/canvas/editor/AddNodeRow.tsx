import type { LucideIcon } from 'lucide-react';
import type { ReactNode } from 'react';
import type { AddNodeItem } from './menuCatalogue';

export interface AddNodeRowProps {
  row: AddNodeItem;
  Glyph: LucideIcon;
  selected?: boolean;
  onHover?(): void;
  onChoose(): void;
  trailing?: ReactNode;
}

/** One row of the add-node lists: icon box, label, and the description shown on the highlighted row. */
export function AddNodeRow({ row, Glyph, selected = false, onHover, onChoose, trailing }: AddNodeRowProps) {
  return (
    <div
      className={`sm-item${selected ? ' sm-item-selected' : ''}`}
      role="menuitem"
      data-kind={row.kind}
      aria-selected={selected}
      onMouseEnter={onHover}
      onMouseDown={(e) => e.preventDefault()}
      onClick={onChoose}
    >
      <span className="sm-icon-box">
        <Glyph size={18} />
      </span>
      <span className="sm-item-text">
        <span className="sm-item-label">{row.label}</span>
        <span className="sm-item-desc">{row.description}</span>
      </span>
      {trailing}
    </div>
  );
}
