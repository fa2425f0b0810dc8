import { Menu, Tooltip } from '@mantine/core';
import { ChevronRight, CircleX, Copy, Ellipsis, FolderInput, Pen, Pin, Trash2 } from 'lucide-react';
import { memo, useRef, useState, type SyntheticEvent } from 'react';
import { createPortal } from 'react-dom';
import { useProjectStore } from '../projects/projectStore';
import type { CanvasItem } from '../projects/projectTree';
import { treeTexts } from './catalogue';
import { formatRelativeTime } from './formatRelativeTime';
import { NameField } from '../kit/NameField';
import { useTreeActions } from './treeContext';
import { useTreeDialogStore } from './treeDialogStore';

const TIP_DELAY = 500;
const stop = (e: SyntheticEvent) => e.stopPropagation();

interface Props {
  item: CanvasItem;
  /** Key of this row among all rows of the tree (an entry can stand twice in the flat list). */
  rowKey: string;
  pinned: boolean;
  active: boolean;
  nested?: boolean;
  editing: boolean;
}

function RowTooltip({ label, anchor }: { label: string; anchor: HTMLElement }) {
  const r = anchor.getBoundingClientRect();
  return createPortal(
    <div className="al-tooltip" role="tooltip" style={{ left: r.right + 8, top: r.top + r.height / 2 }}>
      <div className="al-tip">
        <div className="al-tip-title">{label}</div>
        <div className="al-tip-line">{treeTexts.tipPath(label)}</div>
        <div className="al-tip-line al-tip-time">{treeTexts.tipTime(formatRelativeTime(treeTexts.tipFixedTime))}</div>
      </div>
    </div>,
    document.body,
  );
}

