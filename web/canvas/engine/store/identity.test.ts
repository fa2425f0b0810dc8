import { beforeEach, describe, expect, it } from 'vitest';
import { initCreditsStore } from '../creditsStore';
import { resetCanvasSeams } from '../seams';
import { done, edge, node } from '../testFixtures';
import type { CanvasNode } from '../types';
import { createCanvasStore } from './canvasStore';
import type { CanvasState } from './canvasState';

/**
 * Every action that touches some nodes leaves the records of the others as
 * they were: the autosave's comparison and the memoised cards rely on it.
 */
const cases: [string, (s: CanvasState) => void, string[]][] = [
  ['updateNodeData (content)', (s) => s.updateNodeData('a', { ratio: '1:1' }), ['a', 'b']],
  ['updateNodeData (runtime)', (s) => s.updateNodeData('a', { progress: 50 }), ['a']],
  ['setNodeStatus', (s) => s.setNodeStatus('c', 'error'), ['c']],
  ['resizeNode', (s) => s.resizeNode('b', { width: 500 }), ['b']],
  ['deleteNode', (s) => s.deleteNode('b'), ['b']],
  ['duplicateNode', (s) => s.duplicateNode('a'), []],
  ['addNode', (s) => s.addNode('text', { x: 0, y: 0 }), []],
  ['setSelectedNodes', (s) => s.setSelectedNodes(['c']), ['c']],
  ['onNodesChange: one node dragged', (s) => s.onNodesChange([{ id: 'c', type: 'position', position: { x: 9, y: 9 }, dragging: true }]), ['c']],
  ['onNodesChange: one node measured', (s) => s.onNodesChange([{ id: 'c', type: 'dimensions', dimensions: { width: 3, height: 4 } }]), ['c']],
  ['onNodesChange: one node removed', (s) => s.onNodesChange([{ id: 'c', type: 'remove' }]), ['c']],
  ['onConnect', (s) => s.onConnect({ source: 'c', target: 'a' }), []],
  ['deleteEdge', (s) => s.deleteEdge('flow-edge-a-b'), []],
];

let store: ReturnType<typeof createCanvasStore>;

beforeEach(() => {
  resetCanvasSeams();
  initCreditsStore();
  store = createCanvasStore({
    nodes: [done('a', { ratio: '16:9' }), done('b'), node('c', {}, { position: { x: 1, y: 1 } }), done('d')],
    edges: [edge('a', 'b')],
  });
});

describe('record identity', () => {
  it.each(cases)('%s keeps every record it does not touch', (_name, act, touched) => {
    const before = new Map(store.getState().nodes.map((n): [string, CanvasNode] => [n.id, n]));
    act(store.getState());
    for (const n of store.getState().nodes) {
      if (!before.has(n.id)) continue;
      if (touched.includes(n.id)) expect(n, n.id).not.toBe(before.get(n.id));
      else expect(n, n.id).toBe(before.get(n.id));
    }
  });

  const withoutStep = new Set(['updateNodeData (runtime)', 'setNodeStatus', 'setSelectedNodes', 'onNodesChange: one node measured']);

  it.each(cases)('%s: its undo step brings back the very list, or it records none', (name, act) => {
    const nodes = store.getState().nodes;
    act(store.getState());
    if (withoutStep.has(name)) {
      expect(store.getState().past).toEqual([]);
    } else {
      store.getState().undo();
      expect(store.getState().nodes).toBe(nodes);
    }
  });
});
