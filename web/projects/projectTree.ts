/**
 * The project tree as plain data, and every change to it as a function from
 * one tree to the next. Lists that a change does not touch keep their
 * identity, so views that compare by reference redraw only what changed.
 */
import { cleanName } from '../shell/names';
import { isPlainObject } from '../shell/persistedStore';

/** One entry that opens a canvas page. */
export interface CanvasItem {
  id: string;
  label: string;
  /** The page's route: "/canvas/" followed by the page id. */
  path: string;
  /** "detail" for every entry the program creates; carried along, read by nothing. */
  type: string;
}

/** A project: a named folder of canvas pages. */
export interface ProjectFolder {
  id: string;
  label: string;
  /** "/projects/folder-" followed by the whole id. */
  path: string;
  children: CanvasItem[];
}

export interface ProjectTree {
  pinned: CanvasItem[];
  folders: ProjectFolder[];
  ungrouped: CanvasItem[];
}

export type RemovalContainer = 'pinned' | 'ungrouped' | `folder:${string}`;

/** What `deleteItem` returns and `restoreItem` takes. */
export interface ProjectTreeRemoval {
  item: CanvasItem;
  container: RemovalContainer;
  /** The entry's position in that list before it was removed. */
  index: number;
}

/** Where an entry stands. */
export type ItemPlace =
  | { container: 'pinned' | 'ungrouped'; index: number; item: CanvasItem }
  | { container: 'folder'; folderIndex: number; index: number; item: CanvasItem };

/** Finds an entry: in `pinned`, then `ungrouped`, then the first project whose children hold it. */
export function findItem(tree: ProjectTree, id: string): ItemPlace | null {
  let index = tree.pinned.findIndex((i) => i.id === id);
  if (index >= 0) return { container: 'pinned', index, item: tree.pinned[index] };
  index = tree.ungrouped.findIndex((i) => i.id === id);
  if (index >= 0) return { container: 'ungrouped', index, item: tree.ungrouped[index] };
  for (let f = 0; f < tree.folders.length; f += 1) {
    index = tree.folders[f].children.findIndex((i) => i.id === id);
    if (index >= 0) return { container: 'folder', folderIndex: f, index, item: tree.folders[f].children[index] };
  }
  return null;
}

const dropId = (list: CanvasItem[], id: string) => (list.some((i) => i.id === id) ? list.filter((i) => i.id !== id) : list);

/** The tree without any entry of that id; untouched lists keep their identity. */
export function withoutItem(tree: ProjectTree, id: string): ProjectTree {
  let foldersChanged = false;
  const folders = tree.folders.map((f) => {
    const children = dropId(f.children, id);
    if (children === f.children) return f;
    foldersChanged = true;
    return { ...f, children };
  });
  return {
    pinned: dropId(tree.pinned, id),
    folders: foldersChanged ? folders : tree.folders,
    ungrouped: dropId(tree.ungrouped, id),
  };
}

const replaceFolder = (folders: ProjectFolder[], index: number, folder: ProjectFolder) =>
  folders.map((f, i) => (i === index ? folder : f));

const insertAt = <T>(list: T[], index: number, value: T) => {
  const at = Math.max(0, Math.min(list.length, Number.isFinite(index) ? Math.trunc(index) : list.length));
  return [...list.slice(0, at), value, ...list.slice(at)];
};

/** Appends an entry to a project's children, or to `ungrouped` when no listed project has that id. */
export function addItem(tree: ProjectTree, item: CanvasItem, folderId?: string | null): ProjectTree {
  const f = folderId ? tree.folders.findIndex((p) => p.id === folderId) : -1;
  if (f < 0) return { ...tree, ungrouped: [...tree.ungrouped, item] };
  const folder = tree.folders[f];
  return { ...tree, folders: replaceFolder(tree.folders, f, { ...folder, children: [...folder.children, item] }) };
}

/** A pinned entry goes to the end of `ungrouped`; any other goes to the end of `pinned`. */
export function togglePin(tree: ProjectTree, id: string): ProjectTree {
  const place = findItem(tree, id);
  if (!place) return tree;
  const rest = withoutItem(tree, id);
  if (place.container === 'pinned') return { ...rest, ungrouped: [...rest.ungrouped, place.item] };
  return { ...rest, pinned: [...rest.pinned, place.item] };
}

