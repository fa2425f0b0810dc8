import { describe, expect, it } from 'vitest';
import { applyEdgeChangeList, applyNodeChangeList, nodeSize, sameButMeasured, toChangeList, type FlowNodeChange } from './flowAdapter';
import { createCanvasStore } from './store/canvasStore';
import { done, edge, node } from './testFixtures';

const base = () => [node('a'), node('b'), node('c')];

describe('applyNodeChangeList', () => {
  it('returns the same list when no change alters anything', () => {
    const nodes = base();
    const same: FlowNodeChange[] = [
      { id: 'a', type: 'select', selected: false },
      { id: 'b', type: 'position', position: { x: 0, y: 0 } },
      { id: 'zz', type: 'remove' },
    ];
    expect(applyNodeChangeList(nodes, same)).toBe(nodes);
  });

  it('removes, inserts at an index or at the end, and keeps every other record', () => {
    const nodes = base();
    const out = applyNodeChangeList(nodes, [
      { id: 'b', type: 'remove' },
      { type: 'add', id: 'x', item: node('x'), index: 0 },
      { type: 'add', id: 'y', item: node('y') },
    ]);
    expect(out.map((n) => n.id)).toEqual(['x', 'a', 'c', 'y']);
    expect(out[1]).toBe(nodes[0]);
    expect(out[2]).toBe(nodes[2]);
  });

  it('keeps the drag flag and position the component reports, and only sets a fixed size when asked', () => {
    const [a] = applyNodeChangeList(base(), [
      { id: 'a', type: 'position', position: { x: 4, y: 5 }, dragging: true },
      { id: 'a', type: 'dimensions', dimensions: { width: 300, height: 200 }, resizing: true, setAttributes: 'width' },
    ]);
    expect(a).toMatchObject({ position: { x: 4, y: 5 }, dragging: true, measured: { width: 300, height: 200 }, width: 300, resizing: true });
    expect(a.height).toBeUndefined();
  });

  it('an update change never replaces the node data', () => {
    const nodes = [node('a', { prompt: 'keep' })];
    const [a] = applyNodeChangeList(nodes, [{ id: 'a', type: 'update', item: { hidden: true, data: node('z').data } }]);
    expect(a.hidden).toBe(true);
    expect(a.data).toBe(nodes[0].data);
  });

  it('edges: selection keeps other records, remove drops', () => {
    const edges = [edge('a', 'b'), edge('b', 'c')];
    const out = applyEdgeChangeList(edges, [{ id: 'flow-edge-a-b', type: 'select', selected: true }]);
    expect(out[1]).toBe(edges[1]);
    expect(applyEdgeChangeList(out, [{ id: 'flow-edge-a-b', type: 'remove' }]).map((e) => e.id)).toEqual(['flow-edge-b-c']);
  });
});

describe('through the store', () => {
  it('a data change from the component is written through updateNodeData (staleness and undo apply)', () => {
    const store = createCanvasStore({ nodes: [done('a', { ratio: '16:9' }), done('b')], edges: [edge('a', 'b')] });
    store.getState().onNodesChange([{ id: 'a', type: 'data', data: { ratio: '1:1' } }]);
    expect(store.getState().nodes.map((n) => n.data.stale)).toEqual([true, true]);
    expect(store.getState().past).toHaveLength(1);
  });
});

describe('helpers', () => {
  it('toChangeList accepts lists, change sets and other iterables', () => {
    const list = [{ id: 'a', type: 'remove' as const }];
    expect(toChangeList(list)).toBe(list);
    expect(toChangeList({ toArray: () => list })).toBe(list);
    expect(toChangeList(new Set(list))).toEqual(list);
  });

  it.each([
    ['fixed size first', { width: 100, height: 90, measured: { width: 200, height: 180 } }, {}, { width: 100, height: 90 }],
    ['then the measured size', { measured: { width: 200, height: 180 } }, { width: 999 }, { width: 200, height: 180 }],
    ['then the data size', {}, { width: 400, height: 300 }, { width: 400, height: 300 }],
    ['then the fallback', {}, {}, { width: 340, height: 320 }],
  ])('nodeSize: %s', (_name, extra, data, expected) => {
    expect(nodeSize(node('a', data, extra), { width: 340, height: 320 })).toEqual(expected);
  });
});

describe('sameButMeasured', () => {
  const a = node('a', { kind: 'text' });
  const b = node('b', { kind: 'image' });
  const measured = (n: typeof a, height: number) => ({ ...n, measured: { width: 340, height } });
  it.each<[string, unknown[], unknown[], boolean]>([
    ['the same list', [a, b], [a, b], true],
    ['a copy with another measured size', [measured(a, 100), b], [measured(a, 120), b], true],
    ['a measured size where there was none', [a, b], [measured(a, 120), b], true],
    ['a moved node', [a, b], [{ ...a, position: { x: 9, y: 0 } }, b], false],
    ['a node with new data and a new size', [measured(a, 100), b], [{ ...measured(a, 120), data: { ...a.data, prompt: 'x' } }, b], false],
    ['a value added besides the size', [a, b], [{ ...a, selected: true }, b], false],
    ['another order', [a, b], [b, a], false],
    ['a node fewer', [a, b], [a], false],
  ])('%s', (_name, x, y, same) => {
    expect(sameButMeasured(x as never, y as never)).toBe(same);
  });
});
