import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type RefObject } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { useProjectStore } from '../projects/projectStore';
import type { CanvasItem } from '../projects/projectTree';
import { treeTexts } from './catalogue';
import { MoveToProjectSubmenu } from '../projects/MoveToProjectSubmenu';
import { useNoticeStore } from '../core/noticeStore';
import { inAppPath } from '../core/routePath';
import { SidebarFolderRow } from './SidebarFolderRow';
import { SidebarItemRow } from './SidebarItemRow';
import { ProjectHeaderButtons, SidebarSectionHeader, ViewAllButton } from './SidebarSectionHeader';
import { TreeActionsContext, type TreeActions } from './treeContext';
import { useTreeDialogStore } from './treeDialogStore';
import { lineTops, treeLines, visibleRange, type TreeLine } from './treeLines';
import { useTreeViewStore } from './treeViewStore';

const SUBMENU_CLOSE_DELAY = 300;
/** Lines drawn beyond the view on either side, in px. */
const OVERSCAN = 360;
/** The view's top is followed in steps of this many px: the drawn lines change once per step, not every frame. */
const SCROLL_STEP = OVERSCAN / 2;

/**
 * The scroll box's view: its scroll position and height, followed once per
 * frame. Until it has been measured, the window's height stands in.
 */
function useViewport(box: RefObject<HTMLDivElement | null>) {
  const [view, setView] = useState(() => ({ top: 0, height: typeof window === 'undefined' ? 1000 : window.innerHeight }));
  const frame = useRef(0);
  const read = useCallback(() => {
    frame.current = 0;
    const el = box.current;
    if (!el) return;
    const top = Math.floor(el.scrollTop / SCROLL_STEP) * SCROLL_STEP;
    // the step is made up for by drawing that much more below the view
    const height = el.clientHeight + SCROLL_STEP;
    setView((v) => (v.top === top && v.height === height ? v : { top, height }));
  }, [box]);
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    // The observer's first report comes after the first layout and before the first paint;
    // a read here would force a layout of the whole window in the middle of the mount.
    if (typeof ResizeObserver === 'undefined') {
      read();
      return;
    }
    const observer = new ResizeObserver(read);
    observer.observe(el);
    return () => {
      observer.disconnect();
      cancelAnimationFrame(frame.current);
    };
  }, [box, read]);
  const onScroll = useCallback(() => {
    if (!frame.current) frame.current = requestAnimationFrame(read);
  }, [read]);
  return { ...view, onScroll };
}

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

  const sections = useTreeViewStore((s) => s.sections);
  const groupMode = useTreeViewStore((s) => s.groupMode);
  const expanded = useTreeViewStore((s) => s.expanded);
  const { toggleSection, setGroupMode, toggleProject: toggleFolder } = useTreeViewStore.getState();
  const [editing, setEditing] = useState<string | null>(null);
  const [submenu, setSubmenu] = useState<Submenu | null>(null);
  const [groupMenuOpen, setGroupMenuOpen] = useState(false);

  // Read by the stable actions at the moment of use.
  const live = useRef({ pathname, editing, navigate, submenu });
  live.current = { pathname, editing, navigate, submenu };
  const closeTimer = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(closeTimer.current), []);

  // Whether the pointer is on the submenu: it stays open then, whatever else closes.
  const onSubmenu = useRef(false);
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
      leaveSubmenu(fromSubmenu = false) {
        hold();
        if (fromSubmenu) onSubmenu.current = false;
        if (onSubmenu.current) return;
        closeTimer.current = window.setTimeout(() => setSubmenu(null), SUBMENU_CLOSE_DELAY);
      },
      holdSubmenu(onIt = false) {
        if (onIt) onSubmenu.current = true;
        hold();
      },
      closeSubmenu(withMenu = false) {
        if (withMenu) live.current.submenu?.closeMenu();
        onSubmenu.current = false;
        setSubmenu(null);
        hold();
      },
      askDelete: (item) => useTreeDialogStore.getState().askDelete(item),
      copyPath: (path) => void copyPath(path),
    };
  }, []);

  const lines = useMemo(
    () => treeLines({ pinned, folders, ungrouped }, { sections, groupMode, expanded }),
    [pinned, folders, ungrouped, sections, groupMode, expanded],
  );
  const tops = useMemo(() => lineTops(lines), [lines]);
  const scroller = useRef<HTMLDivElement>(null);
  const viewport = useViewport(scroller);
  const [inViewFirst, inViewEnd] = visibleRange(tops, viewport.top, viewport.height, OVERSCAN);
  // A row whose name is being edited stays drawn wherever the view goes, so its field keeps the
  // text and the focus, and a click elsewhere ends the edit as it does in view.
  const editingAt = editing === null ? -1 : lines.findIndex((l) => l.key === editing);
  const first = editingAt < 0 ? inViewFirst : Math.min(inViewFirst, editingAt);
  const end = editingAt < 0 ? inViewEnd : Math.max(inViewEnd, editingAt + 1);

  const projectButtons = (
    <ProjectHeaderButtons
      mode={groupMode}
      onMode={setGroupMode}
      onNewProject={() => useProjectStore.getState().setCreatingProject(true)}
      onMenuChange={setGroupMenuOpen}
    />
  );

  const draw = (line: TreeLine) => {
    switch (line.kind) {
      case 'header':
        return (
          <SidebarSectionHeader
            key={line.key}
            label={line.label}
            open={line.open}
            onToggle={() => toggleSection(line.section)}
            holdButtons={line.section === 'projects' && groupMenuOpen}
          >
            {line.section !== 'projects' ? null : groupMode === 'folder' ? (
              projectButtons
            ) : (
              <>
                {projectButtons}
                <ViewAllButton onClick={() => actions.open('/projects')} />
              </>
            )}
          </SidebarSectionHeader>
        );
      case 'folder':
        return (
          <SidebarFolderRow
            key={line.key}
            folder={line.folder}
            expanded={line.expanded}
            active={pathname === line.folder.path}
            onToggle={toggleFolder}
          />
        );
      case 'item':
        return (
          <SidebarItemRow
            key={line.key}
            item={line.item}
            rowKey={line.key}
            pinned={line.pinned}
            active={pathname === line.item.path}
            nested={line.nested}
            editing={editing === line.key}
          />
        );
      case 'empty':
        return (
          <div key={line.key} className={`al-empty${line.nested ? ' is-nested' : ''}`}>
            {line.text}
          </div>
        );
    }
  };

  return (
    <TreeActionsContext.Provider value={actions}>
      <div ref={scroller} className="al-tree" onScroll={viewport.onScroll}>
        <div style={{ height: tops[first] }} />
        {lines.slice(first, end).map(draw)}
        <div style={{ height: tops[lines.length] - tops[end] }} />
      </div>
      {submenu ? (
        <MoveToProjectSubmenu
          key={submenu.item.id}
          item={submenu.item}
          anchor={submenu.anchor}
          onHold={() => actions.holdSubmenu(true)}
          onLeave={() => actions.leaveSubmenu(true)}
          onMoved={() => actions.closeSubmenu(true)}
        />
      ) : null}
    </TreeActionsContext.Provider>
  );
}
