import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { useProjectStore } from '../projects/projectStore';
import type { CanvasItem } from '../projects/projectTree';
import { treeTexts } from './catalogue';
import { MoveToProjectSubmenu } from './MoveToProjectSubmenu';
import { useNoticeStore } from './noticeStore';
import { inAppPath } from './routePath';
import { SidebarFolderRow } from './SidebarFolderRow';
import { SidebarItemRow } from './SidebarItemRow';
import { ProjectHeaderButtons, SidebarSectionHeader, ViewAllButton, type GroupMode } from './SidebarSectionHeader';
import { TreeActionsContext, type TreeActions } from './treeContext';
import { useTreeDialogStore } from './treeDialogStore';

const SUBMENU_CLOSE_DELAY = 300;

interface Submenu {
  item: CanvasItem;
  anchor: { left: number; top: number; right: number };
  closeMenu(): void;
}

/** Copies a route to the clipboard and says how it went. */
async function copyPath(path: string): Promise<void> {
  const notices = useNoticeStore.getState();
  try {
    if (!navigator.clipboard) throw new Error('no clipboard');
    await navigator.clipboard.writeText(path);
    notices.push({ tone: 'success', title: treeTexts.copied, detail: path });
  } catch {
    notices.push({ tone: 'error', title: treeTexts.copyFailed, detail: treeTexts.copyRefused });
  }
}

function useSections() {
  const [open, setOpen] = useState({ pinned: true, projects: true, ungrouped: true });
  const toggle = useCallback((key: keyof typeof open) => setOpen((o) => ({ ...o, [key]: !o[key] })), []);
  return [open, toggle] as const;
}

/**
 * The project tree in the expanded sidebar: 置顶, 项目 (or the flat 最近) and
 * 未分组, each a collapsible section of rows that open their pages.
 */
export function SidebarProjectTree() {
  const pinned = useProjectStore((s) => s.pinned);
  const folders = useProjectStore((s) => s.folders);
  const ungrouped = useProjectStore((s) => s.ungrouped);
  const { pathname } = useLocation();
  const navigate = useNavigate();

  const [sections, toggleSection] = useSections();
  const [groupMode, setGroupMode] = useState<GroupMode>('folder');
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => new Set(['f1']));
  const [editing, setEditing] = useState<string | null>(null);
  const [submenu, setSubmenu] = useState<Submenu | null>(null);
  const [groupMenuOpen, setGroupMenuOpen] = useState(false);

  // Read by the stable actions at the moment of use.
  const live = useRef({ pathname, editing, navigate, submenu });
  live.current = { pathname, editing, navigate, submenu };
  const closeTimer = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(closeTimer.current), []);

  const actions = useMemo<TreeActions>(() => {
    const hold = () => window.clearTimeout(closeTimer.current);
    return {
      open(path) {
        const to = inAppPath(path);
        if (to) live.current.navigate(to);
        else console.warn('[tree] not a path inside the interface:', path);
      },
      currentPath: () => live.current.pathname,
      startRename: (rowKey) => setEditing(rowKey),
      endRename: () => setEditing(null),
      isRenaming: () => live.current.editing !== null,
      openSubmenu(item, anchor, closeMenu) {
        hold();
        setSubmenu({ item, anchor: { left: anchor.left, top: anchor.top, right: anchor.right }, closeMenu });
      },
      leaveSubmenu() {
        hold();
        closeTimer.current = window.setTimeout(() => setSubmenu(null), SUBMENU_CLOSE_DELAY);
      },
      holdSubmenu: hold,
      closeSubmenu(withMenu = false) {
        if (withMenu) live.current.submenu?.closeMenu();
        setSubmenu(null);
        hold();
      },
      askDelete: (item) => useTreeDialogStore.getState().askDelete(item),
      copyPath: (path) => void copyPath(path),
    };
  }, []);

  const toggleFolder = useCallback(
    (id: string) =>
      setExpanded((set) => {
        const next = new Set(set);
        if (next.has(id)) next.delete(id);
        else next.add(id);
        return next;
      }),
    [],
  );

  const row = (item: CanvasItem, rowKey: string, isPinned: boolean, nested = false) => (
    <SidebarItemRow
      key={rowKey}
      item={item}
      rowKey={rowKey}
      pinned={isPinned}
      active={pathname === item.path}
      nested={nested}
      editing={editing === rowKey}
    />
  );

  const projectButtons = (
    <ProjectHeaderButtons
      mode={groupMode}
      onMode={setGroupMode}
      onNewProject={() => useProjectStore.getState().setCreatingProject(true)}
      onMenuChange={setGroupMenuOpen}
    />
  );

  let middle;
  if (groupMode === 'folder') {
    middle = (
      <>
        <SidebarSectionHeader label={treeTexts.projects} open={sections.projects} onToggle={() => toggleSection('projects')} holdButtons={groupMenuOpen}>
          {projectButtons}
        </SidebarSectionHeader>
        {sections.projects && folders.length > 0 ? (
          <div className="al-children">
            {folders.map((f) => (
              <SidebarFolderRow key={f.id} folder={f} expanded={expanded.has(f.id)} active={pathname === f.path} onToggle={toggleFolder}>
                {expanded.has(f.id) ? f.children.map((c) => row(c, `folder:${f.id}:${c.id}`, false, true)) : null}
              </SidebarFolderRow>
            ))}
          </div>
        ) : null}
      </>
    );
  } else {
    const pinnedIds = new Set(pinned.map((p) => p.id));
    const all = [...pinned, ...folders.flatMap((f) => f.children), ...ungrouped];
    middle = (
      <>
        <SidebarSectionHeader label={treeTexts.recent} open={sections.projects} onToggle={() => toggleSection('projects')} holdButtons={groupMenuOpen}>
          <ViewAllButton onClick={() => actions.open('/projects')} />
          {projectButtons}
        </SidebarSectionHeader>
        {sections.projects ? (
          <div className="al-children">
            {all.length === 0 ? (
              <div className="al-empty">{treeTexts.noRecent}</div>
            ) : (
              all.map((item, i) => row(item, `recent:${i}:${item.id}`, pinnedIds.has(item.id)))
            )}
          </div>
        ) : null}
      </>
    );
  }

  return (
    <TreeActionsContext.Provider value={actions}>
      <div className="al-tree">
        <SidebarSectionHeader label={treeTexts.pinned} open={sections.pinned} onToggle={() => toggleSection('pinned')} />
        {sections.pinned ? (
          <div className="al-children">
            {pinned.length === 0 ? <div className="al-empty">{treeTexts.noPinned}</div> : pinned.map((p) => row(p, `pinned:${p.id}`, true))}
          </div>
        ) : null}
        {middle}
        <SidebarSectionHeader label={treeTexts.ungrouped} open={sections.ungrouped} onToggle={() => toggleSection('ungrouped')} />
        {sections.ungrouped ? (
          <div className="al-children">
            {ungrouped.length === 0 ? (
              <div className="al-empty">{treeTexts.noUngrouped}</div>
            ) : (
              ungrouped.map((u) => row(u, `ungrouped:${u.id}`, false))
            )}
          </div>
        ) : null}
      </div>
      {submenu ? <MoveToProjectSubmenu key={submenu.item.id} item={submenu.item} anchor={submenu.anchor} /> : null}
    </TreeActionsContext.Provider>
  );
}
