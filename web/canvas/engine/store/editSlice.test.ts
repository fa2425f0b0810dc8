import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initSettingsStore, useSettingsStore } from '../../../settings/settingsStore';
import { initCreditsStore, useCreditsStore } from '../creditsStore';
import { registerInflightSync, registerRunningJobRegistry, resetCanvasSeams } from '../seams';
import { chain, done, edge, node } from '../testFixtures';
import { createCanvasStore } from './canvasStore';
import type { CanvasStartState } from './canvasState';

let store: ReturnType<typeof createCanvasStore>;
const st = () => store.getState();
const byId = (id: string) => st().nodes.find((n) => n.id === id)!;
const make = (start: Partial<CanvasStartState> = {}) => {
  store = createCanvasStore(start);
};

beforeEach(() => {
  vi.useFakeTimers();
  resetCanvasSeams();
  initCreditsStore();
  make();
});
afterEach(() => vi.useRealTimers());

describe('updateNodeData', () => {
  it('ignores an unknown id', () => {
    make({ nodes: [node('a')] });
    const before = st();
    st().updateNodeData('nope', { prompt: 'x' });
    expect(st()).toBe(before);
  });

  it('coalesces a burst of typing into one undo step taken before the first keystroke', () => {
    make({ nodes: [node('a', { prompt: '' })] });
    st().addNode('text', { x: 0, y: 0 });
    for (const text of ['猫', '猫在', '猫在跑']) {
      st().updateNodeData('a', { prompt: text });
      vi.advanceTimersByTime(399);
    }
    expect(st().past).toHaveLength(2);
    vi.advanceTimersByTime(1);
    st().updateNodeData('a', { negativePrompt: '模糊' });
    expect(st().past).toHaveLength(3);
    vi.advanceTimersByTime(400);
    st().undo();
    expect(byId('a').data.prompt).toBe('猫在跑');
    st().undo();
    expect(byId('a').data.prompt).toBe('');
    expect(st().nodes).toHaveLength(2);
    st().undo();
    expect(st().nodes).toHaveLength(1);
  });

  it('typing right after an undo, or on another page, starts a new undoable step', () => {
    make({ nodes: [node('a', { prompt: '' })] });
    st().updateNodeData('a', { prompt: 'abc' });
    st().undo();
    st().updateNodeData('a', { prompt: 'x' });
    st().undo();
    expect(byId('a').data.prompt).toBe('');
    st().updateNodeData('a', { prompt: 'y' });
    st().setActivePage('c-other');
    st().addNode('text', { x: 0, y: 0 });
    const id = st().nodes[0].id;
    st().updateNodeData(id, { prompt: 'z' });
    st().undo();
    expect(st().nodes[0].data.prompt).toBe('');
  });

  it('runtime-only writes record nothing and leave the other records alone', () => {
    make({ nodes: [node('a'), node('b')] });
    const other = byId('b');
    st().updateNodeData('a', { status: 'generating', progress: 20, stageText: '生成中' });
    st().updateNodeData('a', {});
    expect(st().past).toEqual([]);
    expect(byId('a').data).toMatchObject({ status: 'generating', progress: 20 });
    expect(byId('b')).toBe(other);
  });

  it('a write that changes nothing keeps the record and the list', () => {
    make({ nodes: [node('a', { progress: 20, prompt: 'x' })] });
    const nodes = st().nodes;
    st().updateNodeData('a', { progress: 20, prompt: 'x', error: undefined });
    expect(st().nodes).toBe(nodes);
    expect(st().past).toEqual([]);
  });

  it('other writes record one step each; an undefined member is removed', () => {
    make({ nodes: [node('a', { result: 'x', error: 'bad' })] });
    st().updateNodeData('a', { result: 'y', error: undefined });
    st().updateNodeData('a', { quantity: '2' });
    expect(st().past).toHaveLength(2);
    expect(byId('a').data).not.toHaveProperty('error');
  });

  it.each([
    ['ratio', { ratio: '1:1' }, true],
    ['model', { model: 'Flux Pro' }, true],
    ['prompt', { prompt: 'new' }, true],
    ['same value', { ratio: '16:9' }, false],
    ['quantity', { quantity: '4' }, false],
    ['thumbnailUrl', { thumbnailUrl: 'http://x/t.png' }, false],
    ['result', { result: 'other' }, false],
    ['runtime', { progress: 3 }, false],
  ] as const)('changing %s marks the node and everything finished below stale: %s', (_name, patch, stale) => {
    make({
      nodes: [done('a', { kind: 'image', ratio: '16:9', prompt: 'old' }), done('b'), node('c'), done('d'), done('off')],
      edges: [edge('a', 'b'), edge('b', 'c'), edge('c', 'd')],
    });
    const off = byId('off');
    st().updateNodeData('a', patch);
    const flags = ['a', 'b', 'c', 'd'].map((id) => Boolean(byId(id).data.stale));
    expect(flags).toEqual(stale ? [true, true, false, true] : [false, false, false, false]);
    expect(byId('off')).toBe(off);
  });

  it('editing a finished node that holds no result (a shot list) does not mark it stale', () => {
    make({ nodes: [node('s', { kind: 'script', status: 'done', prompt: 'old', shots: [] })] });
    st().updateNodeData('s', { prompt: 'new' });
    expect(byId('s').data.prompt).toBe('new');
    expect(byId('s').data).not.toHaveProperty('stale');
  });

  it('a new result clears the node flag and leaves the downstream flags', () => {
    make({ nodes: [done('a', { kind: 'image', ratio: '16:9' }), done('b')], edges: [edge('a', 'b')] });
    st().updateNodeData('a', { ratio: '1:1' });
    st().updateNodeData('a', { status: 'done', result: 'new', progress: 100 });
    expect(byId('a').data).not.toHaveProperty('stale');
    expect(byId('b').data.stale).toBe(true);
  });

  it('new or removed edges and deletions mark nothing', () => {
    make({ nodes: [done('a'), done('b'), done('c')], edges: [edge('a', 'b')] });
    st().onConnect({ source: 'b', target: 'c' });
    st().deleteEdge('flow-edge-a-b');
    st().deleteNode('a');
    expect(st().nodes.some((n) => n.data.stale)).toBe(false);
  });
});

