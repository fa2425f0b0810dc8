import { describe, expect, it } from 'vitest';
import type { CanvasNode } from '../engine/types';
import {
  buildCanvasSnapshotOf,
  canvasStartFromSnapshot,
  hasLargeMedia,
  parseCanvasSnapshot,
  reduceSnapshot,
  swapKnownRefs,
  type CanvasSnapshot,
} from './snapshot';

const REF = 'asset:12345678-1234-4234-8234-123456789abc';
const big = (ch = 'a') => 'data:image/png;base64,' + ch.repeat(200_001);
const small = 'data:image/png;base64,AAAA';

const node = (id: string, data: Record<string, unknown> = {}): CanvasNode => ({
  id,
  type: 'image',
  position: { x: 0, y: 0 },
  data: { kind: 'image', label: id, status: 'idle', ...data },
});

const stored = (pages: Record<string, unknown>, extra: Record<string, unknown> = {}) =>
  JSON.stringify({ version: 1, savedAt: 42, activePageId: 'p1', pages, characters: [], ...extra });

describe('parseCanvasSnapshot', () => {
  it.each([
    ['empty text', ''],
    ['bad JSON', '{"pages":'],
    ['a list', '[]'],
    ['a number', '3'],
    ['no pages at all', JSON.stringify({ version: 1, pages: {} })],
    ['pages that are not objects', JSON.stringify({ pages: { a: 1, b: [] } })],
  ])('%s gives null (an empty canvas)', (_name, text) => {
    expect(parseCanvasSnapshot(text)).toBeNull();
  });

  it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    [
      'generating with a job reconnects',
      { status: 'generating', jobId: 'j1', error: 'x', complianceResult: 'pass', progress: 70 },
      { status: 'generating', jobId: 'j1', stageText: '重连任务中…', progress: 70 },
    ],
    [
      'retrying with a job reconnects',
      { status: 'retrying', jobId: 'j2', retryCount: 2 },
      { status: 'generating', jobId: 'j2', stageText: '重连任务中…', retryCount: 2 },
    ],
    [
      'retrying without a job comes back idle',
      { status: 'retrying', progress: 40, stageText: 's', error: 'e', complianceResult: 'checking', retryCount: 1 },
      { status: 'idle', progress: 0 },
    ],
    ['waiting without a job comes back idle', { status: 'waiting' }, { status: 'idle', progress: 0 }],
    ['an error with a job is kept', { status: 'error', jobId: 'j3', error: 'timeout' }, { status: 'error', jobId: 'j3', error: 'timeout' }],
    ['done is kept', { status: 'done', result: 'https://x/y.png' }, { status: 'done', result: 'https://x/y.png' }],
  ])('status: %s', (_name, data, expected) => {
    const snap = parseCanvasSnapshot(stored({ p1: { nodes: [{ ...node('n', data), selected: true, dragging: true }] } }))!;
    const loaded = snap.pages.p1.nodes[0];
    expect(loaded.selected).toBe(false);
    expect('dragging' in loaded).toBe(false);
    const { kind: _k, label: _l, ...rest } = loaded.data;
    expect(rest).toEqual(expected);
  });

  it('history: entries without a numeric at are dropped, the rest cut to 20; none left gives no history', () => {
    const history = Array.from({ length: 25 }, (_, i) => (i % 8 === 3 ? { at: 'x', prompt: String(i) } : { at: i, prompt: String(i) }));
    const snap = parseCanvasSnapshot(stored({ p1: { nodes: [node('a', { history }), node('b', { history: [{ prompt: 'no at' }] }), node('c', { history: 'x' })] } }))!;
    const [a, b, c] = snap.pages.p1.nodes;
    expect(a.data.history).toHaveLength(20);
    expect(a.data.history!.map((e) => e.at)).toEqual(history.filter((e) => typeof e.at === 'number').slice(0, 20).map((e) => e.at));
    expect('history' in b.data).toBe(false);
    expect('history' in c.data).toBe(false);
  });

  it.each<[string, unknown, unknown]>([
    ['no position', undefined, { x: 0, y: 0 }],
    ['a null position', null, { x: 0, y: 0 }],
    ['a position that is a text', 'left', { x: 0, y: 0 }],
    ['coordinates that are not numbers', { x: '12', y: null }, { x: 0, y: 0 }],
    ['one good coordinate', { x: 40, y: 'a' }, { x: 40, y: 0 }],
    ['a good position', { x: 40, y: -8 }, { x: 40, y: -8 }],
  ])('node position: %s', (_name, position, expected) => {
    const raw = { id: 'n', type: 'text', position, data: { kind: 'text', label: 'n', status: 'idle' } };
    const snap = parseCanvasSnapshot(stored({ p1: { nodes: [raw] } }))!;
    expect(snap.pages.p1.nodes.map((n) => n.position)).toEqual([expected]);
  });

  it.each<[string, unknown, unknown]>([
    ['a measured size', { width: 340, height: 286 }, { width: 340, height: 286 }],
    ['no measured size', undefined, undefined],
    ['a size that is a text', '340x286', undefined],
    ['a height that is not a number', { width: 340, height: '286' }, undefined],
    ['a height of null', { width: 340, height: null }, undefined],
    ['a height of 0', { width: 340, height: 0 }, undefined],
    ['a negative width', { width: -340, height: 286 }, undefined],
  ])('measured size: %s', (_name, measured, expected) => {
    const raw = { ...node('n'), ...(measured === undefined ? {} : { measured }) };
    const loaded = parseCanvasSnapshot(stored({ p1: { nodes: [raw] } }))!.pages.p1.nodes[0];
    expect(loaded.measured).toEqual(expected);
    expect('measured' in loaded).toBe(expected !== undefined);
  });

  it('nodes without an id or data are dropped', () => {
    const nodes = [node('kept'), { ...node('x'), id: 3 }, { ...node('y'), id: '' }, { id: 'z', position: { x: 0, y: 0 } }, null, 'n'];
    const snap = parseCanvasSnapshot(stored({ p1: { nodes } }))!;
    expect(snap.pages.p1.nodes.map((n) => n.id)).toEqual(['kept']);
  });

  it.each<[string, unknown, string[]]>([
    ['an edge between two nodes of the page', { id: 'e1', source: 'a', target: 'b' }, ['e1']],
    ['an edge without an id gets the drawn-edge id', { source: 'a', target: 'b' }, ['flow-edge-a-b']],
    ['an edge to a node that is not there', { id: 'e2', source: 'a', target: 'gone' }, []],
    ['an edge from a node that is not there', { id: 'e3', source: 'gone', target: 'b' }, []],
    ['an edge without ends', { id: 'e4' }, []],
    ['an edge whose ends are not texts', { id: 'e5', source: 1, target: ['b'] }, []],
    ['null', null, []],
    ['a text', 'a->b', []],
    ['a list', ['a', 'b'], []],
  ])('edges: %s', (_name, edge, ids) => {
    const snap = parseCanvasSnapshot(stored({ p1: { nodes: [node('a'), node('b')], edges: [edge] } }))!;
    expect(snap.pages.p1.edges.map((e) => e.id)).toEqual(ids);
  });

  it('groups must be records with an id; their member list keeps texts only; characters must be records', () => {
    const groups = [
      { id: 'g1', name: 'G', nodeIds: ['a', 7, null], color: '#fff' },
      { id: 'g2', name: 'H', nodeIds: 'a', color: '#fff' },
      { name: 'no id', nodeIds: [] },
      null,
    ];
    const snap = parseCanvasSnapshot(stored({ p1: { nodes: [node('a')], groups } }, { characters: [{ id: 'c', name: 'C', nodeId: 'a', createdAt: 1 }, 'x', null] }))!;
    expect(snap.pages.p1.groups.map((g) => [g.id, g.nodeIds])).toEqual([
      ['g1', ['a']],
      ['g2', []],
    ]);
    expect(snap.characters.map((c) => c.id)).toEqual(['c']);
  });

  it.each<[string, unknown, unknown]>([
    ['zoom 0', { zoom: 0 }, { x: 0, y: 0, zoom: 1 }],
    ['a negative zoom', { x: 3, y: 4, zoom: -2 }, { x: 3, y: 4, zoom: 1 }],
    ['a zoom without end', { x: 3, y: 4, zoom: '1e999' }, { x: 3, y: 4, zoom: 1 }],
    ['coordinates without end', { x: '-1e999', y: '1e999', zoom: 0.5 }, { x: 0, y: 0, zoom: 0.5 }],
    ['texts that are numbers', { x: '10', y: '-5', zoom: '2' }, { x: 10, y: -5, zoom: 2 }],
    ['not numbers', { x: 'a', y: null, zoom: 'b' }, { x: 0, y: 0, zoom: 1 }],
    ['null', null, undefined],
    ['a number', 7, undefined],
  ])('viewport: %s', (_name, viewport, expected) => {
    const snap = parseCanvasSnapshot(stored({ p1: { nodes: [], viewport } }))!;
    expect(snap.pages.p1.viewport).toEqual(expected);
  });

  it('non-list edges, groups, nodes and characters become empty lists; savedAt defaults to 0', () => {
    const snap = parseCanvasSnapshot(JSON.stringify({ pages: { p: { nodes: 'x', edges: {}, groups: 3 } }, characters: 'x' }))!;
    expect(snap).toEqual({ version: 1, savedAt: 0, pages: { p: { nodes: [], edges: [], groups: [] } }, characters: [] });
  });

  it.each<[string, Record<string, unknown>, string, string]>([
    ['the active tab under "_default"', { activeCanvasId: 't2' }, '_default', 'n2'],
    ['the first tab when the active id is unknown', { activeCanvasId: 'zz' }, '_default', 'n1'],
    ['under the stored active page id', { activeCanvasId: 't2', activePageId: 'c-1' }, 'c-1', 'n2'],
  ])('older canvasTabs shape: %s', (_name, extra, key, nodeId) => {
    const tabs = [
      { id: 't1', nodes: [node('n1', { status: 'generating' })], edges: [], viewport: { x: 1, y: 2, zoom: 3 } },
      { id: 't2', nodes: [node('n2')], edges: [{ id: 'e', source: 'a', target: 'b' }], viewport: { zoom: 0 } },
      'junk',
    ];
    const snap = parseCanvasSnapshot(JSON.stringify({ canvasTabs: tabs, ...extra }))!;
    expect(Object.keys(snap.pages)).toEqual([key]);
    expect(snap.pages[key].nodes.map((n) => n.id)).toEqual([nodeId]);
    expect(snap.pages[key].viewport).toBeDefined();
    if (nodeId === 'n1') expect(snap.pages[key].nodes[0].data.status).toBe('idle');
  });

  it('older shape next to pages: an existing page is kept and only takes a missing viewport', () => {
    const text = JSON.stringify({ pages: { _default: { nodes: [node('kept')] } }, canvasTabs: [{ id: 't', nodes: [node('tab')], viewport: { x: 5, y: 6, zoom: 2 } }] });
    const page = parseCanvasSnapshot(text)!.pages._default;
    expect(page.nodes.map((n) => n.id)).toEqual(['kept']);
    expect(page.viewport).toEqual({ x: 5, y: 6, zoom: 2 });
  });

  it('keeps the reduced mark and ignores other unknown members', () => {
    expect(parseCanvasSnapshot(stored({ p1: { nodes: [] } }, { reduced: true, extra: 1 }))).toMatchObject({ reduced: true });
    expect(parseCanvasSnapshot(stored({ p1: { nodes: [] } }))).not.toHaveProperty('reduced');
  });
});

