import { create } from 'zustand';
import { randomSymbols } from '../core/ids';
import { lateStore } from '../core/lateStore';
import { cleanName } from '../core/names';
import { persisted } from '../core/persistedStore';
import { registerProjectSource } from '../core/projectSeam';
import { exposeForTests } from '../core/testHooks';
import { firstStartTree, PROJECTS_LABEL, PROJECTS_STORAGE_KEY } from './catalogue';
import * as tree from './projectTree';
import type { CanvasItem, ProjectFolder, ProjectTree, ProjectTreeRemoval } from './projectTree';

export type { CanvasItem, ProjectFolder, ProjectTree, ProjectTreeRemoval } from './projectTree';

export interface ProjectState extends ProjectTree {
  /** The create-project dialog is shown while true; never stored. */
  isCreatingProject: boolean;
  setCreatingProject(open: boolean): void;
  /**
   * Appends a new entry to a project (or, for no or an unknown project, to the ungrouped list) and returns it.
   * Like every name set here, the label loses control and direction-override characters.
   */
  addCanvasItem(label: string, folderId?: string | null): CanvasItem;
  addFolder(label: string): void;
  togglePin(id: string): void;
  deleteItem(id: string): ProjectTreeRemoval | null;
  restoreItem(removal: ProjectTreeRemoval): void;
  moveItemToFolder(id: string, folderId: string): void;
  moveToUngrouped(id: string): void;
  renameItem(id: string, label: string): void;
}

export const newProjectId = () => `id-${randomSymbols(10)}`;
export const newCanvasPagePath = () => `/canvas/c-${randomSymbols(10)}`;

/** A new value of `make` that `taken` does not hold. */
function unused(make: () => string, taken: ReadonlySet<string>): string {
  let value = make();
  while (taken.has(value)) value = make();
  return value;
}

const treeOf = (s: ProjectTree): ProjectTree => ({ pinned: s.pinned, folders: s.folders, ungrouped: s.ungrouped });

/** The changed lists of a tree change, or no change at all when nothing moved. */
const changed = (before: ProjectTree, after: ProjectTree): Partial<ProjectTree> => {
  const out: Partial<ProjectTree> = {};
  if (after.pinned !== before.pinned) out.pinned = after.pinned;
  if (after.folders !== before.folders) out.folders = after.folders;
  if (after.ungrouped !== before.ungrouped) out.ungrouped = after.ungrouped;
  return out;
};

const projects = lateStore<ProjectState>('useProjectStore', () =>
  create<ProjectState>()(
    persisted<ProjectState, ProjectTree>(
      (set, get) => {
        const apply = (change: (t: ProjectTree) => ProjectTree) =>
          set((s) => {
            const before = treeOf(s);
            return changed(before, change(before));
          });
        return {
          ...firstStartTree(),
          isCreatingProject: false,
          setCreatingProject: (open) => set({ isCreatingProject: open }),
          addCanvasItem(label, folderId) {
            // a new entry takes no id the tree holds, and opens no page another entry opens
            const t = treeOf(get());
            const item: CanvasItem = {
              id: unused(newProjectId, tree.treeIds(t)),
              label: cleanName(label),
              path: unused(newCanvasPagePath, new Set(tree.treeEntries(t).map((i) => i.path))),
              type: 'detail',
            };
            apply((t) => tree.addItem(t, item, folderId));
            return item;
          },
          addFolder(label) {
            const id = unused(newProjectId, tree.treeIds(treeOf(get())));
            const folder: ProjectFolder = { id, label: cleanName(label), path: `/projects/folder-${id}`, children: [] };
            set((s) => ({ folders: [...s.folders, folder] }));
          },
          togglePin: (id) => apply((t) => tree.togglePin(t, id)),
          deleteItem(id) {
            const result = tree.deleteItem(treeOf(get()), id);
            if (!result) return null;
            set(changed(treeOf(get()), result.tree));
            return result.removal;
          },
          restoreItem: (removal) => apply((t) => tree.restoreItem(t, removal)),
          moveItemToFolder: (id, folderId) => apply((t) => tree.moveItemToFolder(t, id, folderId)),
          moveToUngrouped: (id) => apply((t) => tree.moveToUngrouped(t, id)),
          renameItem: (id, label) => apply((t) => tree.renameItem(t, id, label)),
        };
      },
      {
        name: PROJECTS_STORAGE_KEY,
        label: PROJECTS_LABEL,
        partialize: treeOf,
        restore: (stored) => tree.repairStoredTree(stored, firstStartTree),
      },
    ),
  ),
);

export const useProjectStore = projects.use;

/** Every entry in tree order, the same list for the same tree. */
let entriesCache: { pinned: unknown; folders: unknown; ungrouped: unknown; list: CanvasItem[] } | null = null;
export function projectEntries(s: ProjectTree = useProjectStore.getState()): CanvasItem[] {
  const c = entriesCache;
  if (c && c.pinned === s.pinned && c.folders === s.folders && c.ungrouped === s.ungrouped) return c.list;
  const list = tree.treeEntries(s);
  entriesCache = { pinned: s.pinned, folders: s.folders, ungrouped: s.ungrouped, list };
  return list;
}

/**
 * Creates the project tree and restores "varnel-projects-v1"; hands the shell
 * its entries and the create-project request.
 */
export function initProjectStore(): typeof useProjectStore {
  const store = projects.init();
  entriesCache = null;
  registerProjectSource({
    entries: () => projectEntries(store.getState()),
    requestCreateProject: () => store.getState().setCreatingProject(true),
    subscribe: (listener) => store.subscribe(listener),
  });
  if (typeof window !== 'undefined') (window as unknown as { __debugProjectStore?: unknown }).__debugProjectStore = useProjectStore;
  exposeForTests('projects', useProjectStore);
  return useProjectStore;
}
