import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { NodeChangeset, EdgeChangeset } from '@xyflow/react';
import { initCreditsStore, useCreditsStore } from '../creditsStore';
import { registerCanvasJobsResume, registerInflightSync, registerRunningJobRegistry, resetCanvasSeams } from '../seams';
import { edge, node } from '../testFixtures';
import type { CanvasEdge, CanvasNode, PageState } from '../types';
import { createCanvasStore } from './canvasStore';
import type { CanvasStartState } from './canvasState';

let store: ReturnType<typeof createCanvasStore>;
const st = () => store.getState();

function make(start: Partial<CanvasStartState> = {}) {
  store = createCanvasStore(start);
}

beforeEach(() => {
  resetCanvasSeams();
  initCreditsStore();
  make({ nodes: [node('a'), node('b'), node('c')], edges: [edge('a', 'b'), edge('b', 'c')] });
});
afterEach(() => vi.useRealTimers());

describe('setActivePage', () => {
  it('does nothing for the live page id: no resume, no selection change', () => {
    vi.useFakeTimers();
    const resume = vi.fn();
    registerCanvasJobsResume(resume);
    make({ activePageId: 'c-one', nodes: [node('a')] });
    st().setSelectedNodes(['a']);
    const before = st();
    st().setActivePage('c-one');
    vi.runAllTimers();
    expect(st()).toBe(before);
    expect(resume).not.toHaveBeenCalled();
  });

  it('stashes the live page with its undo stacks and shows an empty page for an unknown id', () => {
    vi.useFakeTimers();
    const resume = vi.fn();
    registerCanvasJobsResume(resume);
    st().addNode('text', { x: 0, y: 0 });
    st().setSelectedNodes(['a']);
    st().setEditingNode('a');
    st().toggleSlash(true);
    const live = { nodes: st().nodes, edges: st().edges, groups: st().groups, past: st().past };
    st().setActivePage('c-new');
    expect(st().pageData._default).toEqual({ ...live, future: [] });
    expect(st().pageData._default.nodes).toBe(live.nodes);
    expect(st()).toMatchObject({
      activePageId: 'c-new',
      nodes: [],
      edges: [],
      groups: [],
      past: [],
      future: [],
      selectedNodeIds: [],
      editingNodeId: null,
      slashOpen: false,
    });
    expect(resume).not.toHaveBeenCalled();
    vi.runAllTimers();
    expect(resume).toHaveBeenCalledWith(st());
  });

  it('brings back a stored page with its own undo stacks, and its entry stays', () => {
    const other: PageState = { nodes: [node('x')], edges: [], groups: [], past: [{ nodes: [], edges: [], groups: [] }], future: [] };
    make({ activePageId: 'c-one', nodes: [node('a')], pageData: { 'c-two': other } });
    st().setActivePage('c-two');
    expect(st().nodes).toBe(other.nodes);
    expect(st().past).toBe(other.past);
    expect(st().pageData['c-two']).toBe(other);
    st().undo();
    expect(st().nodes).toEqual([]);
    st().setActivePage('c-one');
    expect(st().nodes.map((n) => n.id)).toEqual(['a']);
  });
});

