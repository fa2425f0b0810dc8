/**
 * How the sidebar shows the project tree: which sections are open, the
 * grouping, and which projects are expanded. In memory only: kept while the
 * program runs (the tree itself is drawn only while the sidebar is expanded,
 * and folding it to a rail must not forget these), back to the defaults at
 * every start.
 */
import { create } from 'zustand';

export type GroupMode = 'folder' | 'flat';
export type TreeSection = 'pinned' | 'projects' | 'ungrouped';

export interface TreeViewState {
  sections: Record<TreeSection, boolean>;
  groupMode: GroupMode;
  /** Ids of the expanded projects. */
  expanded: ReadonlySet<string>;
  toggleSection(section: TreeSection): void;
  setGroupMode(mode: GroupMode): void;
  toggleProject(id: string): void;
}

export const initialTreeView = () => ({
  sections: { pinned: true, projects: true, ungrouped: true },
  groupMode: 'folder' as GroupMode,
  expanded: new Set(['f1']) as ReadonlySet<string>,
});

export const useTreeViewStore = create<TreeViewState>()((set) => ({
  ...initialTreeView(),
  toggleSection: (section) => set((s) => ({ sections: { ...s.sections, [section]: !s.sections[section] } })),
  setGroupMode: (groupMode) => set({ groupMode }),
  toggleProject: (id) =>
    set((s) => {
      const expanded = new Set(s.expanded);
      if (expanded.has(id)) expanded.delete(id);
      else expanded.add(id);
      return { expanded };
    }),
}));
