import { describe, expect, it } from 'vitest';
import type { HistoryEntry, NodeData } from '../types';
import { chainEdge, chainStart, chainStepPrompt } from './skillChain';
import { screenText, sampleShots } from './compliance';
import { finalStageText, historyWithResult, jobProviderOf, materialDeposits, runCost, runExtra } from './runRecords';
import { node } from '../testFixtures';

const data = (d: Partial<NodeData>): NodeData => ({ kind: 'text', label: 'L', status: 'idle', ...d });

describe('run records', () => {
  it.each([
    ['video of 10 s costs twice the base', data({ kind: 'video', duration: 10 }), 2338],
    ['video without duration', data({ kind: 'video' }), 1169],
    ['four pictures', data({ kind: 'image', quantity: '4' }), 320],
    ['a quantity that is no number counts once', data({ kind: 'image', quantity: 'abc' }), 80],
    ['text', data({}), 10],
    ['table costs nothing', data({ kind: 'table' }), 0],
  ])('cost: %s', (_name, d, cost) => {
    expect(runCost(d.kind, d)).toBe(cost);
  });

  it.each([
    ['kling-v1', 'kling'],
    ['KLING-2', 'kling'],
    ['seedance-1', 'seedance'],
    ['', 'seedance'],
  ])('job provider of %j', (id, provider) => {
    expect(jobProviderOf(id)).toBe(provider);
  });

  it('sends only the parameters the node holds', () => {
    expect(runExtra(data({ kind: 'video', duration: 5, sref: 's', prompt: 'p', fps: 24 }))).toEqual({ duration: 5, sref: 's', fps: 24 });
  });

  it.each([
    ['demo', { value: 'v', model: 'mock', isMock: true }, true, '完成（演示模式，未调用真实模型）'],
    ['fell back', { value: 'v', model: 'gpt-4o', isMock: false, fellBackFrom: 'x' }, false, '完成（模型已回落至 gpt-4o）'],
    ['plain', { value: 'v', model: 'gpt-4o', isMock: false }, false, '完成'],
  ])('stage text when %s', (_name, answer, demo, text) => {
    expect(finalStageText(answer, demo)).toBe(text);
  });

  it('history: the new entry first, cut to 20, picture entries show the picture', () => {
    const old: HistoryEntry[] = Array.from({ length: 20 }, (_, i) => ({ at: i, prompt: `p${i}`, params: {}, resultRef: `r${i}` }));
    const d = data({ kind: 'image', model: 'Flux', ratio: '1:1', quantity: '2', history: old, thumbnailUrl: 'old-thumb' });
    const list = historyWithResult(d, 'FULL', { value: 'u1', values: ['u1', 'u2'], model: 'm', isMock: false }, 99);
    expect(list).toHaveLength(20);
    expect(list[0]).toEqual({
      at: 99,
      prompt: 'FULL',
      model: 'Flux',
      params: { ratio: '1:1', quantity: '2' },
      resultRef: 'u1',
      candidates: ['u1', 'u2'],
      thumbnailUrl: 'u1',
    });
    expect(list[19].resultRef).toBe('r18');
  });

  it('materials: one per picture, numbered, tagged', () => {
    const d = data({ kind: 'image', label: '海报' });
    const list = materialDeposits(d, { value: 'a', values: ['a', 'bb', 'c', 'd'], model: 'm', isMock: false }, new Date(2026, 0, 2, 3, 4, 5).getTime());
    expect(list.map((m) => m.name.slice(-3))).toEqual([' #1', ' #2', ' #3', ' #4']);
    expect(list[1]).toMatchObject({ type: 'image', url: 'bb', thumbnail: 'bb', folderId: null, tags: ['画布', '海报'], size: 2, meta: { model: 'm' } });
    // the name carries the local time of the run
    expect(list[0].name).toBe('海报 2026/1/2 03:04:05 #1');
    const text = materialDeposits(data({ label: '' }), { value: 'hello', model: '', isMock: false }, 0);
    expect(text).toHaveLength(1);
    expect(text[0]).toMatchObject({ type: 'prompt', thumbnail: '', tags: ['画布', 'text'], meta: {} });
    expect(text[0].name).not.toContain('#');
  });
});

describe('compliance screen and shots', () => {
  it.each([
    ['赌博网站', undefined, 'warning'],
    [undefined, '一段血腥的描写', 'warning'],
    ['风景', '阳光', 'pass'],
    [undefined, undefined, 'pass'],
  ] as const)('prompt %j, result %j: %s', (prompt, result, verdict) => {
    expect(screenText(prompt, result)).toBe(verdict);
  });

  it('three sample shots with fresh 21-symbol ids', () => {
    const shots = sampleShots();
    expect(shots.map((s) => [s.index, s.shotType, s.description, s.character, s.cameraMovement])).toEqual([
      [1, '全景', '开场全景', '主角', '固定'],
      [2, '中景', '主角行进', '主角', '跟随'],
      [3, '特写', '关键表情特写', '主角', '推镜'],
    ]);
    expect(new Set(shots.map((s) => s.id)).size).toBe(3);
    for (const s of shots) expect(s.id).toMatch(/^[A-Za-z0-9_-]{21}$/);
  });
});

describe('skill chain layout', () => {
  it('starts at the origin on an empty page, else 500 px right of the right-most node at the top row', () => {
    expect(chainStart([], { x: 7, y: 8 })).toEqual({ x: 7, y: 8 });
    const nodes = [node('a', {}, { position: { x: 100, y: 50 } }), node('b', {}, { position: { x: -20, y: -30 } })];
    expect(chainStart(nodes, { x: 7, y: 8 })).toEqual({ x: 600, y: -30 });
  });

  it.each([
    [0, '写：\n', 'REQ', '写：\nREQ'],
    [0, undefined, 'REQ', 'REQ'],
    [1, '画：\n', 'REQ', '画：\n'],
    [2, '', 'REQ', 'REQ'],
  ])('step %i prompt', (i, prefix, request, expected) => {
    expect(chainStepPrompt(i, prefix, request)).toBe(expected);
  });

  it('edges are violet, handled right to left, with a closed arrow', () => {
    expect(chainEdge('a', 'b', 2, 1000)).toEqual({
      id: 'edge-a-b-1002',
      source: 'a',
      target: 'b',
      sourceHandle: 'right',
      targetHandle: 'left',
      animated: true,
      style: { stroke: '#4b3fe3', strokeWidth: 2 },
      markerEnd: { type: 'arrowclosed', color: '#4b3fe3' },
    });
  });
});