describe('reduceSnapshot', () => {
  it('drops every data address and keeps references, http(s) and object addresses', () => {
    const n = node('n', {
      result: small,
      thumbnailUrl: 'https://cdn/t.png',
      candidates: [big(), REF, 'blob:http://x/1', small],
      history: [
        { at: 1, prompt: '', params: {}, resultRef: big('b'), thumbnailUrl: small, candidates: [small, 'http://h/a.png'] },
        { at: 2, prompt: '', params: {}, resultRef: REF, candidates: 'not a list' },
      ],
    });
    const snap: CanvasSnapshot = { version: 1, savedAt: 1, pages: { p: { nodes: [n, node('plain')], edges: [], groups: [] } }, characters: [] };
    const reduced = reduceSnapshot(snap);
    const [r, plain] = reduced.pages.p.nodes;
    expect(r.data.result).toBeUndefined();
    expect(r.data.thumbnailUrl).toBe('https://cdn/t.png');
    expect(r.data.candidates).toEqual([REF, 'blob:http://x/1']);
    expect(r.data.history![0]).toEqual({ at: 1, prompt: '', params: {}, candidates: ['http://h/a.png'] });
    expect(r.data.history![1]).toEqual({ at: 2, prompt: '', params: {}, resultRef: REF });
    expect(plain).toBe(snap.pages.p.nodes[1]);
    expect(reduced.reduced).toBe(true);
    // the source is untouched
    expect(n.data.result).toBe(small);
  });
});

