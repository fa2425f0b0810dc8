import { Check, ChevronDown, ChevronRight, Ellipsis, LayoutDashboard, Plus, Search } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type MouseEvent } from 'react';
import { Link, useNavigate, useParams } from 'react-router';
import { MoveToProjectSubmenu } from './MoveToProjectSubmenu';
import { NameField } from '../kit/NameField';
import { cleanName } from '../core/names';
import { inAppPath } from '../core/routePath';
import { projectSortOptions, projectsPageTexts as t, type ProjectSortKey } from './catalogue';
import { FolderTile } from './FolderTile';
import { NewCanvasPageDialog } from './NewCanvasPageDialog';
import { useProjectStore } from './projectStore';
import { dottedDate, projectOfRoute, shownPages, shownProjects } from './projectsView';
import type { CanvasItem, ProjectFolder } from './projectTree';
import './projects.css';

/** The context menu: where it stands and whose it is. */
interface ContextMenu {
  x: number;
  y: number;
  kind: 'project' | 'page';
  id: string;
}

/** Renames a project by replacing its label in the stored list of projects. */
function renameProject(id: string, label: string): void {
  const name = cleanName(label);
  if (!name) return;
  useProjectStore.setState((s) => ({ folders: s.folders.map((f) => (f.id === id ? { ...f, label: name } : f)) }));
}

