import { Folder, Search } from 'lucide-react';
import { useState } from 'react';
import { createPortal } from 'react-dom';
import { useProjectStore } from './projectStore';
import type { CanvasItem } from './projectTree';
import { moveToProjectTexts } from './catalogue';

interface Props {
  item: CanvasItem;
  /** The "移入项目" entry's box, in window coordinates. */
  anchor: { left: number; top: number; right: number };
  /** The pointer came onto the submenu. */
  onHold?(): void;
  /** The pointer left the submenu. */
  onLeave?(): void;
  /** The entry was moved into a project. */
  onMoved(): void;
}

/** The projects an entry can be moved into, floating beside the menu it came from. */
export function MoveToProjectSubmenu({ item, anchor, onHold, onLeave, onMoved }: Props) {
  const folders = useProjectStore((s) => s.folders);
  const [query, setQuery] = useState('');
  const q = query.trim().toLowerCase();
  const shown = q ? folders.filter((f) => f.label.toLowerCase().includes(q)) : folders;
  return createPortal(
    <div
      className="al-submenu"
      role="menu"
      style={{ left: anchor.right + 4, top: anchor.top - 4 }}
      onMouseEnter={onHold}
      onMouseLeave={onLeave}
      onMouseDown={(e) => e.stopPropagation()}
      onClick={(e) => e.stopPropagation()}
    >
      <div className="al-submenu-head">
        <label className="al-submenu-search">
          <Search size={12} />
          <input value={query} placeholder={moveToProjectTexts.searchProjects} onChange={(e) => setQuery(e.target.value)} />
        </label>
      </div>
      {shown.map((f) => (
        <button
          key={f.id}
          type="button"
          role="menuitem"
          className="al-submenu-item"
          onClick={() => {
            useProjectStore.getState().moveItemToFolder(item.id, f.id);
            onMoved();
          }}
        >
          <Folder size={14} />
          <span>{f.label}</span>
        </button>
      ))}
    </div>,
    document.body,
  );
}
