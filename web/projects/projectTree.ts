/**
 * The project tree as plain data, and every change to it as a function from
 * one tree to the next. Lists that a change does not touch keep their
 * identity, so views that compare by reference redraw only what changed.
 */
import { cleanName } from '../core/names';
import { isPlainObject } from '../core/persistedStore';
import { repairId, seededIds, type RepairIdMaker } from '../core/repairIds';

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

/** Every id the tree holds, of its entries and of its projects. */
export function treeIds(tree: ProjectTree): Set<string> {
  return new Set([...treeEntries(tree).map((i) => i.id), ...tree.folders.map((f) => f.id)]);
}

// Restoring what storage holds.

const isText = (value: unknown): value is string => typeof value === 'string';

/** A number or a truth value written as text; null for anything else. */
const asText = (value: unknown): string | null =>
  isText(value) ? value : typeof value === 'number' || typeof value === 'boolean' ? String(value) : null;

/** What a stored entry without a usable label is called: its page id. */
const pageName = (path: string) => cleanName(path.replace(/^\/canvas\//, '')) || path;

/**
 * Checks the stored tree, keeping every entry that names a page: the page's
 * canvas content is found by the page id in the entry's `path`, so an entry
 * keeps its path whatever else is repaired.
 * - A list that is not a list falls back to its default.
 * - An id or label that is a number becomes text. Labels lose control and
 *   direction-override characters (as names do when they are set); an entry
 *   left without a label is named after its page.
 * - An entry keeps its stored id. One without an id, or whose id an earlier
 *   entry holds (an id stands in one place only), gets an id made from what
 *   it stores, so the same stored text gives it the same id at every start;
 *   a repeat of an entry already kept (same id, same path) names the same
 *   page through the same id, and goes.
 * - The entries of a first-start list that stands in for a missing one give
 *   way: a stored entry keeps an id that one of them has.
 * - A project's id is repaired the same way; a project whose id was made
 *   gets the path of its new id, so each project opens on its own.
 * - An entry without a text path names no page and goes; so does anything
 *   that is not an object.
 * No id made here is one that the tree holds elsewhere, as an entry's or a
 * project's. `complete` is false when anything had to be dropped or changed.
 */
export function repairStoredTree(
  stored: unknown,
  defaults: () => ProjectTree,
  makeId: RepairIdMaker = seededIds('id-', 10),
): { state: Partial<ProjectTree>; complete: boolean } {
  if (!isPlainObject(stored)) return { state: {}, complete: false };
  let complete = true;
  const fallback = defaults();
  // A member that is not a list takes its default; a missing one keeps it. Either
  // way each entry is checked, so that no id stands twice in the tree it starts with.
  const list = <K extends keyof ProjectTree>(key: K): { values: unknown[]; stored: boolean } => {
    if (!(key in stored)) return { values: fallback[key], stored: false };
    const value = stored[key];
    if (Array.isArray(value)) return { values: value, stored: true };
    complete = false;
    return { values: fallback[key], stored: false };
  };
  const pinnedIn = list('pinned');
  const foldersIn = list('folders');
  const ungroupedIn = list('ungrouped');

  const idOf = (value: unknown) => (isPlainObject(value) ? asText(value.id) : null);
  const childrenOf = (f: unknown): unknown[] => (isPlainObject(f) && Array.isArray(f.children) ? f.children : []);
  const ids = (values: unknown[]) => values.map(idOf).filter((id): id is string => id !== null);
  /** The entry ids that the stored lists (not the first-start ones) give. */
  const storedItemIds = new Set(
    [pinnedIn, ungroupedIn, ...(foldersIn.stored ? foldersIn.values.map((f) => ({ values: childrenOf(f), stored: true })) : [])]
      .filter((l) => l.stored)
      .flatMap((l) => ids(l.values)),
  );
  /** Every id given anywhere in the tree it starts with, of entries and of projects. */
  const givenIds = new Set([
    ...ids([...pinnedIn.values, ...ungroupedIn.values, ...foldersIn.values.flatMap(childrenOf)]),
    ...ids(foldersIn.values),
  ]);
  const takenItems = new Set<string>();
  const takenFolders = new Set<string>();
  const madeId = (seed: string) =>
    repairId(makeId, seed, (id) => givenIds.has(id) || takenItems.has(id) || takenFolders.has(id));

  /** The paths kept under each stored id. */
  const keptPaths = new Map<string, Set<string>>();
  const item = (value: unknown, fromDefaults: boolean): CanvasItem | null => {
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
    const yields = given === null || takenItems.has(given) || (fromDefaults && storedItemIds.has(given));
    const id = yields ? madeId(`${given ?? ''}\n${path}`) : given;
    takenItems.add(id);
    const storedLabel = asText(value.label);
    const label = (storedLabel === null ? '' : cleanName(storedLabel)) || pageName(path);
    const type = isText(value.type) ? value.type : 'detail';
    if (id !== value.id || label !== value.label || (value.type !== undefined && type !== value.type)) complete = false;
    return { id, label, path, type };
  };
  const items = (values: unknown[], fromDefaults: boolean): CanvasItem[] =>
    values.map((v) => item(v, fromDefaults)).filter((i): i is CanvasItem => i !== null);

  const folder = (value: unknown, index: number): ProjectFolder | null => {
    if (!isPlainObject(value)) {
      complete = false;
      return null;
    }
    const given = asText(value.id);
    const made = given === null || takenFolders.has(given);
    const id = made ? madeId(`project ${index}\n${given ?? ''}`) : given;
    takenFolders.add(id);
    const path = !made && isText(value.path) ? value.path : `/projects/folder-${id}`;
    const storedLabel = asText(value.label);
    const label = (storedLabel === null ? '' : cleanName(storedLabel)) || id;
    const children = Array.isArray(value.children) ? items(value.children, !foldersIn.stored) : [];
    if (id !== value.id || label !== value.label || path !== value.path || !Array.isArray(value.children)) complete = false;
    return { id, label, path, children };
  };

  // Pinned first, then projects, then ungrouped: the order ids are looked up in.
  const pinned = items(pinnedIn.values, !pinnedIn.stored);
  const folders = foldersIn.values.map(folder).filter((f): f is ProjectFolder => f !== null);
  const ungrouped = items(ungroupedIn.values, !ungroupedIn.stored);
  return { state: { pinned, folders, ungrouped }, complete };
}