describe('copy, paste and duplicate', () => {
  const running = node('v', {
    kind: 'video',
    status: 'generating',
    progress: 70,
    stageText: '生成中',
    jobId: 'j',
    jobProvider: 'kling',
    jobPath: '/p',
    jobTxnId: 'v-1',
    jobStartedAt: 1,
    history: [{ at: 1, prompt: 'p', params: {}, resultRef: 'r' }],
    result: 'http://r/1.mp4',
  });

  it('pastes every copied node at the same point, 40 px right of and below it, without edges', () => {
    make({ nodes: [node('a'), node('b'), node('c')], edges: [edge('a', 'b')] });
    st().setSelectedNodes(['a', 'b', 'c']);
    st().copySelected();
    expect(st().past).toEqual([]);
    st().pasteFromClipboard({ x: 100, y: 200 });
    const copies = st().nodes.slice(3);
    expect(copies.map((n) => n.position)).toEqual([
      { x: 140, y: 240 },
      { x: 140, y: 240 },
      { x: 140, y: 240 },
    ]);
    expect(copies.every((n) => n.selected === false && /^text-/.test(n.id))).toBe(true);
    expect(st().edges).toHaveLength(1);
    expect(st().clipboard).toHaveLength(3);
    expect(st().past).toHaveLength(1);
  });

  it('an empty clipboard pastes nothing', () => {
    st().pasteFromClipboard({ x: 0, y: 0 });
    expect(st().past).toEqual([]);
  });

  it('duplicates 60 px right of and below the original', () => {
    make({ nodes: [node('a', { prompt: 'x' }, { position: { x: 10, y: 20 } })] });
    st().duplicateNode('a');
    st().duplicateNode('missing');
    expect(st().nodes[1].position).toEqual({ x: 70, y: 80 });
    expect(st().nodes[1].data.prompt).toBe('x');
    expect(st().past).toHaveLength(1);
  });

  it.each(['duplicate', 'paste'] as const)('a %s of a running node starts idle, owns no job and shares no lists', (how) => {
    make({ nodes: [running] });
    if (how === 'duplicate') st().duplicateNode('v');
    else {
      st().copyNode('v');
      st().pasteFromClipboard({ x: 0, y: 0 });
    }
    const copy = st().nodes[1].data;
    expect(copy.status).toBe('idle');
    for (const k of ['progress', 'stageText', 'jobId', 'jobProvider', 'jobPath', 'jobTxnId', 'jobStartedAt']) {
      expect(copy).not.toHaveProperty(k);
    }
    expect(copy.result).toBe('http://r/1.mp4');
    expect(copy.history).toEqual(running.data.history);
    expect(copy.history).not.toBe(running.data.history);
    expect(st().nodes[0]).toBe(running);
  });

  it('a copy of a finished node keeps its status and result', () => {
    make({ nodes: [done('a')] });
    st().duplicateNode('a');
    expect(st().nodes[1].data).toMatchObject({ status: 'done', result: 'r-a' });
  });
});

