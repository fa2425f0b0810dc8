import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createCanvasStore } from '../engine';
import { node } from '../engine/testFixtures';
import { resetArrowMoveWindow } from './arrowMove';
import {
  canvasCommands,
  commandByName,
  commandLabel,
  dispatchCanvasKey,
  helpShortcutRows,
  lastCommandRun,
  runCommand,
  shortcutText,
  type CommandContext,
  type CommandName,
  type KeyLike,
} from './commands';
import { ceiling } from '../../../scripts/machine.mjs';

const key = (k: string, mods: Partial<KeyLike> = {}): KeyLike => ({
  key: k,
  ctrlKey: false,
  metaKey: false,
  shiftKey: false,
  altKey: false,
  ...mods,
});

/** `unseen`: the cards outside the canvas's view. */
function setup(selected: string[] = [], menuOpen = false, unseen: string[] = []) {
  const store = createCanvasStore({
    nodes: [node('a', {}, { position: { x: 0, y: 0 } }), node('b', {}, { position: { x: 100, y: 0 } }), node('c')],
  });
  const runAllNodes = vi.fn();
  store.setState({ runAllNodes } as never);
  store.getState().setSelectedNodes(selected);
  const calls: string[] = [];
  const ctx: CommandContext = {
    store: store as never,
    view: {
      windowCentre: () => ({ x: 500, y: 300 }),
      fitAll: (o) => calls.push(`fitAll:${o.padding}:${o.duration}:${o.maxZoom}`),
      fitNodes: (ids) => calls.push(`fitNodes:${ids.join(',')}`),
      centreOnNode: (id, z) => calls.push(`centre:${id}:${z}`),
      seesAny: (ids) => ids.some((id) => !unseen.includes(id)),
    },
    notify: (n) => calls.push(`notify:${n.title}:${n.detail ?? ''}:${n.tone}`),
    addMaterial: (m) => calls.push(`material:${m.type}:${m.url}`),
    toggleHelp: () => calls.push('toggleHelp'),
    closeHelp: () => calls.push('closeHelp'),
    menuOpen: () => menuOpen,
    closeMenus: () => {
      menuOpen = false;
      calls.push('closeMenus');
    },
  };
  return { store, ctx, calls, runAllNodes };
}

