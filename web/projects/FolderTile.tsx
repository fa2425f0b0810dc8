import { LayoutDashboard } from 'lucide-react';
import type { ReactNode } from 'react';

export interface FolderTileProps {
  /** Draws the little window inside the folder instead of the empty look. */
  hasContent: boolean;
  title: string;
  subtitle: string;
  /** A count shown beside the title; none when absent. */
  badge?: number;
  /** Shown at the right of the title while the pointer is on the card. */
  actionSlot?: ReactNode;
}

/** A card drawn as a folder: a thumbnail inside, a frosted front panel with an ear, the title row in front. */
export function FolderTile({ hasContent, title, subtitle, badge, actionSlot }: FolderTileProps) {
  return (
    <div className="ft-tile">
      <div className="ft-base" />
      <div className={`ft-thumb${hasContent ? ' is-filled' : ''}`}>
        {hasContent ? (
          <>
            <div className="ft-wire-bar" />
            <div className="ft-wire-left" />
            <div className="ft-wire-right" />
            <LayoutDashboard className="ft-wire-icon" size={26} />
          </>
        ) : (
          <LayoutDashboard className="ft-empty-icon" size={46} strokeWidth={1.4} />
        )}
      </div>
      <div className="ft-ear" />
      <div className="ft-panel" />
      <div className="ft-info">
        <div className="ft-text">
          <div className="ft-title">{title}</div>
          <div className="ft-subtitle">{subtitle}</div>
        </div>
        <div className="ft-side">
          {badge !== undefined ? <span className="ft-badge">{badge}</span> : null}
          {actionSlot ? <div className="ft-action">{actionSlot}</div> : null}
        </div>
      </div>
    </div>
  );
}