describe('adding, deleting, status', () => {
  it('addNode puts a default node in, records a step and asks to centre it', () => {
    make({ nodes: [node('a')] });
    st().setEditingNode('a');
    const id = st().addNode('image', { x: 5, y: 6 }, { prompt: '海', ratio: '1:1' });
    const n = byId(id);
    expect(n).toMatchObject({ type: 'image', position: { x: 5, y: 6 }, selected: false });
    expect(n.data).toMatchObject({ kind: 'image', label: '图片', status: 'idle', prompt: '海', ratio: '1:1' });
    expect(st()).toMatchObject({ editingNodeId: null, pendingCenterNodeId: id });
    expect(st().past).toHaveLength(1);
  });

  it.each([
    ['an enabled chat configuration', true, { model: '主力', modelConfigId: 'chat-1' }],
    ['only disabled configurations', false, {}],
  ] as const)('a new text node with %s in the settings', (_name, enabled, expected) => {
    initSettingsStore();
    const cfg = { id: 'chat-1', name: '主力', desc: '', useGlobal: true, baseUrl: '', apiKey: '', modelId: 'm', enabled };
    useSettingsStore.setState({ modelConfigs: { ...useSettingsStore.getState().modelConfigs, chat: [cfg] } });
    const data = byId(st().addNode('text')).data;
    expect({ model: data.model, modelConfigId: data.modelConfigId }).toEqual({ model: undefined, modelConfigId: undefined, ...expected });
  });

  it('addNode without a position places the node in the start area', () => {
    const n = byId(st().addNode('text'));
    expect(n.position.x).toBeGreaterThanOrEqual(200);
    expect(n.position.x).toBeLessThan(400);
    expect(n.position.y).toBeGreaterThanOrEqual(150);
    expect(n.position.y).toBeLessThan(350);
  });

  it.each([
    ['source', 'right', { source: 'a', sourceHandle: 'right', targetHandle: 'left' }, 'aright-NEWleft'],
    ['source', null, { source: 'a', sourceHandle: 'right', targetHandle: 'left' }, 'aright-NEWleft'],
    ['target', null, { target: 'a', sourceHandle: 'right', targetHandle: 'left' }, 'NEWright-aleft'],
    ['target', 'in', { target: 'a', sourceHandle: 'right', targetHandle: 'in' }, 'NEWright-ain'],
  ] as const)('addNodeWithConnection from a %s handle %s', (handleType, handleId, expected, idTail) => {
    make({ nodes: [node('a')] });
    const id = st().addNodeWithConnection('video', { x: 1, y: 1 }, { nodeId: 'a', handleId, handleType });
    expect(st().edges).toHaveLength(1);
    const e = st().edges[0];
    expect(e).toMatchObject({ ...expected, animated: true, markerEnd: { type: 'arrowclosed' } });
    expect(e.id).toBe(`flow-edge-${idTail.replace('NEW', id)}`);
    expect(st().past).toHaveLength(1);
    expect(st().pendingCenterNodeId).toBeNull();
  });

  it('deleteNode cancels the job, returns the hold, drops edges, closes the panel and syncs', () => {
    const cancel = vi.fn(() => true);
    const sync = vi.fn();
    registerRunningJobRegistry({ cancelRunningTask: cancel, hasRunningTask: () => false });
    registerInflightSync(sync);
    useCreditsStore.getState().hold({ id: 'v-9', kind: 'video', cost: 500, label: '视频' });
    make({ nodes: [node('a'), node('v', { jobId: 'j', jobTxnId: 'v-9', status: 'generating' })], edges: [edge('a', 'v')] });
    st().setEditingNode('v');
    st().deleteNode('v');
    expect(cancel).toHaveBeenCalledWith('v');
    expect(useCreditsStore.getState().balance).toBe(20000);
    expect(st()).toMatchObject({ edges: [], editingNodeId: null });
    expect(sync).toHaveBeenCalledTimes(1);
    st().deleteNode('v');
    expect(st().past).toHaveLength(1);
  });

  it('setNodeStatus writes the status without staleness or undo step', () => {
    make({ nodes: [done('a')] });
    st().setNodeStatus('a', 'error');
    expect(byId('a').data.status).toBe('error');
    expect(st().past).toEqual([]);
  });
});