describe('canvas key map', () => {
  beforeEach(() => resetArrowMoveWindow());

  it.each([
    // keys, selection, commands that act, default stopped
    [key('c', { ctrlKey: true }), ['a'], ['copy'], true],
    [key('c', { ctrlKey: true }), [], [], false],
    [key('C', { ctrlKey: true, shiftKey: true }), ['a'], [], false],
    [key('v', { metaKey: true }), [], ['paste'], true],
    [key('d', { ctrlKey: true }), ['a', 'b'], ['duplicate'], true],
    [key('d', { ctrlKey: true }), [], [], false],
    [key('g', { ctrlKey: true }), ['a', 'b'], ['group'], true],
    [key('g', { ctrlKey: true }), ['a'], [], false],
    [key('z', { ctrlKey: true }), [], ['undo'], true],
    [key('z', { ctrlKey: true, shiftKey: true }), [], ['redo'], true],
    [key('Z', { ctrlKey: true, shiftKey: true }), [], ['redo'], true],
    [key('y', { metaKey: true }), [], ['redo'], true],
    [key('?', { shiftKey: true }), [], ['help'], true],
    [key('Escape'), ['a'], ['escape'], false],
    [key('Enter', { ctrlKey: true }), [], ['run-all'], true],
    [key('Enter', { ctrlKey: true, repeat: true }), [], [], true],
    [key('Enter'), [], [], false],
    [key('a', { ctrlKey: true }), [], ['select-all'], true],
    [key('ArrowLeft'), ['a'], ['arrow-move'], true],
    [key('ArrowLeft'), [], [], false],
    [key('f'), [], ['fit'], true],
    [key('F', { shiftKey: true }), ['a'], ['fit'], true],
    [key('f', { ctrlKey: true }), [], [], false],
    [key('E', { shiftKey: true }), [], ['toggle-edges'], true],
    [key('e'), [], [], false],
    [key('g', { shiftKey: true }), [], ['toggle-grid-snap'], true],
    [key('G', { shiftKey: true, altKey: true }), [], [], false],
  ] as const)('%j with %j selected', (e, selected, acted, stop) => {
    const { ctx } = setup([...selected]);
    expect(dispatchCanvasKey(e, ctx)).toEqual({ acted, stop });
  });

  it.each([
    // keys, selection, cards out of view, commands that act, default stopped
    [key('ArrowLeft'), ['a'], ['a'], [], false],
    [key('d', { ctrlKey: true }), ['a', 'b'], ['a', 'b'], [], false],
    [key('g', { ctrlKey: true }), ['a', 'b'], ['a', 'b'], [], false],
    // Part of the selection in view: the keys act on all of it.
    [key('ArrowLeft'), ['a', 'b'], ['a'], ['arrow-move'], true],
    [key('g', { ctrlKey: true }), ['a', 'b'], ['b'], ['group'], true],
    // F brings the selection into view; a copy changes nothing on the canvas.
    [key('f'), ['a'], ['a'], ['fit'], true],
    [key('c', { ctrlKey: true }), ['a'], ['a'], ['copy'], true],
  ] as const)('%j with %j selected and %j out of view', (e, selected, unseen, acted, stop) => {
    const { store, ctx } = setup([...selected], false, [...unseen]);
    const before = store.getState().nodes;
    expect(dispatchCanvasKey(e, ctx)).toEqual({ acted, stop });
    if (acted.length === 0) expect(store.getState().nodes).toBe(before);
  });

  it('performs what each row names', () => {
    const { store, ctx, calls, runAllNodes } = setup(['a', 'b']);
    dispatchCanvasKey(key('c', { ctrlKey: true }), ctx);
    expect(store.getState().clipboard.map((n) => n.id)).toEqual(['a', 'b']);
    dispatchCanvasKey(key('v', { ctrlKey: true }), ctx);
    expect(store.getState().nodes.slice(3).map((n) => n.position)).toEqual([
      { x: 540, y: 340 },
      { x: 540, y: 340 },
    ]);
    dispatchCanvasKey(key('z', { ctrlKey: true }), ctx);
    expect(store.getState().nodes).toHaveLength(3);
    dispatchCanvasKey(key('Z', { ctrlKey: true, shiftKey: true }), ctx);
    expect(store.getState().nodes).toHaveLength(5);
    dispatchCanvasKey(key('a', { metaKey: true }), ctx);
    expect(store.getState().selectedNodeIds).toHaveLength(5);
    dispatchCanvasKey(key('f'), ctx);
    dispatchCanvasKey(key('Escape'), ctx);
    expect(store.getState().selectedNodeIds).toEqual([]);
    dispatchCanvasKey(key('f'), ctx);
    dispatchCanvasKey(key('Enter', { ctrlKey: true }), ctx);
    dispatchCanvasKey(key('Enter', { ctrlKey: true, repeat: true }), ctx);
    expect(runAllNodes).toHaveBeenCalledTimes(1);
    expect(calls).toEqual([expect.stringMatching(/^fitNodes:/), 'closeHelp', 'fitAll:10%:200:3']);
  });

  it('leaves the keys a menu uses to the open menu', () => {
    const { store, ctx, calls, runAllNodes } = setup(['a'], true);
    for (const k of [key('ArrowUp'), key('Enter', { ctrlKey: true }), key('Escape')]) {
      expect(dispatchCanvasKey(k, ctx).stop).toBe(false);
    }
    expect(store.getState().nodes[0].position).toEqual({ x: 0, y: 0 });
    expect(store.getState().selectedNodeIds).toEqual(['a']);
    expect(runAllNodes).not.toHaveBeenCalled();
    expect(calls).toEqual(['closeMenus']);
  });
});

