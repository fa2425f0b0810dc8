import { describe, expect, it } from 'vitest';
import { createCanvasStore, type NodeData } from '../engine';
import { node } from '../engine/testFixtures';
import { commandLabel, type CommandContext } from './commands';
import { nodeMenuEntries, paneMenuEntries, shownEntries } from './menuCatalogue';
import { dropMenuCorner, keepInside, materialFromNode } from './menuLogic';

function ctxWith(nodes: ReturnType<typeof node>[], opts: { selected?: string[]; clipboard?: boolean; groups?: string[][]; target?: CommandContext['target'] } = {}): CommandContext {
  const store = createCanvasStore({ nodes });
  store.getState().setSelectedNodes(opts.selected ?? []);
  if (opts.clipboard) store.getState().copyNode(nodes[0].id);
  if (opts.groups) store.setState({ groups: opts.groups.map((ids, i) => ({ id: `g${i}`, name: `分组 ${i + 1}`, nodeIds: ids, color: '#fff' })) });
  const none = () => {};
  return {
    store: store as never,
    view: { windowCentre: () => ({ x: 0, y: 0 }), fitAll: none, fitNodes: none, centreOnNode: none, seesAny: () => true },
    toggleHelp: none,
    closeHelp: none,
    menuOpen: () => true,
    closeMenus: none,
    notify: none,
    addMaterial: none,
    target: opts.target,
  };
}

/** What a menu shows: each entry's label, with "(off)" for a disabled one. */
const shown = (entries: typeof paneMenuEntries, ctx: CommandContext) =>
  shownEntries(entries, ctx).map(({ entry, disabled }) => `${commandLabel(entry.command, ctx)}${disabled ? '(off)' : ''}`);

describe('pane menu', () => {
  it.each([
    ['an empty page', [], [], ['添加图片节点', '添加节点', '撤销', '重做', '粘贴']],
    ['one node', ['a'], [], ['添加图片节点', '添加节点', '运行全部', '强制全部重跑', '撤销', '重做', '粘贴']],
    [
      'three nodes, two selected',
      ['a', 'b', 'c'],
      ['a', 'b'],
      ['添加图片节点', '添加节点', '运行全部', '强制全部重跑', '自动整理画布', '分组 2 个节点', '撤销', '重做', '粘贴'],
    ],
  ] as const)('on %s', (_name, ids, selected, labels) => {
    expect(shown(paneMenuEntries, ctxWith(ids.map((id) => node(id)), { selected: [...selected] }))).toEqual(labels);
  });
});

describe('node menu', () => {
  const base = ['编辑节点', '保存到素材库(off)', '复制节点', '创建副本', '粘贴(off)'];
  it.each([
    ['an idle text node', { kind: 'text' }, {}, [...base, '删除']],
    ['a text node with a prompt', { kind: 'text', prompt: '写诗' }, {}, [...base, '优化提示词', '删除']],
    [
      'a finished image node',
      { kind: 'image', status: 'done', result: 'data:image/png;base64,AA' },
      { clipboard: true },
      ['编辑节点', '保存到素材库', '复制节点', '创建副本', '粘贴', '重新生成', '合规检验', '添加至角色库', '删除'],
    ],
    ['a failed video node', { kind: 'video', status: 'error' }, {}, [...base, '重新生成', '合规检验', '删除']],
    ['an audio node', { kind: 'audio' }, {}, [...base, '合规检验', '删除']],
    ['a script node in a group', { kind: 'script' }, { groups: [['n', 'm']] }, [...base, '生成分镜', '取消分组', '删除']],
    [
      'one of three selected nodes with prompts',
      { kind: 'text', prompt: 'a' },
      { selected: ['n', 'm', 'k'] },
      [...base, '优化 3 个提示词', '删除'],
    ],
  ] as const)('of %s', (_name, data, opts, labels) => {
    const nodes = [node('n', data as Partial<NodeData>), node('m', { prompt: 'b' }), node('k', { prompt: 'c' })];
    expect(shown(nodeMenuEntries, ctxWith(nodes, { ...opts, groups: 'groups' in opts ? opts.groups.map((g) => [...g]) : undefined, selected: 'selected' in opts ? [...opts.selected] : [], target: { nodeId: 'n' } }))).toEqual(labels);
  });
});

describe('menu placement', () => {
  const view = { width: 1440, height: 900 };
  it.each([
    [{ x: 100, y: 100 }, { x: 100, y: 100 }],
    [{ x: 1400, y: 100 }, { x: 1440 - 180 - 8, y: 100 }],
    [{ x: 100, y: 880 }, { x: 100, y: 900 - 300 - 8 }],
    [{ x: 2, y: -5 }, { x: 8, y: 8 }],
  ])('a 180 × 300 menu opened at %j stands at %j', (at, corner) => {
    expect(keepInside(at, { width: 180, height: 300 }, view)).toEqual(corner);
  });

  it.each([
    [{ x: 1340, y: 100 }, { left: 1180, top: 100 }],
    [{ x: 400, y: 880 }, { left: 400, top: 500 }],
    [{ x: 3, y: 3 }, { left: 8, top: 8 }],
  ])('the drop list of a connection released at %j stands at %j', (at, corner) => {
    expect(dropMenuCorner(at, view)).toEqual(corner);
  });
});

describe('saving a node result', () => {
  it.each([
    ['text', { result: '一段文案', label: '文案' }, { type: 'prompt', url: '一段文案', thumbnail: '', tags: ['画布', '文案'], size: 4 }],
    ['image', { result: 'https://x/y.png', label: '' }, { type: 'image', url: 'https://x/y.png', thumbnail: 'https://x/y.png', tags: ['画布', 'image'] }],
    ['video', { result: 'https://x/v.mp4', label: '片段', thumbnailUrl: 'https://x/t.png', model: 'Kling 3.0' }, { type: 'video', thumbnail: 'https://x/t.png', meta: { model: 'Kling 3.0' } }],
  ] as const)('of a %s node', (kind, data, expected) => {
    const m = materialFromNode({ kind, status: 'done', ...data } as NodeData, new Date(2026, 0, 2, 15, 4, 5));
    expect(m).toMatchObject({ folderId: null, ...expected });
    expect(m.name).toBe(`${data.label || kind} 2026/1/2 15:04:05`);
  });
});
