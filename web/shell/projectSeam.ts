/**
 * What the shell needs of the project tree: its canvas entries in tree order
 * (pinned, each project's pages in project order, ungrouped) for the search
 * palette, and the request that opens the create-project dialog. The project
 * store registers both when it is created; until then the list is empty and
 * the request does nothing.
 */
export interface ProjectEntry {
  label: string;
  path: string;
}

export interface ProjectSource {
  entries(): ProjectEntry[];
  requestCreateProject(): void;
}

let source: ProjectSource | null = null;

export function registerProjectSource(next: ProjectSource | null): void {
  source = next;
}

export function listProjectEntries(): ProjectEntry[] {
  return source?.entries() ?? [];
}

export function requestCreateProject(): void {
  source?.requestCreateProject();
}