/** One entry of the tree: opens its page, renames, pins, and offers its more menu. */
export const SidebarItemRow = memo(function SidebarItemRow({ item, rowKey, pinned, active, nested = false, editing }: Props) {
  const actions = useTreeActions();
  // A resting row keeps no more than this: its state, and a timer only while the pointer is on it.
  const [hot, setHot] = useState(false);
  const [menuOpen, setMenuOpen] = useState(false);
  const [onButtons, setOnButtons] = useState(false);
  const [tipDue, setTipDue] = useState(false);
  // The buttons stay while the keyboard focus is on them or while the delete question about this
  // entry is open, so the focus can come back to them.
  const [focusWithin, setFocusWithin] = useState(false);
  const asked = useTreeDialogStore((s) => s.pendingDelete?.id === item.id);
  const rowRef = useRef<HTMLDivElement>(null);
  const tipTimer = useRef<number | undefined>(undefined);

  const enter = () => {
    setHot(true);
    window.clearTimeout(tipTimer.current);
    tipTimer.current = window.setTimeout(() => setTipDue(true), TIP_DELAY);
  };
  const leave = () => {
    setHot(false);
    setTipDue(false);
    window.clearTimeout(tipTimer.current);
  };

  const shown = hot || menuOpen || focusWithin || asked;
  const setMenu = (open: boolean) => {
    setMenuOpen(open);
    if (!open) actions.leaveSubmenu();
  };

  return (
    <div
      ref={rowRef}
      className={`al-item-row${nested ? ' is-nested' : ''}`}
      data-row={rowKey}
      onClick={() => {
        if (actions.isRenaming()) return;
        actions.open(item.path);
      }}
      onMouseEnter={enter}
      onMouseLeave={leave}
    >
      <div className={`al-item-main${shown ? ' is-hot' : ''}${active ? ' is-active' : ''}`}>
        <span className="al-item-icon" />
        {editing ? (
          <NameField
            initial={item.label}
            className="al-item-input"
            ariaLabel={treeTexts.rename}
            keepOnUnmount
            onCommit={(text) => useProjectStore.getState().renameItem(item.id, text)}
            onEnd={actions.endRename}
          />
        ) : (
          <span className="al-item-name" onDoubleClick={() => actions.startRename(rowKey)}>
            {item.label}
          </span>
        )}
        {shown ? (
          <div
            className="al-item-actions is-shown"
            onMouseEnter={() => setOnButtons(true)}
            onMouseLeave={() => setOnButtons(false)}
            // Only a focus the keyboard can see keeps them (a pointer press on pin does not hold the row lit).
            onFocus={(e) => setFocusWithin(e.target.matches(':focus-visible'))}
            onBlur={(e) => {
              if (!e.currentTarget.contains(e.relatedTarget)) setFocusWithin(false);
            }}
            onClick={stop}
            onDoubleClick={stop}
          >
            <Tooltip label={pinned ? treeTexts.unpin : treeTexts.pin} position="top" openDelay={300}>
              <button
                type="button"
                className={`al-item-btn${pinned ? ' is-pinned' : ''}`}
                aria-label={pinned ? treeTexts.unpin : treeTexts.pin}
                onClick={() => useProjectStore.getState().togglePin(item.id)}
              >
                <Pin size={14} fill={pinned ? 'currentColor' : 'none'} />
              </button>
            </Tooltip>
            <Menu opened={menuOpen} onChange={setMenu} position="right-start" width={220} zIndex={10000} returnFocus={false} withinPortal>
              <Menu.Target>
                <button type="button" className={`al-item-btn${menuOpen ? ' is-open' : ''}`} aria-label={treeTexts.more} title={treeTexts.more}>
                  <Ellipsis size={14} />
                </button>
              </Menu.Target>
              <Menu.Dropdown className="al-more-menu" onClick={stop}>
                <Menu.Item leftSection={<Pin size={14} />} onClick={() => useProjectStore.getState().togglePin(item.id)}>
                  {pinned ? treeTexts.unpin : treeTexts.pin}
                </Menu.Item>
                <Menu.Divider />
                <Menu.Item leftSection={<Pen size={14} />} onClick={() => actions.startRename(rowKey)}>
                  {treeTexts.rename}
                </Menu.Item>
                <MoveEntry item={item} closeMenu={() => setMenu(false)} />
                <Menu.Item leftSection={<Copy size={14} />} onClick={() => actions.copyPath(item.path)}>
                  {treeTexts.copyPath}
                </Menu.Item>
                <Menu.Divider />
                <Menu.Item leftSection={<CircleX size={14} />} disabled={!active} onClick={() => actions.open('/projects')}>
                  {treeTexts.closeProject}
                </Menu.Item>
                <Menu.Item
                  className="al-menu-danger"
                  leftSection={<Trash2 size={14} />}
                  onClick={() => {
                    actions.closeSubmenu();
                    actions.askDelete(item);
                  }}
                >
                  {treeTexts.delete}
                </Menu.Item>
              </Menu.Dropdown>
            </Menu>
          </div>
        ) : null}
      </div>
      {tipDue && hot && !onButtons && !menuOpen && !editing && rowRef.current ? (
        <RowTooltip label={item.label} anchor={rowRef.current} />
      ) : null}
    </div>
  );
});

/** "移入项目": shown while there is a project; holding the pointer on it opens the project submenu. */
function MoveEntry({ item, closeMenu }: { item: CanvasItem; closeMenu(): void }) {
  const actions = useTreeActions();
  const hasProjects = useProjectStore((s) => s.folders.length > 0);
  if (!hasProjects) return null;
  return (
    <Menu.Item
      leftSection={<FolderInput size={14} />}
      rightSection={<ChevronRight size={14} />}
      closeMenuOnClick={false}
      onMouseEnter={(e) => actions.openSubmenu(item, e.currentTarget.getBoundingClientRect(), closeMenu)}
      onMouseLeave={() => actions.leaveSubmenu()}
      onClick={(e) => actions.openSubmenu(item, e.currentTarget.getBoundingClientRect(), closeMenu)}
    >
      {treeTexts.moveToProject}
    </Menu.Item>
  );
}