describe('resizeNode', () => {
  it('a whole resize is one undo step that brings the old size back', () => {
    make({ nodes: [node('a', {}, { position: { x: 0, y: 0 } }), node('b')] });
    const other = byId('b');
    for (let w = 350; w <= 500; w += 50) st().resizeNode('a', { position: { x: -(w - 340), y: 0 }, width: w, height: w - 40 });
    st().resizeNode('a', {}, true);
    expect(byId('a')).toMatchObject({ width: 500, height: 460, position: { x: -160, y: 0 } });
    expect(byId('a').data).toMatchObject({ width: 500, height: 460 });
    expect(byId('b')).toBe(other);
    expect(st().past).toHaveLength(1);
    st().undo();
    expect(byId('a').width).toBeUndefined();
    expect(byId('a').position).toEqual({ x: 0, y: 0 });
    // the gesture is closed: the next resize records its own step
    st().resizeNode('a', { width: 400 });
    st().resizeNode('a', {}, true);
    expect(st().past).toHaveLength(1);
  });

  it('a commit without an open gesture applies its patch and records nothing', () => {
    make({ nodes: [node('a')] });
    st().resizeNode('a', { width: 420 }, true);
    expect(byId('a').width).toBe(420);
    expect(st().past).toEqual([]);
  });
});

describe('autoLayout', () => {
  it('lays a chain out as one step; a second call records nothing and keeps every record', () => {
    const nodes = [
      node('a', {}, { position: { x: 300, y: 10 } }),
      node('b', {}, { position: { x: 0, y: 500 } }),
      node('c', {}, { position: { x: 40, y: 90 } }),
    ];
    make({ nodes, edges: [edge('a', 'b'), edge('b', 'c')] });
    st().autoLayout();
    expect(st().nodes.map((n) => n.position)).toEqual([
      { x: 0, y: 10 },
      { x: 480, y: 10 },
      { x: 960, y: 10 },
    ]);
    expect(st().past).toHaveLength(1);
    const laidOut = st().nodes;
    st().autoLayout();
    expect(st().nodes).toBe(laidOut);
    expect(st().past).toHaveLength(1);
  });

  it('keeps the records of nodes that do not move', () => {
    const nodes = [node('a', {}, { position: { x: 0, y: 0 } }), node('b', {}, { position: { x: 100, y: 0 } })];
    make({ nodes, edges: [edge('a', 'b')] });
    st().autoLayout();
    expect(st().nodes[0]).toBe(nodes[0]);
    expect(st().nodes[1].position).toEqual({ x: 480, y: 0 });
  });

  it('does nothing with fewer than two nodes', () => {
    make({ nodes: [node('a', {}, { position: { x: 5, y: 5 } })] });
    st().autoLayout();
    expect(st().past).toEqual([]);
  });

  it('a chain of 1,000 nodes gets one column per node', () => {
    make(chain(1000));
    st().autoLayout();
    expect(st().nodes[999].position.x).toBe(999 * 480);
  });
});
