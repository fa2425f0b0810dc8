import { describe, expect, it } from 'vitest';
import { autoLayoutPositions, connectionEdgeId, isDuplicateEdge, markDownstreamStale, nodesEqualIgnoringRuntime } from './graph';
import { chain, done, edge, node } from './testFixtures';

describe('markDownstreamStale', () => {
  it('marks every finished node with a result below the start, and only those', () => {
    const nodes = [
      done('a'),
      done('b'),
      node('c', { status: 'error' }),
      node('d', { status: 'done' }), // no result
      done('e', { stale: true }),
      done('f'),
      done('side'),
    ];
    const edges = [edge('a', 'b'), edge('b', 'c'), edge('c', 'f'), edge('b', 'd'), edge('a', 'e')];
    const out = markDownstreamStale(nodes, edges, 'a');
    const stale = Object.fromEntries(out.map((n) => [n.id, Boolean(n.data.stale)]));
    expect(stale).toEqual({ a: false, b: true, c: false, d: false, e: true, f: true, side: false });
    // untouched records keep their identity
    for (const id of ['a', 'c', 'd', 'e', 'side']) {
      expect(out.find((n) => n.id === id)).toBe(nodes.find((n) => n.id === id));
    }
  });

  it('returns the same list when nothing is reached or nothing changes', () => {
    const { nodes, edges } = chain(3);
    expect(markDownstreamStale(nodes, edges, 'n2')).toBe(nodes);
    const once = markDownstreamStale(nodes, edges, 'n0');
    expect(markDownstreamStale(once, edges, 'n0')).toBe(once);
  });

  it('reaches the start node itself only through a cycle', () => {
    const nodes = [done('a'), done('b')];
    expect(markDownstreamStale(nodes, [edge('a', 'b')], 'a')[0].data.stale).toBeUndefined();
    expect(markDownstreamStale(nodes, [edge('a', 'b'), edge('b', 'a')], 'a')[0].data.stale).toBe(true);
  });
});

describe('nodesEqualIgnoringRuntime', () => {
  const base = [node('a', { prompt: 'x', progress: 10 }), node('b')];
  it.each([
    ['same list', base, true],
    ['copied list, same records', [...base], true],
    ['runtime member changed', [{ ...base[0], data: { ...base[0].data, progress: 50, stageText: '生成中' } }, base[1]], true],
    ['size, selection and component members ignored', [{ ...base[0], width: 9, selected: true, measured: { width: 3 } }, base[1]], true],
    ['content changed', [{ ...base[0], data: { ...base[0].data, prompt: 'y' } }, base[1]], false],
    ['member removed', [{ ...base[0], data: { kind: 'text', label: 'a', status: 'idle', progress: 10 } }, base[1]], false],
    ['moved', [{ ...base[0], position: { x: 1, y: 0 } }, base[1]], false],
    ['different length', [base[0]], false],
    ['different ids', [base[0], node('c')], false],
    ['reordered, same records', [base[1], base[0]], true],
    ['reordered, content changed', [base[1], { ...base[0], data: { ...base[0].data, prompt: 'y' } }], false],
    ['reordered, runtime member changed', [base[1], { ...base[0], data: { ...base[0].data, progress: 80 } }], true],
  ] as const)('%s', (_name, next, equal) => {
    expect(nodesEqualIgnoringRuntime(base, next as never)).toBe(equal);
  });
});

describe('autoLayoutPositions', () => {
  it('puts a chain placed anywhere into three columns 480 apart, from the top-left corner', () => {
    const nodes = [
      node('c', {}, { position: { x: 900, y: -40 } }),
      node('a', {}, { position: { x: 100, y: 300 } }),
      node('b', {}, { position: { x: -50, y: 700 } }),
    ];
    const pos = autoLayoutPositions(nodes, [edge('a', 'b'), edge('b', 'c')]);
    expect(pos.get('a')).toEqual({ x: -50, y: -40 });
    expect(pos.get('b')).toEqual({ x: 430, y: -40 });
    expect(pos.get('c')).toEqual({ x: 910, y: -40 });
  });

  it('centres columns against the tallest and nodes within their column, sorted by y then x', () => {
    const nodes = [
      node('a', {}, { position: { x: 0, y: 0 } }),
      node('low', {}, { position: { x: 0, y: 500 } }),
      node('high', {}, { position: { x: 0, y: 100 }, width: 200, height: 100 }),
    ];
    const pos = autoLayoutPositions(nodes, [edge('a', 'low'), edge('a', 'high')]);
    // column 1 height: 100 + 320 + 56 = 476; column 0 (320) is centred against it
    expect(pos.get('a')).toEqual({ x: 0, y: 78 });
    expect(pos.get('high')).toEqual({ x: 480 + 70, y: 0 });
    expect(pos.get('low')).toEqual({ x: 480, y: 156 });
  });

  it('takes the fixed size, then the measured one, then the data size', () => {
    const nodes = [
      node('a', { width: 999 }, { position: { x: 0, y: 0 }, measured: { width: 500, height: 100 } }),
      node('b', {}, { position: { x: 0, y: 0 } }),
    ];
    expect(autoLayoutPositions(nodes, [edge('a', 'b')]).get('b')).toEqual({ x: 640, y: 0 });
    const fixed = [{ ...nodes[0], width: 100 }, nodes[1]];
    expect(autoLayoutPositions(fixed, [edge('a', 'b')]).get('b')?.x).toBe(240);
    const dataOnly = [node('a', { width: 200 }), nodes[1]];
    expect(autoLayoutPositions(dataOnly, [edge('a', 'b')]).get('b')?.x).toBe(340);
  });

  it('places nodes on a cycle in the column after the last layered one', () => {
    const nodes = ['a', 'b', 'c', 'x'].map((id, i) => node(id, {}, { position: { x: 0, y: i * 10 } }));
    const pos = autoLayoutPositions(nodes, [edge('a', 'b'), edge('b', 'c'), edge('c', 'b'), edge('x', 'x')]);
    expect(pos.get('a')?.x).toBe(0);
    expect(pos.get('x')?.x).toBe(0); // a self-loop is ignored
    expect(pos.get('b')?.x).toBe(480);
    expect(pos.get('c')?.x).toBe(480);
  });

  it('ignores edges to nodes that are not on the page, and gives an empty map without nodes', () => {
    expect(autoLayoutPositions([], []).size).toBe(0);
    const pos = autoLayoutPositions([node('a')], [edge('ghost', 'a')]);
    expect(pos.get('a')).toEqual({ x: 0, y: 0 });
  });
});

describe('edge ids and duplicates', () => {
  it.each([
    [{ source: 'a', target: 'b', sourceHandle: null, targetHandle: null }, 'flow-edge-a-b'],
    [{ source: 'a', target: 'b', sourceHandle: 'right', targetHandle: 'left' }, 'flow-edge-aright-bleft'],
  ])('%j gets %s', (c, id) => {
    expect(connectionEdgeId(c)).toBe(id);
  });

  it('a drawn edge and a named-handle edge between the same nodes are not duplicates', () => {
    const edges = [edge('a', 'b')];
    expect(isDuplicateEdge(edges, { source: 'a', target: 'b' })).toBe(true);
    expect(isDuplicateEdge(edges, { source: 'a', target: 'b', sourceHandle: 'right', targetHandle: 'left' })).toBe(false);
  });
});