/** Removes the entry from every list and says where it stood; null when it is not in the tree. */
export function deleteItem(tree: ProjectTree, id: string): { tree: ProjectTree; removal: ProjectTreeRemoval } | null {
  const place = findItem(tree, id);
  if (!place) return null;
  const container: RemovalContainer =
    place.container === 'folder' ? `folder:${tree.folders[place.folderIndex].id}` : place.container;
  return { tree: withoutItem(tree, id), removal: { item: place.item, container, index: place.index } };
}

/**
 * Puts a removed entry back at its former index (clamped to the list's
 * length): into its project while that exists, else into `ungrouped`. Does
 * nothing when an entry of that id is already in the tree.
 */
export function restoreItem(tree: ProjectTree, removal: ProjectTreeRemoval): ProjectTree {
  if (findItem(tree, removal.item.id)) return tree;
  const { item, container, index } = removal;
  if (container === 'pinned') return { ...tree, pinned: insertAt(tree.pinned, index, item) };
  if (container.startsWith('folder:')) {
    const folderId = container.slice('folder:'.length);
    const f = tree.folders.findIndex((p) => p.id === folderId);
    if (f >= 0) {
      const folder = tree.folders[f];
      return { ...tree, folders: replaceFolder(tree.folders, f, { ...folder, children: insertAt(folder.children, index, item) }) };
    }
  }
  return { ...tree, ungrouped: insertAt(tree.ungrouped, index, item) };
}

/** Moves the entry to the end of a project; nothing when the entry or the project is not in the tree. */
export function moveItemToFolder(tree: ProjectTree, id: string, folderId: string): ProjectTree {
  const place = findItem(tree, id);
  if (!place || !tree.folders.some((f) => f.id === folderId)) return tree;
  return addItem(withoutItem(tree, id), place.item, folderId);
}

/** Moves the entry to the end of `ungrouped`. */
export function moveToUngrouped(tree: ProjectTree, id: string): ProjectTree {
  const place = findItem(tree, id);
  if (!place) return tree;
  return addItem(withoutItem(tree, id), place.item, null);
}

/**
 * Gives every entry of that id the label, trimmed and without control or
 * direction-override characters; a label with nothing else changes nothing.
 */
export function renameItem(tree: ProjectTree, id: string, label: string): ProjectTree {
  const next = cleanName(label);
  if (!next) return tree;
  const rename = (list: CanvasItem[]) =>
    list.some((i) => i.id === id && i.label !== next) ? list.map((i) => (i.id === id ? { ...i, label: next } : i)) : list;
  let foldersChanged = false;
  const folders = tree.folders.map((f) => {
    const children = rename(f.children);
    if (children === f.children) return f;
    foldersChanged = true;
    return { ...f, children };
  });
  const pinned = rename(tree.pinned);
  const ungrouped = rename(tree.ungrouped);
  if (!foldersChanged && pinned === tree.pinned && ungrouped === tree.ungrouped) return tree;
  return { pinned, folders: foldersChanged ? folders : tree.folders, ungrouped };
}

/** Every entry in tree order: pinned, the children of each project in project order, ungrouped. */
export function treeEntries(tree: ProjectTree): CanvasItem[] {
  return [...tree.pinned, ...tree.folders.flatMap((f) => f.children), ...tree.ungrouped];
}

// Restoring what storage holds.

const isText = (value: unknown): value is string => typeof value === 'string';

/** A number or a truth value written as text; null for anything else. */
const asText = (value: unknown): string | null =>
  isText(value) ? value : typeof value === 'number' || typeof value === 'boolean' ? String(value) : null;

