/** What the projects page shows: the open project, the projects and pages matching the search, in order. */
import type { ProjectSortKey } from './catalogue';
import type { CanvasItem, ProjectFolder } from './projectTree';

/** The project a route parameter names: by id, or by its own path under "/projects/". */
export function projectOfRoute(folders: readonly ProjectFolder[], id: string | undefined): ProjectFolder | undefined {
  if (!id) return undefined;
  return folders.find((f) => f.id === id || f.path === `/projects/${id}`);
}

const query = (search: string) => search.trim().toLowerCase();

/** Projects whose label holds the search text; alphabetical by the locale's comparison, else in creation order. */
export function shownProjects(folders: readonly ProjectFolder[], search: string, sort: ProjectSortKey): ProjectFolder[] {
  const q = query(search);
  const out = q ? folders.filter((f) => f.label.toLowerCase().includes(q)) : [...folders];
  if (sort === 'alphabetical') out.sort((a, b) => a.label.localeCompare(b.label));
  return out;
}

/** A project's pages whose label holds the search text, in the project's order. */
export function shownPages(project: ProjectFolder, search: string): CanvasItem[] {
  const q = query(search);
  return q ? project.children.filter((c) => c.label.toLowerCase().includes(q)) : project.children;
}

/** A day as year, month and day joined by points, without leading zeros ("2026.3.7"). */
export const dottedDate = (d: Date) => `${d.getFullYear()}.${d.getMonth() + 1}.${d.getDate()}`;