describe('arrow moves', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    resetArrowMoveWindow();
  });
  afterEach(() => vi.useRealTimers());

  it('coalesce into one undo step per 350 ms window counted from the first move', () => {
    const { store, ctx } = setup(['a', 'b']);
    const press = (k: string, shift = false) => dispatchCanvasKey(key(k, { shiftKey: shift }), ctx);
    press('ArrowRight');
    vi.advanceTimersByTime(200);
    press('ArrowDown', true);
    vi.advanceTimersByTime(149);
    press('ArrowLeft');
    expect(store.getState().past).toHaveLength(1);
    vi.advanceTimersByTime(1);
    press('ArrowUp');
    expect(store.getState().past).toHaveLength(2);
    expect(store.getState().nodes.slice(0, 2).map((n) => n.position)).toEqual([
      { x: 0, y: 9 },
      { x: 100, y: 9 },
    ]);
    store.getState().undo();
    expect(store.getState().nodes[0].position).toEqual({ x: 0, y: 10 });
    store.getState().undo();
    expect(store.getState().nodes[0].position).toEqual({ x: 0, y: 0 });
    expect(store.getState().nodes[2].position).toEqual({ x: 0, y: 0 });
  });

  it('start a new window after a page switch', () => {
    const { store, ctx } = setup(['a']);
    dispatchCanvasKey(key('ArrowRight'), ctx);
    resetArrowMoveWindow();
    dispatchCanvasKey(key('ArrowRight'), ctx);
    expect(store.getState().past).toHaveLength(2);
  });
});

describe('command rows', () => {
  it('build the help table the overlay shows', () => {
    expect(helpShortcutRows.map((r) => [r.keys, r.desc])).toEqual([
      ['Ctrl/Cmd + Enter', '运行画布上全部节点'],
      ['Ctrl/Cmd + Z', '撤销'],
      ['Ctrl/Cmd + Shift + Z / Ctrl + Y', '重做'],
      ['Ctrl/Cmd + C / V', '复制 / 粘贴选中节点'],
      ['Ctrl/Cmd + D', '直接复制选中节点'],
      ['Ctrl/Cmd + G', '把选中的节点组合成一组'],
      ['Ctrl/Cmd + A', '全选节点'],
      ['Delete / Backspace', '删除选中节点'],
      ['方向键 / Shift + 方向键', '移动 1px / 10px'],
      ['F', '聚焦选中节点；没有选中时适配全图'],
      ['Space + 拖拽', '平移画布'],
      ['滚轮', '缩放画布'],
      ['Shift + E', '隐藏 / 显示节点连线'],
      ['Shift + G', '开启 / 关闭网格吸附'],
      ['?', '打开 / 关闭这份快捷键说明'],
      ['Esc', '取消选中并关闭菜单'],
    ]);
  });

  it('give every command with a shortcut its help row', () => {
    const covered = new Set(helpShortcutRows.flatMap((r) => r.commands));
    const withKeys = canvasCommands.filter((c) => c.keys && c.keys.length > 0).map((c) => c.name);
    expect(withKeys.filter((n) => !covered.has(n))).toEqual([]);
    // A key the map acts on but the help never names would be a hidden shortcut.
    const keyed = canvasCommands.filter((c) => c.keyTest && c.name !== 'close-menu').map((c) => c.name);
    expect(keyed.filter((n) => !covered.has(n))).toEqual([]);
  });

  it('name only keys their own key test accepts', () => {
    const asKey = (combo: string): KeyLike => {
      const parts = combo.split('+');
      const last = parts[parts.length - 1];
      const shift = parts.includes('Shift');
      const name = last === 'Arrows' ? 'ArrowLeft' : last === 'Escape' || last === 'Enter' || last === '?' ? last : shift ? last.toUpperCase() : last.toLowerCase();
      return key(name, { ctrlKey: parts.includes('Mod') || parts.includes('Ctrl'), shiftKey: shift || last === '?' });
    };
    for (const c of canvasCommands) {
      if (!c.keyTest) continue;
      for (const combo of c.keys ?? []) expect([c.name, combo, c.keyTest(asKey(combo))]).toEqual([c.name, combo, true]);
    }
  });

  it.each([
    ['copy', 'Ctrl+C'],
    ['paste', 'Ctrl+V'],
    ['duplicate', 'Ctrl+D'],
    ['undo', 'Ctrl+Z'],
    ['redo', 'Ctrl+Shift+Z'],
    ['run-all', 'Ctrl+Enter'],
    ['delete-node', 'Del'],
    ['toggle-edges', 'Shift+E'],
    ['help', '?'],
    ['edit-node', null],
  ] as const)('show %s in menus as %s', (name, text) => {
    expect(shortcutText(name)).toBe(text);
  });

  it('refuse a name no row has', () => {
    expect(() => commandByName('nope' as CommandName)).toThrow(/nope/);
  });
});

