import { describe, expect, it } from 'vitest';
import { firstStartTree } from '../projects/catalogue';
import type { ProjectTree } from '../projects/projectTree';
import { lineTops, treeLines, visibleRange, type TreeLine, type TreeView } from './treeLines';
import { initialTreeView } from './treeViewStore';

const text = (l: TreeLine) =>
  l.kind === 'header' ? `# ${l.label}` : l.kind === 'folder' ? `+ ${l.folder.label}` : l.kind === 'empty' ? `~ ${l.text}` : `- ${l.item.label}${l.pinned ? ' *' : ''}`;
const view = (patch: Partial<TreeView> = {}): TreeView => ({ ...initialTreeView(), ...patch });
const empty: ProjectTree = { pinned: [], folders: [], ungrouped: [] };

describe('tree lines', () => {
  it.each<[string, ProjectTree, TreeView, string[]]>([
    [
      'first start, by project',
      firstStartTree(),
      view(),
      ['# 置顶', '- V3 AvorAziruv *', '# 项目', '+ 项目新手指引', '- detail-page-skill-course', '- 123', '+ Q', '# 未分组', '- test-canvas'],
    ],
    [
      'flat: every entry in tree order, pinned ones twice and marked',
      firstStartTree(),
      view({ groupMode: 'flat' }),
      ['# 置顶', '- V3 AvorAziruv *', '# 最近', '- V3 AvorAziruv *', '- detail-page-skill-course', '- 123', '- test-canvas', '# 未分组', '- test-canvas'],
    ],
    ['empty tree', empty, view(), ['# 置顶', '~ 无置顶项目', '# 项目', '# 未分组', '~ 无未分组项目']],
    ['empty flat list', empty, view({ groupMode: 'flat' }), ['# 置顶', '~ 无置顶项目', '# 最近', '~ 暂无最近项目', '# 未分组', '~ 无未分组项目']],
    ['an expanded project without pages', firstStartTree(), view({ expanded: new Set(['f2']) }), ['# 置顶', '- V3 AvorAziruv *', '# 项目', '+ 项目新手指引', '+ Q', '~ 无创作页', '# 未分组', '- test-canvas']],
    ['closed sections', firstStartTree(), view({ sections: { pinned: false, projects: false, ungrouped: true } }), ['# 置顶', '# 项目', '# 未分组', '- test-canvas']],
  ])('%s', (_name, tree, v, expected) => {
    expect(treeLines(tree, v).map(text)).toEqual(expected);
  });

  it('row keys stay unique when an entry stands twice', () => {
    const keys = treeLines(firstStartTree(), view({ groupMode: 'flat' })).map((l) => l.key);
    expect(new Set(keys).size).toBe(keys.length);
  });

  it('tops add up the fixed heights; an open header or expanded project carries the list margin', () => {
    const lines = treeLines(firstStartTree(), view());
    // 40 + 36 + 40 + 38 + 36 + 36 + 36 + 40 + 36
    expect(lineTops(lines)).toEqual([0, 40, 76, 116, 154, 190, 226, 262, 302, 338]);
  });

  it('the visible range covers the view and the overscan, and no more', () => {
    const tops = Array.from({ length: 2001 }, (_, i) => i * 36);
    expect(visibleRange(tops, 0, 600, 0)).toEqual([0, 17]);
    expect(visibleRange(tops, 3600, 600, 0)).toEqual([100, 117]);
    expect(visibleRange(tops, 3610, 600, 36)).toEqual([99, 118]);
    expect(visibleRange(tops, 72000, 600, 100)).toEqual([1997, 2000]);
    expect(visibleRange([0], 0, 600, 100)).toEqual([0, 0]);
  });
});
