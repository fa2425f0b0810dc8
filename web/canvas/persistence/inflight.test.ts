import { describe, expect, it } from 'vitest';
import { createCanvasStore } from '../engine/store/canvasStore';
import { node } from '../engine/testFixtures';
import type { CanvasNode, NodeData, NodeStatus } from '../engine/types';
import { persistKeys } from './catalogue';
import { readInflightJobs, resumeCanvasJobsWith, strandedHoldIds, syncInflightRegistry, writeInflightJobs } from './inflight';

const job = (jobId: string, status: NodeStatus = 'generating'): Partial<NodeData> => ({
  status,
  jobId,
  jobProvider: 'seedance',
  jobPath: `/v1/video/${jobId}`,
  jobTxnId: `t-${jobId}`,
  jobStartedAt: 7,
});

describe('running-job list', () => {
  it('lists waiting pages first, then the live page under its key; the key goes when no node has a job', () => {
    const state = {
      activePageId: '',
      nodes: [node('live', job('j1')), node('idle')],
      pageData: { other: { nodes: [node('far', job('j2', 'error'))], edges: [], groups: [], past: [], future: [] } },
    };
    syncInflightRegistry(state);
    expect(readInflightJobs()).toEqual([
      { nodeId: 'far', pageId: 'other', jobId: 'j2', jobProvider: 'seedance', jobPath: '/v1/video/j2', jobTxnId: 't-j2', startedAt: 7 },
      { nodeId: 'live', pageId: '_default', jobId: 'j1', jobProvider: 'seedance', jobPath: '/v1/video/j1', jobTxnId: 't-j1', startedAt: 7 },
    ]);
    syncInflightRegistry({ activePageId: '', nodes: [node('idle')], pageData: {} });
    expect(localStorage.getItem(persistKeys.inflight)).toBeNull();
  });

  it('holds of the last session that no kept job names are stranded: jobs on any page and listed jobs keep theirs', () => {
    const state = {
      activePageId: 'p1',
      nodes: [node('live', job('j1')), node('ran', { status: 'idle', jobTxnId: 't-ran' })],
      pageData: { other: { nodes: [node('far', job('j2', 'error'))], edges: [], groups: [], past: [], future: [] } },
    };
    const listed = [{ nodeId: 'missed', pageId: 'p1', jobId: 'j3', jobTxnId: 't-j3' }, { nodeId: 'bare', pageId: 'p1', jobId: 'j4' }];
    // a txn id left on a node without a job keeps nothing
    expect(strandedHoldIds(['t-j1', 'text-a-1', 't-j2', 't-j3', 't-ran'], state, listed)).toEqual(['text-a-1', 't-ran']);
    expect(strandedHoldIds([], state, listed)).toEqual([]);
  });

  it.each([
    ['not JSON', '{'],
    ['not a list', '{"nodeId":"a"}'],
  ])('an unreadable list (%s) counts as empty', (_name, text) => {
    localStorage.setItem(persistKeys.inflight, text);
    expect(readInflightJobs()).toEqual([]);
  });

  it('keeps only entries whose node and job ids are texts', () => {
    localStorage.setItem(persistKeys.inflight, JSON.stringify([{ nodeId: 'a', jobId: 'j' }, { nodeId: 1, jobId: 'j' }, { nodeId: 'b' }, 'x']));
    expect(readInflightJobs()).toEqual([{ nodeId: 'a', jobId: 'j' }]);
  });
});

describe('resume', () => {
  function setup(nodes: CanvasNode[], running: Set<string> = new Set()) {
    const store = createCanvasStore({ nodes, activePageId: 'p1' });
    const resumed: string[] = [];
    store.setState({
      resumeVideoPolling: (n: CanvasNode) => {
        resumed.push(n.id);
        running.add(n.id);
      },
    } as never);
    const run = () =>
      resumeCanvasJobsWith(store.getState(), { hasRunningTask: (id) => running.has(id) }, (id) => store.getState().nodes.find((n) => n.id === id));
    return { store, resumed, run };
  }

  it.each<[string, CanvasNode, boolean]>([
    ['generating with a job', node('a', job('j')), true],
    ['an error with a job (a timed-out job)', node('a', job('j', 'error')), true],
    ['done with a stale job id', node('a', job('j', 'done')), false],
    ['generating without a job', node('a', { status: 'generating' }), false],
  ])('%s', (_name, n, expected) => {
    const { resumed, run } = setup([n]);
    run();
    expect(resumed).toEqual(expected ? ['a'] : []);
  });

  it('polls each job once however many triggers overlap', () => {
    const { resumed, run } = setup([node('a', job('j')), node('b', job('k'))]);
    run();
    run();
    run();
    expect(resumed).toEqual(['a', 'b']);
  });

  it('gives a node the job the list names when its snapshot missed the id, only on the active page', () => {
    writeInflightJobs([
      { nodeId: 'a', pageId: 'p1', jobId: 'j9', jobProvider: 'kling', jobPath: '/p', jobTxnId: 't', startedAt: 5 },
      { nodeId: 'b', pageId: 'p2', jobId: 'j8' },
      { nodeId: 'gone', pageId: 'p1', jobId: 'j7' },
    ]);
    const { store, resumed, run } = setup([node('a', { status: 'idle', progress: 0 }), node('b')]);
    run();
    expect(resumed).toEqual(['a']);
    expect(store.getState().nodes[0].data).toMatchObject({
      status: 'generating',
      stageText: '重连任务中…',
      jobId: 'j9',
      jobProvider: 'kling',
      jobPath: '/p',
      jobTxnId: 't',
      jobStartedAt: 5,
    });
    expect(store.getState().nodes[1].data.jobId).toBeUndefined();
  });
});