describe('commands aimed at a node', () => {
  it('act on that node alone, whatever else is selected', () => {
    const { store, ctx } = setup(['a', 'b']);
    const at = (t: CommandContext['target']) => ({ ...ctx, target: t });
    expect(runCommand('copy', at({ nodeId: 'c' }), 'menu')).toBe(true);
    expect(store.getState().clipboard.map((n) => n.id)).toEqual(['c']);
    runCommand('duplicate', at({ nodeId: 'b' }), 'menu');
    expect(store.getState().nodes.map((n) => n.position)).toHaveLength(4);
    expect(store.getState().nodes[3].position).toEqual({ x: 160, y: 60 });
    runCommand('paste', at({ nodeId: 'b', point: { x: 140, y: 40 } }), 'menu');
    expect(store.getState().nodes[4].position).toEqual({ x: 180, y: 80 });
    runCommand('delete-node', at({ nodeId: 'a' }), 'menu');
    expect(store.getState().nodes.map((n) => n.id)).not.toContain('a');
    expect(store.getState().nodes).toHaveLength(4);
    expect(lastCommandRun()).toEqual({ name: 'delete-node', source: 'menu', acted: true });
  });

  it.each([
    // prompts of a, b, c; selection; the right-clicked node; outcome of the run; label; notice; ids sent
    [['x', 'y', 'z'], ['a', 'b', 'c'], 'a', { done: 3, failed: 0 }, '优化 3 个提示词', 'notify:已优化 3 个节点的提示词::success', ['a', 'b', 'c']],
    [['x', '', ''], ['a', 'b', 'c'], 'a', { done: 0, failed: 2 }, '优化 3 个提示词', 'notify:已优化 0 个节点的提示词:2 个失败，可稍后重试:error', ['a', 'b', 'c']],
    [['x', 'y', 'z'], ['a', 'b'], 'c', { done: 1, failed: 0 }, '优化提示词', 'notify:已优化 1 个节点的提示词::success', ['c']],
  ] as const)('optimise prompts %j with %j selected from %s', async (prompts, sel, on, outcome, label, notice, sent) => {
    const { store, ctx, calls } = setup([...sel]);
    prompts.forEach((p, i) => store.getState().updateNodeData(['a', 'b', 'c'][i], { prompt: p }));
    const optimizeNodePrompts = vi.fn(async () => outcome);
    store.setState({ optimizeNodePrompts } as never);
    const c = { ...ctx, target: { nodeId: on } };
    expect(commandLabel('optimize-prompts', c)).toBe(label);
    runCommand('optimize-prompts', c, 'menu');
    await vi.waitFor(() => expect(calls).toContain(notice), { timeout: ceiling(10_000) });
    expect(optimizeNodePrompts).toHaveBeenCalledWith(sent);
  });

  it('file a node result as a material, and refuse a node without one', () => {
    const { store, ctx, calls } = setup();
    store.getState().updateNodeData('a', { result: 'hello' });
    expect(runCommand('save-to-library', { ...ctx, target: { nodeId: 'b' } }, 'menu')).toBe(false);
    expect(runCommand('save-to-library', { ...ctx, target: { nodeId: 'a' } }, 'menu')).toBe(true);
    expect(calls).toEqual(['material:prompt:hello']);
  });
});