describe('onNodesChange', () => {
  const drag = (x: number, dragging: boolean, id = 'a') => [{ id, type: 'position' as const, position: { x, y: 0 }, dragging }];

  it('a drag of any length is one undo step; the drop records none', () => {
    for (let i = 1; i <= 300; i += 1) st().onNodesChange(drag(i, true));
    st().onNodesChange(drag(301, false));
    expect(st().past).toHaveLength(1);
    expect(st().nodes[0].position).toEqual({ x: 301, y: 0 });
    expect(st().nodes[1]).toBe(st().past[0].nodes[1]);
    st().undo();
    expect(st().nodes[0].position).toEqual({ x: 0, y: 0 });
    // the next drag records its own step
    st().onNodesChange(drag(5, true));
    st().onNodesChange(drag(6, false));
    expect(st().past).toHaveLength(1);
  });

  it('selection and measured sizes record no undo step and keep other records', () => {
    const before = st().nodes;
    st().onNodesChange([{ id: 'a', type: 'select', selected: true }]);
    st().onNodesChange([{ id: 'b', type: 'dimensions', dimensions: { width: 340, height: 260 } }]);
    expect(st().past).toHaveLength(0);
    expect(st().nodes[0].selected).toBe(true);
    expect(st().nodes[2]).toBe(before[2]);
  });

  it('a measured size never becomes the fixed size, so the card can still grow', () => {
    st().onNodesChange([{ id: 'a', type: 'dimensions', dimensions: { width: 340, height: 200 } }]);
    const measuredOnce = st().nodes[0];
    expect(measuredOnce.measured).toEqual({ width: 340, height: 200 });
    expect(measuredOnce.width).toBeUndefined();
    expect(measuredOnce.height).toBeUndefined();
    st().onNodesChange([{ id: 'a', type: 'dimensions', dimensions: { width: 340, height: 200 } }]);
    expect(st().nodes[0]).toBe(measuredOnce);
    st().onNodesChange([{ id: 'a', type: 'dimensions', dimensions: { width: 340, height: 480 } }]);
    expect(st().nodes[0].measured).toEqual({ width: 340, height: 480 });
  });

  it('accepts the change sets the node-graph component hands over', () => {
    st().onNodesChange(new NodeChangeset<CanvasNode>([{ id: 'b', type: 'position', position: { x: 7, y: 8 }, dragging: true }]));
    st().onNodesChange(new NodeChangeset<CanvasNode>([{ id: 'b', type: 'position', position: { x: 9, y: 8 }, dragging: false }]));
    expect(st().nodes[1].position).toEqual({ x: 9, y: 8 });
    expect(st().past).toHaveLength(1);
    st().onEdgesChange(new EdgeChangeset<CanvasEdge>([{ id: 'flow-edge-a-b', type: 'remove' }]));
    expect(st().edges.map((e) => e.id)).toEqual(['flow-edge-b-c']);
    expect(st().past).toHaveLength(2);
  });

  it('removing a node that runs a video job cancels it, returns the hold, drops its edges and closes the panel', () => {
    const cancel = vi.fn(() => true);
    const sync = vi.fn();
    registerRunningJobRegistry({ cancelRunningTask: cancel, hasRunningTask: () => true });
    registerInflightSync(sync);
    useCreditsStore.getState().hold({ id: 'v-1', kind: 'video', cost: 1169, label: '视频' });
    make({ nodes: [node('a'), node('v', { kind: 'video', status: 'generating', jobId: 'j1', jobTxnId: 'v-1' })], edges: [edge('a', 'v')] });
    st().setEditingNode('v');
    st().onNodesChange([{ id: 'v', type: 'remove' }]);
    expect(cancel).toHaveBeenCalledWith('v');
    expect(useCreditsStore.getState()).toMatchObject({ balance: 20000, pending: [] });
    expect(st().nodes.map((n) => n.id)).toEqual(['a']);
    expect(st().edges).toEqual([]);
    expect(st().editingNodeId).toBeNull();
    expect(st().past).toHaveLength(1);
    expect(sync).toHaveBeenCalledWith(st());
  });

  it('removing the node being dragged clears the drag flag, so the next drag records a step', () => {
    st().onNodesChange(drag(10, true, 'a'));
    st().onNodesChange([{ id: 'a', type: 'remove' }]);
    const steps = st().past.length;
    st().onNodesChange(drag(10, true, 'b'));
    st().onNodesChange(drag(20, false, 'b'));
    expect(st().past.length).toBe(steps + 1);
  });

  it('deleteNode of the dragged node clears the drag flag too', () => {
    st().onNodesChange(drag(10, true, 'a'));
    st().deleteNode('a');
    const steps = st().past.length;
    st().onNodesChange(drag(10, true, 'b'));
    expect(st().past.length).toBe(steps + 1);
  });

  it('removing an id that names no node records nothing', () => {
    st().onNodesChange([{ id: 'ghost', type: 'remove' }]);
    expect(st().past).toEqual([]);
  });

  it('adding a node records a step', () => {
    st().onNodesChange([{ type: 'add', item: node('z'), id: 'z' }]);
    expect(st().nodes.map((n) => n.id)).toEqual(['a', 'b', 'c', 'z']);
    expect(st().past).toHaveLength(1);
  });
});