/** Closes `onClose` on a mouse press anywhere outside the elements `inside` accepts. */
function usePressOutside(active: boolean, inside: (target: Element) => boolean, onClose: () => void): void {
  const live = useRef({ inside, onClose });
  live.current = { inside, onClose };
  useEffect(() => {
    if (!active) return;
    const onDown = (e: globalThis.MouseEvent) => {
      if (e.target instanceof Element && live.current.inside(e.target)) return;
      live.current.onClose();
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [active]);
}

function SortButton({ sort, onSort }: { sort: ProjectSortKey; onSort(key: ProjectSortKey): void }) {
  const [open, setOpen] = useState(false);
  const wrap = useRef<HTMLDivElement>(null);
  usePressOutside(open, (target) => !!wrap.current?.contains(target), () => setOpen(false));
  return (
    <div className="pp-sort" ref={wrap}>
      <button type="button" className="pp-sort-btn" aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        {projectSortOptions.find((o) => o.key === sort)?.label}
        <ChevronDown size={12} />
      </button>
      {open ? (
        <div className="pp-menu" role="menu">
          {projectSortOptions.map((o) => (
            <button
              key={o.key}
              type="button"
              role="menuitemradio"
              aria-checked={o.key === sort}
              className={`pp-menu-item${o.key === sort ? ' is-current' : ''}`}
              onClick={() => {
                onSort(o.key);
                setOpen(false);
              }}
            >
              <span>{o.label}</span>
              {o.key === sort ? <Check size={13} /> : null}
            </button>
          ))}
        </div>
      ) : null}
    </div>
  );
}

function ProjectCard({
  project,
  editing,
  today,
  onOpen,
  onMenu,
  onEndRename,
}: {
  project: ProjectFolder;
  editing: boolean;
  today: string;
  onOpen(): void;
  onMenu(e: MouseEvent): void;
  onEndRename(): void;
}) {
  const count = project.children.length;
  return (
    <div
      className="pp-card"
      data-project={project.id}
      onClick={() => {
        if (!editing) onOpen();
      }}
      onContextMenu={(e) => {
        e.preventDefault();
        onMenu(e);
      }}
    >
      <FolderTile
        hasContent={count > 0}
        title={project.label}
        subtitle={today}
        badge={count > 0 ? count : undefined}
        actionSlot={
          editing ? undefined : <MoreButton className="pp-more" onMenu={onMenu} />
        }
      />
      {editing ? (
        <NameField
          initial={project.label}
          className="pp-rename-input"
          ariaLabel={t.rename}
          onCommit={(text) => renameProject(project.id, text)}
          onEnd={onEndRename}
        />
      ) : null}
    </div>
  );
}

/** A card's "more" button: opens the card's menu without opening the card. */
function MoreButton({ className, onMenu }: { className: string; onMenu(e: MouseEvent): void }) {
  return (
    <button
      type="button"
      className={className}
      aria-label={t.more}
      onClick={(e) => {
        e.stopPropagation();
        onMenu(e);
      }}
    >
      <Ellipsis size={16} />
    </button>
  );
}

function PageCard({
  page,
  editing,
  onOpen,
  onMenu,
  onEndRename,
}: {
  page: CanvasItem;
  editing: boolean;
  onOpen(): void;
  onMenu(e: MouseEvent): void;
  onEndRename(): void;
}) {
  return (
    <div
      className="pp-item-card"
      data-page={page.id}
      onClick={() => {
        if (!editing) onOpen();
      }}
    >
      <div className="pp-item-thumb">
        <LayoutDashboard size={40} />
      </div>
      <div className="pp-item-foot">
        <div className="pp-item-text">
          <div className="pp-item-label">{page.label}</div>
          <div className="pp-item-line">{t.pageLine}</div>
        </div>
        <MoreButton className="pp-item-more" onMenu={onMenu} />
      </div>
      {editing ? (
        <NameField
          initial={page.label}
          className="pp-rename-input"
          ariaLabel={t.rename}
          onCommit={(text) => useProjectStore.getState().renameItem(page.id, text)}
          onEnd={onEndRename}
        />
      ) : null}
    </div>
  );
}

/** The context menu of a card: rename, move into a project, move out of its project. */
function CardMenu({ menu, page, onClose, onRename }: { menu: ContextMenu; page: CanvasItem | undefined; onClose(): void; onRename(): void }) {
  const box = useRef<HTMLDivElement>(null);
  const [submenu, setSubmenu] = useState<{ left: number; top: number; right: number } | null>(null);
  usePressOutside(true, (target) => !!box.current?.contains(target) || !!target.closest('.al-submenu'), onClose);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);
  const hasProjects = useProjectStore((s) => s.folders.length > 0);
  return (
    <div ref={box} className="pp-ctx" role="menu" style={{ left: menu.x, top: menu.y }} onContextMenu={(e) => e.preventDefault()}>
      <button type="button" role="menuitem" className="pp-ctx-item" onClick={onRename}>
        {t.rename}
      </button>
      <button
        type="button"
        role="menuitem"
        className="pp-ctx-item"
        aria-haspopup={page ? 'menu' : undefined}
        onMouseEnter={(e) => {
          if (page && hasProjects) setSubmenu(e.currentTarget.getBoundingClientRect());
        }}
        onClick={(e) => {
          if (!page) onClose();
          else if (hasProjects) setSubmenu(e.currentTarget.getBoundingClientRect());
        }}
      >
        <span>{t.moveIn}</span>
        {page ? <ChevronRight size={13} /> : null}
      </button>
      <button
        type="button"
        role="menuitem"
        className="pp-ctx-item"
        onMouseEnter={() => setSubmenu(null)}
        onClick={() => {
          if (page) useProjectStore.getState().moveToUngrouped(page.id);
          onClose();
        }}
      >
        {t.moveOut}
      </button>
      {page && submenu ? <MoveToProjectSubmenu item={page} anchor={submenu} onMoved={onClose} /> : null}
    </div>
  );
}

/**
 * "项目库": the projects as folder cards that can be searched, sorted,
 * renamed and opened; with a project open, its canvas pages as cards.
 */
export function ProjectsPage() {
  const { id } = useParams();
  const navigate = useNavigate();
  const folders = useProjectStore((s) => s.folders);
  const project = projectOfRoute(folders, id);
  const [sort, setSort] = useState<ProjectSortKey>(projectSortOptions[0]!.key);
  const [search, setSearch] = useState('');
  const [menu, setMenu] = useState<ContextMenu | null>(null);
  const [editing, setEditing] = useState<string | null>(null);
  const [newPage, setNewPage] = useState(false);
  const today = useMemo(() => dottedDate(new Date()), []);

  // another project (or the list) starts with an empty search and nothing open
  const [shownId, setShownId] = useState(project?.id);
  if (shownId !== project?.id) {
    setShownId(project?.id);
    setSearch('');
    setMenu(null);
    setEditing(null);
  }

  const openMenu = (kind: ContextMenu['kind'], cardId: string) => (e: MouseEvent) => setMenu({ x: e.clientX, y: e.clientY, kind, id: cardId });
  const closeMenu = () => setMenu(null);
  const endRename = () => setEditing(null);
  const go = (path: string) => {
    const to = inAppPath(path);
    if (to) navigate(to);
  };

  const projects = project ? [] : shownProjects(folders, search, sort);
  const pages = project ? shownPages(project, search) : [];
  const menuPage = menu?.kind === 'page' ? project?.children.find((c) => c.id === menu.id) : undefined;
  const empty = project ? pages.length === 0 : projects.length === 0;

  return (
    <div className="pp-page">
      <div className="pp-head">
        <div className="pp-head-left">
          {project ? (
            <div className="pp-crumbs">
              <Link to="/projects" className="pp-crumb-link">
                {t.library}
              </Link>
              <ChevronRight size={12} className="pp-crumb-sep" />
              <span className="pp-crumb-current">{project.label}</span>
            </div>
          ) : null}
          <div className="pp-title">{project ? t.pages : t.library}</div>
          {project ? null : <div className="pp-desc">{t.description}</div>}
          <button
            type="button"
            className="pp-btn"
            onClick={() => (project ? setNewPage(true) : useProjectStore.getState().setCreatingProject(true))}
          >
            <Plus size={14} />
            {project ? t.newPage : t.newProject}
          </button>
        </div>
        <div className="pp-head-right">
          <label className="pp-search">
            <Search size={13} />
            <input value={search} placeholder={t.search} aria-label={t.search} onChange={(e) => setSearch(e.target.value)} />
          </label>
          <SortButton sort={sort} onSort={setSort} />
        </div>
      </div>
      {project ? (
        <div className="pp-tabs" role="tablist">
          <button type="button" role="tab" aria-selected className="pp-tab is-active">
            {t.pages}
          </button>
          <button type="button" role="tab" aria-selected={false} className="pp-tab">
            {t.assetsTab}
          </button>
        </div>
      ) : null}
      <div className="pp-body">
        {empty ? (
          <div className="pp-empty">
            <LayoutDashboard size={40} />
            <span>{project ? t.emptyPages : t.emptyProjects}</span>
          </div>
        ) : (
          <div className="pp-grid">
            {project
              ? pages.map((p) => (
                  <PageCard
                    key={p.id}
                    page={p}
                    editing={editing === p.id}
                    onOpen={() => go(p.path)}
                    onMenu={openMenu('page', p.id)}
                    onEndRename={endRename}
                  />
                ))
              : projects.map((f) => (
                  <ProjectCard
                    key={f.id}
                    project={f}
                    editing={editing === f.id}
                    today={today}
                    onOpen={() => navigate(`/projects/${encodeURIComponent(f.id)}`)}
                    onMenu={openMenu('project', f.id)}
                    onEndRename={endRename}
                  />
                ))}
          </div>
        )}
      </div>
      {menu ? (
        <CardMenu
          key={`${menu.kind}:${menu.id}:${menu.x}:${menu.y}`}
          menu={menu}
          page={menuPage}
          onClose={closeMenu}
          onRename={() => {
            setEditing(menu.id);
            closeMenu();
          }}
        />
      ) : null}
      {project ? <NewCanvasPageDialog open={newPage} onClose={() => setNewPage(false)} presetFolderId={project.id} /> : null}
    </div>
  );
}
