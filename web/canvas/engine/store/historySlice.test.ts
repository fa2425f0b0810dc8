import { beforeEach, describe, expect, it, vi } from 'vitest';
import { initCreditsStore, useCreditsStore } from '../creditsStore';
import { registerInflightSync, registerRunningJobRegistry, registerRunTracker, resetCanvasSeams } from '../seams';
import { node } from '../testFixtures';
import type { CanvasNode } from '../types';
import { createCanvasStore } from './canvasStore';
import type { CanvasStartState } from './canvasState';
import { reconcileRunningJobs } from './historySlice';

let store: ReturnType<typeof createCanvasStore>;
const st = () => store.getState();
const byId = (id: string) => st().nodes.find((n) => n.id === id);
const make = (start: Partial<CanvasStartState> = {}) => {
  store = createCanvasStore(start);
};

beforeEach(() => {
  resetCanvasSeams();
  initCreditsStore();
  make();
});

describe('undo and redo', () => {
  it('do nothing on empty stacks', () => {
    const before = st();
    st().undo();
    st().redo();
    expect(st()).toBe(before);
  });

  it('60 undoable actions leave the newest 50 steps', () => {
    const ids: string[] = [];
    for (let i = 0; i < 60; i += 1) ids.push(st().addNode('text', { x: i, y: 0 }));
    expect(st().past).toHaveLength(50);
    // the oldest kept step is the page before the 11th node
    expect(st().past[0].nodes.map((n) => n.id)).toEqual(ids.slice(0, 10));
    for (let i = 0; i < 60; i += 1) st().undo();
    expect(st().nodes).toHaveLength(10);
    expect(st().future).toHaveLength(50);
  });

  it('redo reapplies, a new step empties the redo stack, selection and panels stay', () => {
    const a = st().addNode('text', { x: 0, y: 0 });
    st().addNode('image', { x: 0, y: 0 });
    st().setSelectedNodes([a]);
    st().setEditingNode(a);
    const two = st().nodes;
    st().undo();
    expect(st().nodes).toHaveLength(1);
    expect(st().editingNodeId).toBe(a);
    st().redo();
    expect(st().nodes).toBe(two);
    st().undo();
    st().addNode('audio');
    expect(st().future).toEqual([]);
  });

  it('restores the three lists as they were, records and all', () => {
    make({ nodes: [node('a'), node('b')] });
    const snapshot = { nodes: st().nodes, edges: st().edges, groups: st().groups };
    st().onConnect({ source: 'a', target: 'b' });
    st().setSelectedNodes(['a', 'b']);
    st().groupSelected();
    st().undo();
    st().undo();
    expect(st().edges).toBe(snapshot.edges);
    expect(st().groups).toBe(snapshot.groups);
    expect(st().nodes[1]).toBe(snapshot.nodes[1]);
  });

  it('undoing the deletion of a node whose video job ran hands it to the resume path', () => {
    const sync = vi.fn();
    registerInflightSync(sync);
    make({ nodes: [node('v', { kind: 'video', status: 'generating', jobId: 'j1', jobTxnId: 'v-1', progress: 70 })] });
    const resume = vi.fn();
    store.setState({ resumeVideoPolling: resume } as never);
    st().deleteNode('v');
    st().undo();
    expect(resume).toHaveBeenCalledWith(byId('v'));
    expect(byId('v')!.data.status).toBe('generating');
    expect(sync).toHaveBeenCalledTimes(2);
  });

  it('redoing a deletion cancels the job and returns the hold', () => {
    const cancel = vi.fn(() => true);
    registerRunningJobRegistry({ cancelRunningTask: cancel, hasRunningTask: () => true });
    useCreditsStore.getState().hold({ id: 'v-1', kind: 'video', cost: 1000, label: '视频' });
    make({ nodes: [node('v', { status: 'generating', jobId: 'j1', jobTxnId: 'v-1' })] });
    st().deleteNode('v');
    st().undo();
    useCreditsStore.getState().hold({ id: 'v-1', kind: 'video', cost: 1000, label: '视频' });
    cancel.mockClear();
    st().redo();
    expect(cancel).toHaveBeenCalledWith('v');
    expect(useCreditsStore.getState()).toMatchObject({ balance: 20000, pending: [] });
  });

  it.each([
    ['no job and no run in flight', false, 'idle'],
    ['a run still in flight', true, 'generating'],
  ] as const)('a restored running node with %s comes back %s', (_name, inFlight, status) => {
    registerRunTracker(() => inFlight);
    make({ nodes: [node('a', { status: 'generating', progress: 40, stageText: '生成中' })] });
    st().updateNodeData('a', { status: 'done', result: 'r', progress: 100 });
    st().updateNodeData('a', { result: 'r2' });
    st().undo();
    st().undo();
    expect(byId('a')!.data.status).toBe(status);
    if (status === 'idle') {
      expect(byId('a')!.data).not.toHaveProperty('progress');
      expect(byId('a')!.data).not.toHaveProperty('stageText');
    }
  });

  it('the drag flag is cleared when undo takes the dragged node away', () => {
    const id = st().addNode('text', { x: 0, y: 0 });
    st().onNodesChange([{ id, type: 'position', position: { x: 5, y: 0 }, dragging: true }]);
    st().undo(); // back to before the drag
    st().undo(); // the node is gone
    const other = st().addNode('text', { x: 0, y: 0 });
    const steps = st().past.length;
    st().onNodesChange([{ id: other, type: 'position', position: { x: 5, y: 0 }, dragging: true }]);
    expect(st().past.length).toBe(steps + 1);
  });
});

describe('reconcileRunningJobs', () => {
  const job = (id: string, status: 'generating' | 'error' | 'done' | 'idle' = 'generating'): CanvasNode =>
    node(id, { status, jobId: `job-${id}`, jobTxnId: `${id}-1` });

  it('resumes only restored nodes with a stored job, a running or failed status and no registered task', () => {
    const kept = job('kept');
    const before = [kept];
    const after = [kept, job('back'), job('err', 'error'), job('fin', 'done'), node('plain', { status: 'generating' }), job('busy')];
    registerRunningJobRegistry({ cancelRunningTask: () => true, hasRunningTask: (id) => id === 'busy' });
    const resume = vi.fn();
    reconcileRunningJobs(before, after, resume);
    expect(resume.mock.calls.map(([n]) => n.id)).toEqual(['back', 'err']);
  });

  it('cancels the jobs of nodes that went away', () => {
    const cancel = vi.fn(() => true);
    registerRunningJobRegistry({ cancelRunningTask: cancel, hasRunningTask: () => false });
    reconcileRunningJobs([job('a'), node('b')], [], vi.fn());
    expect(cancel.mock.calls).toEqual([['a']]);
  });
});

describe('the 编辑 menu', () => {
  it('undoes and redoes the live page once the store is created', async () => {
    const { initCanvasStore, useCanvasStore } = await import('./canvasStore');
    const { undoCanvas, redoCanvas } = await import('../../../core/canvasHistory');
    initCanvasStore({ nodes: [node('a')] });
    useCanvasStore.getState().deleteNode('a');
    undoCanvas();
    expect(useCanvasStore.getState().nodes.map((n) => n.id)).toEqual(['a']);
    redoCanvas();
    expect(useCanvasStore.getState().nodes).toEqual([]);
  });
});