describe('onEdgesChange and onConnect', () => {
  it('edge selection records nothing and keeps the other edges; removal records a step', () => {
    const before = st().edges;
    st().onEdgesChange([{ id: 'flow-edge-a-b', type: 'select', selected: true }]);
    expect(st().past).toHaveLength(0);
    expect(st().edges[0].selected).toBe(true);
    expect(st().edges[1]).toBe(before[1]);
    st().onEdgesChange([{ id: 'flow-edge-b-c', type: 'remove' }]);
    expect(st().past).toHaveLength(1);
  });

  it('drawing the same connection twice leaves one edge and one undo step', () => {
    make({ nodes: [node('a'), node('b')] });
    const style = { stroke: '#fff', strokeWidth: 2 };
    st().onConnect({ source: 'a', target: 'b', sourceHandle: null, targetHandle: null, style });
    st().onConnect({ source: 'a', target: 'b', sourceHandle: null, targetHandle: null, style });
    expect(st().edges).toEqual([
      {
        id: 'flow-edge-a-b',
        source: 'a',
        target: 'b',
        sourceHandle: null,
        targetHandle: null,
        style,
        animated: true,
        markerEnd: { type: 'arrowclosed' },
      },
    ]);
    expect(st().past).toHaveLength(1);
    st().onConnect({ source: 'a', target: 'b', sourceHandle: 'right', targetHandle: 'left' });
    expect(st().edges.map((e) => e.id)).toEqual(['flow-edge-a-b', 'flow-edge-aright-bleft']);
  });

  it.each([
    { source: '', target: 'b' },
    { source: 'a', target: '' },
  ])('refuses a connection with an empty end: %j', (c) => {
    make({ nodes: [node('a'), node('b')] });
    st().onConnect(c);
    expect(st().edges).toEqual([]);
    expect(st().past).toEqual([]);
  });
});

describe('groups', () => {
  it('needs two selected nodes', () => {
    st().setSelectedNodes(['a']);
    st().groupSelected();
    expect(st().groups).toEqual([]);
    expect(st().past).toEqual([]);
  });

  it('names and colours a group by how many the page has', () => {
    const groups = Array.from({ length: 7 }, (_, i) => ({ id: `g${i}`, name: `分组 ${i + 1}`, nodeIds: [], color: '#000' }));
    make({ nodes: [node('a'), node('b')], groups });
    st().setSelectedNodes(['a', 'b']);
    st().groupSelected();
    const g = st().groups[7];
    expect(g).toMatchObject({ name: '分组 8', color: '#ff6b6b', nodeIds: ['a', 'b'] });
    expect(g.id).toMatch(/^group-[A-Za-z0-9_-]{6}$/);
    expect(st().past).toHaveLength(1);
    st().ungroup(g.id);
    expect(st().groups).toHaveLength(7);
    expect(st().past).toHaveLength(2);
  });

  it('a group keeps the ids of nodes deleted later', () => {
    st().setSelectedNodes(['a', 'b']);
    st().groupSelected();
    st().deleteNode('a');
    expect(st().groups[0].nodeIds).toEqual(['a', 'b']);
  });
});

describe('ui slice', () => {
  it('setSelectedNodes corrects only the flags that disagree and records nothing', () => {
    const before = st().nodes;
    st().setSelectedNodes(['b']);
    const after = st().nodes;
    expect(after.map((n) => n.selected)).toEqual([false, true, false]);
    expect(after[0]).toBe(before[0]);
    expect(after[2]).toBe(before[2]);
    st().setSelectedNodes(['b']);
    expect(st().nodes).toBe(after);
    expect(st().past).toEqual([]);
  });

  it('consumeCenterNodeId returns the pending id once', () => {
    const id = st().addNode('text');
    expect(st().consumeCenterNodeId()).toBe(id);
    expect(st().consumeCenterNodeId()).toBeNull();
  });

  it('stores viewports under the given key, the active page or _default', () => {
    st().setPageViewport({ x: 1, y: 2, zoom: 1 });
    st().setPageViewport({ x: 3, y: 4, zoom: 2 }, 'c-x');
    st().setActivePage('c-y');
    st().setPageViewport({ x: 5, y: 6, zoom: 0.5 });
    expect(st().pageViewports).toEqual({
      _default: { x: 1, y: 2, zoom: 1 },
      'c-x': { x: 3, y: 4, zoom: 2 },
      'c-y': { x: 5, y: 6, zoom: 0.5 },
    });
  });

  it('characters take the node prompt and picture, numbered when unnamed, and record no step', () => {
    make({ nodes: [node('img', { kind: 'image', prompt: '少女', thumbnailUrl: 'http://t/1.png' })] });
    st().addCharacter('missing');
    st().addCharacter('img');
    st().addCharacter('img', '阿青');
    expect(st().characters.map((c) => c.name)).toEqual(['角色 1', '阿青']);
    expect(st().characters[0]).toMatchObject({ nodeId: 'img', prompt: '少女', thumbnailUrl: 'http://t/1.png' });
    st().removeCharacter(st().characters[0].id);
    expect(st().characters.map((c) => c.name)).toEqual(['阿青']);
    expect(st().past).toEqual([]);
  });

  it('switches flip', () => {
    st().toggleMinimap();
    st().toggleHideEdges();
    st().toggleGridSnap();
    st().toggleGridSnap();
    expect(st()).toMatchObject({ showMinimap: true, hideEdges: true, gridSnap: false });
  });
});