describe('building and starting', () => {
  it('the live page replaces its pageData copy; the empty active id is stored as "_default"', () => {
    const state = {
      activePageId: '',
      nodes: [node('live')],
      edges: [],
      groups: [],
      pageData: { _default: { nodes: [node('old')], edges: [], groups: [], past: [], future: [] }, other: { nodes: [node('o')], edges: [], groups: [], past: [], future: [] } },
      pageViewports: { other: { x: 1, y: 1, zoom: 1 } },
      characters: [],
    };
    const snap = buildCanvasSnapshotOf(state, 99);
    expect(snap.savedAt).toBe(99);
    expect(snap.pages._default.nodes.map((n) => n.id)).toEqual(['live']);
    expect(snap.pages.other.viewport).toEqual({ x: 1, y: 1, zoom: 1 });
    expect('viewport' in snap.pages._default).toBe(false);
    const back = canvasStartFromSnapshot(parseCanvasSnapshot(JSON.stringify(snap)));
    expect(back.nodes.map((n) => n.id)).toEqual(['live']);
    expect(Object.keys(back.pageData).sort()).toEqual(['_default', 'other']);
  });

  it('no snapshot: an empty start; an unknown active id takes the first page', () => {
    expect(canvasStartFromSnapshot(null)).toMatchObject({ activePageId: '', nodes: [], pageData: {} });
    const snap = parseCanvasSnapshot(stored({ first: { nodes: [node('f')] } }))!;
    expect(canvasStartFromSnapshot(snap).nodes.map((n) => n.id)).toEqual(['f']);
  });

  it('hasLargeMedia and swapKnownRefs look at node and history media', () => {
    const b = big();
    const snap: CanvasSnapshot = {
      version: 1,
      savedAt: 1,
      pages: { p: { nodes: [node('n', { history: [{ at: 1, prompt: '', params: {}, resultRef: b }] }), node('m', { result: big('z') })], edges: [], groups: [] } },
      characters: [],
    };
    expect(hasLargeMedia(snap)).toBe(true);
    const { snapshot, missing } = swapKnownRefs(snap, (v) => (v === b ? REF : undefined));
    expect(snapshot.pages.p.nodes[0].data.history![0].resultRef).toBe(REF);
    expect([...missing]).toEqual([big('z')]);
    expect(hasLargeMedia({ ...snap, pages: { p: { nodes: [node('s', { result: small })], edges: [], groups: [] } } })).toBe(false);
  });
});
