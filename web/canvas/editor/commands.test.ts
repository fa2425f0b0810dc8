import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createCanvasStore } from '../engine';
import { node } from '../engine/testFixtures';
import { resetArrowMoveWindow } from './arrowMove';
import { dispatchCanvasKey, type CommandContext, type KeyLike } from './commands';

const key = (k: string, mods: Partial<KeyLike> = {}): KeyLike => ({
  key: k,
  ctrlKey: false,
  metaKey: false,
  shiftKey: false,
  altKey: false,
  ...mods,
});

function setup(selected: string[] = [], menuOpen = false) {
  const store = createCanvasStore({
    nodes: [node('a', {}, { position: { x: 0, y: 0 } }), node('b', {}, { position: { x: 100, y: 0 } }), node('c')],
  });
  const runAllNodes = vi.fn();
  store.setState({ runAllNodes } as never);
  store.getState().setSelectedNodes(selected);
  const calls: string[] = [];
  const ctx: CommandContext = {
    store: store as never,
    windowCentre: () => ({ x: 500, y: 300 }),
    fitAll: (o) => calls.push(`fitAll:${o.padding}:${o.duration}:${o.maxZoom}`),
    fitNodes: (ids) => calls.push(`fitNodes:${ids.join(',')}`),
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