/**
 * Checks the stored tree, keeping every entry that names a page: the page's
 * canvas content is found by the page id in the entry's `path`, so an entry
 * keeps its path whatever else is repaired.
 * - A list that is not a list falls back to its default.
 * - An id or label that is a number becomes text; an entry without a label
 *   is named after its page; an entry without an id gets a new one.
 * - An id already seen takes a new id (an id stands in one place only),
 *   except for a repeat of an entry already kept (same id, same path): it
 *   names the same page through the same id, and goes.
 * - A project's id is repaired the same way; a project whose id was replaced
 *   gets the path of its new id, so each project opens on its own.
 * - An entry without a text path names no page and goes; so does anything
 *   that is not an object.
 * New ids never take an id that the stored tree gives elsewhere.
 * `complete` is false when anything had to be dropped or changed.
 */
export function repairStoredTree(
  stored: unknown,
  defaults: () => ProjectTree,
  newId: () => string,
): { state: Partial<ProjectTree>; complete: boolean } {
  if (!isPlainObject(stored)) return { state: {}, complete: false };
  let complete = true;
  const fallback = defaults();
  // A member that is not a list takes its default; a missing one keeps it. Either
  // way each entry is checked, so that no id stands twice in the tree it starts with.
  const list = <K extends keyof ProjectTree>(key: K): unknown[] => {
    if (!(key in stored)) return fallback[key];
    const value = stored[key];
    if (Array.isArray(value)) return value;
    complete = false;
    return fallback[key];
  };
  const pinnedIn = list('pinned');
  const foldersIn = list('folders');
  const ungroupedIn = list('ungrouped');

  const idOf = (value: unknown) => (isPlainObject(value) ? asText(value.id) : null);
  const givenIds = (values: unknown[]) => new Set(values.map(idOf).filter((id): id is string => id !== null));
  const childrenIn = foldersIn.flatMap((f) => (isPlainObject(f) && Array.isArray(f.children) ? f.children : []));
  const itemIds = givenIds([...pinnedIn, ...childrenIn, ...ungroupedIn]);
  const folderIdsGiven = givenIds(foldersIn);
  const freshId = (given: Set<string>, taken: Set<string>) => {
    let id = newId();
    while (given.has(id) || taken.has(id)) id = newId();
    return id;
  };

  const takenItems = new Set<string>();
  /** The paths kept under each stored id. */
  const keptPaths = new Map<string, Set<string>>();
  const item = (value: unknown): CanvasItem | null => {
    if (!isPlainObject(value) || !isText(value.path)) {
      complete = false;
      return null;
    }
    const path = value.path;
    const given = asText(value.id);
    if (given !== null && keptPaths.get(given)?.has(path)) {
      complete = false;
      return null;
    }
    if (given !== null) keptPaths.set(given, (keptPaths.get(given) ?? new Set<string>()).add(path));
    const id = given === null || takenItems.has(given) ? freshId(itemIds, takenItems) : given;
    takenItems.add(id);
    const label = asText(value.label) ?? (cleanName(path.replace(/^\/canvas\//, '')) || path);
    const type = isText(value.type) ? value.type : 'detail';
    if (id !== value.id || label !== value.label || (value.type !== undefined && type !== value.type)) complete = false;
    return { id, label, path, type };
  };
  const items = (values: unknown[]): CanvasItem[] => values.map(item).filter((i): i is CanvasItem => i !== null);

  const takenFolders = new Set<string>();
  const folder = (value: unknown): ProjectFolder | null => {
    if (!isPlainObject(value)) {
      complete = false;
      return null;
    }
    const given = asText(value.id);
    const renumbered = given === null || takenFolders.has(given);
    const id = renumbered ? freshId(folderIdsGiven, takenFolders) : given;
    takenFolders.add(id);
    const path = !renumbered && isText(value.path) ? value.path : `/projects/folder-${id}`;
    const label = asText(value.label) ?? id;
    const children = Array.isArray(value.children) ? items(value.children) : [];
    if (id !== value.id || label !== value.label || path !== value.path || !Array.isArray(value.children)) complete = false;
    return { id, label, path, children };
  };

  // Pinned first, then projects, then ungrouped: the order ids are looked up in.
  const pinned = items(pinnedIn);
  const folders = foldersIn.map(folder).filter((f): f is ProjectFolder => f !== null);
  const ungrouped = items(ungroupedIn);
  return { state: { pinned, folders, ungrouped }, complete };
}
