/**
 * The sidebar's project tree as one list of lines, top to bottom, each of a
 * fixed height, so that only the lines in view need to be drawn: a tree of
 * thousands of pages draws as fast as one of a few.
 */
import type { CanvasItem, ProjectFolder, ProjectTree } from '../projects/projectTree';
import { treeTexts } from './catalogue';
import type { GroupMode, TreeSection } from './treeViewStore';

export type TreeLine =
  | { kind: 'header'; key: string; section: TreeSection; label: string; open: boolean }
  | { kind: 'folder'; key: string; folder: ProjectFolder; expanded: boolean }
  | { kind: 'item'; key: string; item: CanvasItem; pinned: boolean; nested: boolean }
  | { kind: 'empty'; key: string; text: string; nested: boolean };

/**
 * Heights in px, the same as the stylesheet gives these lines. A header or
 * an expanded project over a list carries the list's 2 px top margin.
 */
export const LINE_HEIGHT = { header: 38, list: 2, folder: 36, item: 36, empty: 26 } as const;

export function lineHeight(line: TreeLine): number {
  switch (line.kind) {
    case 'header':
      return LINE_HEIGHT.header + (line.open ? LINE_HEIGHT.list : 0);
    case 'folder':
      return LINE_HEIGHT.folder + (line.expanded ? LINE_HEIGHT.list : 0);
    case 'item':
      return LINE_HEIGHT.item;
    case 'empty':
      return LINE_HEIGHT.empty;
  }
}

export interface TreeView {
  sections: Record<TreeSection, boolean>;
  groupMode: GroupMode;
  expanded: ReadonlySet<string>;
}

export const folderRowKey = (folderId: string, itemId: string) => `folder:${folderId}:${itemId}`;

/** The page lines of each project, kept while the project record is the same (changes replace records). */
const pageLinesOf = new WeakMap<ProjectFolder, TreeLine[]>();
function pageLines(folder: ProjectFolder): TreeLine[] {
  let lines = pageLinesOf.get(folder);
  if (!lines) {
    lines = folder.children.map((item) => ({ kind: 'item', key: folderRowKey(folder.id, item.id), item, pinned: false, nested: true }));
    pageLinesOf.set(folder, lines);
  }
  return lines;
}

/** The lines of the tree as the sidebar shows it. */
export function treeLines(tree: ProjectTree, view: TreeView): TreeLine[] {
  const lines: TreeLine[] = [];
  const header = (section: TreeSection, label: string) =>
    lines.push({ kind: 'header', key: `h:${section}`, section, label, open: view.sections[section] });
  const empty = (key: string, text: string, nested = false) => lines.push({ kind: 'empty', key: `e:${key}`, text, nested });

  header('pinned', treeTexts.pinned);
  if (view.sections.pinned) {
    if (tree.pinned.length === 0) empty('pinned', treeTexts.noPinned);
    for (const item of tree.pinned) lines.push({ kind: 'item', key: `pinned:${item.id}`, item, pinned: true, nested: false });
  }

  if (view.groupMode === 'folder') {
    header('projects', treeTexts.projects);
    if (view.sections.projects) {
      for (const folder of tree.folders) {
        const expanded = view.expanded.has(folder.id);
        lines.push({ kind: 'folder', key: `f:${folder.id}`, folder, expanded });
        if (!expanded) continue;
        if (folder.children.length === 0) empty(folder.id, treeTexts.noPages, true);
        for (const line of pageLines(folder)) lines.push(line);
      }
    }
  } else {
    header('projects', treeTexts.recent);
    if (view.sections.projects) {
      const pinnedIds = new Set(tree.pinned.map((p) => p.id));
      const all = [...tree.pinned, ...tree.folders.flatMap((f) => f.children), ...tree.ungrouped];
      if (all.length === 0) empty('recent', treeTexts.noRecent);
      all.forEach((item, i) => lines.push({ kind: 'item', key: `recent:${i}:${item.id}`, item, pinned: pinnedIds.has(item.id), nested: false }));
    }
  }

  header('ungrouped', treeTexts.ungrouped);
  if (view.sections.ungrouped) {
    if (tree.ungrouped.length === 0) empty('ungrouped', treeTexts.noUngrouped);
    for (const item of tree.ungrouped) lines.push({ kind: 'item', key: `ungrouped:${item.id}`, item, pinned: false, nested: false });
  }
  return lines;
}

/** Top of each line and the total height: `tops[i]` is line i's top, `tops[lines.length]` the total. */
export function lineTops(lines: readonly TreeLine[]): number[] {
  const tops = new Array<number>(lines.length + 1);
  tops[0] = 0;
  for (let i = 0; i < lines.length; i += 1) tops[i + 1] = tops[i] + lineHeight(lines[i]);
  return tops;
}

/**
 * The lines to draw for a view of the scroll box from `top` over `height`
 * px, with `overscan` px more on either side: [first, end).
 */
export function visibleRange(tops: readonly number[], top: number, height: number, overscan: number): [number, number] {
  const count = tops.length - 1;
  const from = Math.max(0, top - overscan);
  const to = top + height + overscan;
  // the last line whose top is at or above `from`
  let lo = 0;
  let hi = count;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (tops[mid] <= from) lo = mid;
    else hi = mid - 1;
  }
  let end = lo;
  while (end < count && tops[end] < to) end += 1;
  return [Math.min(lo, count), end];
}
