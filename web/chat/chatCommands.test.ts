import { beforeEach, describe, expect, it, vi } from 'vitest';
import { initCanvasStore, useCanvasStore, type CanvasNode } from '../canvas/engine';
import { initNoticeStore } from '../core/noticeStore';
import { executeChatIntent } from './chatCommands';

const node = (id: string, x: number, y: number, prompt = 'p'): CanvasNode =>
  ({ id, type: 'text', position: { x, y }, data: { kind: 'text', label: id, status: 'idle', prompt } }) as unknown as CanvasNode;

beforeEach(() => {
  initNoticeStore();
  initCanvasStore();
});

describe('chat canvas commands', () => {
  it('connects the selection left to right, ties top to bottom, and an edge the other way does not count', async () => {
    useCanvasStore.setState({
      nodes: [node('c', 300, 0), node('a', 100, 50), node('b', 100, 0)],
      edges: [{ id: 'x', source: 'c', target: 'a' }] as never,
      selectedNodeIds: ['a', 'b', 'c'],
    });
    expect(await executeChatIntent({ type: 'connectSelected' }, useCanvasStore)).toBe('已按从左到右的顺序连接 2 对选中节点。');
    expect(useCanvasStore.getState().edges.map((e) => `${e.source}>${e.target}`)).toEqual(['c>a', 'b>a', 'a>c']);
  });

  it.each([
    { name: 'a pair already joined', selected: ['a', 'b'], reply: '选中的节点之间已经连好了。', edges: ['a>b'] },
    { name: 'a chain whose first pair is joined', selected: ['a', 'b', 'c'], reply: '已按从左到右的顺序连接 1 对选中节点。', edges: ['a>b', 'b>c'] },
  ])('joins no pair twice: $name', async ({ selected, reply, edges }) => {
    useCanvasStore.setState({
      nodes: [node('a', 0, 0), node('b', 100, 0), node('c', 200, 0)],
      edges: [{ id: 'flow-edge-a-b', source: 'a', target: 'b' }] as never,
      selectedNodeIds: selected,
    });
    expect(await executeChatIntent({ type: 'connectSelected' }, useCanvasStore)).toBe(reply);
    expect(useCanvasStore.getState().edges.map((e) => `${e.source}>${e.target}`)).toEqual(edges);
  });

  it('hands at most the first 20 nodes with prompts, in canvas order, to the optimiser', async () => {
    const nodes = Array.from({ length: 25 }, (_, i) => node(`n${i}`, i * 10, 0, i === 3 ? '  ' : `提示${i}`));
    const optimize = vi.fn(async (ids: string[]) => ({ done: ids.length - 1, failed: 1 }));
    useCanvasStore.setState({ nodes, optimizeNodePrompts: optimize as never });
    expect(await executeChatIntent({ type: 'optimizePrompts', scope: 'all' }, useCanvasStore)).toBe('已优化 19 个节点的提示词，1 个失败（可稍后重试）。');
    expect(optimize.mock.calls[0]![0]).toEqual(nodes.filter((n) => n.id !== 'n3').slice(0, 20).map((n) => n.id));
  });

  it('goes through the canvas on screen when there is one, and acts on the store itself when there is none', async () => {
    useCanvasStore.setState({ nodes: [node('a', 0, 0, ''), node('b', 10, 0)] });
    const route = vi.fn(() => true);
    expect(await executeChatIntent({ type: 'deleteEmpty' }, useCanvasStore, route)).toBe('已删除 1 个空节点。');
    expect(route).toHaveBeenCalledWith('delete-node', { nodeId: 'a' });
    // the route acted, so the store did not delete it a second way
    expect(useCanvasStore.getState().nodes.map((n) => n.id)).toEqual(['a', 'b']);
    expect(await executeChatIntent({ type: 'deleteEmpty' }, useCanvasStore)).toBe('已删除 1 个空节点。');
    expect(useCanvasStore.getState().nodes.map((n) => n.id)).toEqual(['b']);
  });
});
