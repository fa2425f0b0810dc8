import { describe, expect, it } from 'vitest';
import type { CanvasEdge, CanvasNode } from '../engine';
import { moveClip, rulerTicks, timelineOf, videoEditInputs } from './videoEditLogic';

const n = (id: string, kind: string, status = 'done', result: string | undefined = `${id}.mp4`): CanvasNode =>
  ({ id, type: kind, position: { x: 0, y: 0 }, data: { kind, status, label: id, ...(result ? { result } : {}) } }) as unknown as CanvasNode;
const e = (source: string, target = 'edit'): CanvasEdge => ({ id: `${source}-${target}-${Math.random()}`, source, target }) as CanvasEdge;

describe('videoEditInputs', () => {
  const nodes = [n('a', 'video'), n('b', 'video'), n('c', 'video'), n('m', 'audio'), n('m2', 'audio'), n('x', 'video', 'generating'), n('y', 'video', 'done', '')];
  const ids = (list: CanvasNode[]) => list.map((c) => c.id);

  it.each([
    ['edge order without an order', [e('a'), e('b'), e('c')], undefined, ['a', 'b', 'c']],
    ['the stored order first, the rest in edge order', [e('a'), e('b'), e('c')], ['c', 'a'], ['c', 'a', 'b']],
    ['a node reconnected after another keeps its named place', [e('b'), e('c'), e('a')], ['a', 'b'], ['a', 'b', 'c']],
    ['unnamed and reconnected goes last', [e('b'), e('c'), e('a')], ['b', 'c'], ['b', 'c', 'a']],
    ['unfinished and result-less nodes are left out', [e('x'), e('y'), e('a')], undefined, ['a']],
    ['two edges from one node give one clip', [e('a'), e('b'), e('a'), e('b')], undefined, ['a', 'b']],
    ['an order naming a clip twice counts its first place', [e('a'), e('b')], ['b', 'a', 'b'], ['b', 'a']],
    ['edges into other nodes do not count', [e('a'), e('b', 'other')], undefined, ['a']],
  ])('%s', (_name, edges, order, want) => {
    expect(ids(videoEditInputs('edit', nodes, edges, order).clips)).toEqual(want);
  });

  it('music is the first finished upstream audio', () => {
    expect(videoEditInputs('edit', nodes, [e('a'), e('m2'), e('m')]).music?.id).toBe('m2');
    expect(videoEditInputs('edit', nodes, [e('a')]).music).toBeNull();
  });
});

describe('moveClip', () => {
  it.each([
    [['A', 'B', 'C'], 1, ['A', 'C', 'B']],
    [['A', 'B', 'C'], 2, ['C', 'A', 'B']],
    [['A', 'B', 'C'], 0, ['B', 'A', 'C']],
    [['A', 'B'], 0, ['B', 'A']],
    [['A', 'B'], 1, ['B', 'A']],
    [['A'], 0, ['A']],
    [[], 0, []],
  ])('%j, click on %i → %j', (ids, b, want) => {
    expect(moveClip(ids, b)).toEqual(want);
  });
});

describe('timelineOf', () => {
  it('sorts lines onto the tracks with their widths and the length', () => {
    const t = timelineOf('V1: 开场\nA1: 配乐\n\n  T1: 标题  \n结尾画面');
    const pick = (tag: string) => t.tracks.find((x) => x.tag === tag)!.clips.map((c) => [c.label, c.widthPct]);
    expect(pick('V1')).toEqual([
      ['开场', 19],
      ['结尾画面', 24],
    ]);
    expect(pick('A1')).toEqual([['配乐', 19]]);
    expect(pick('T1')).toEqual([['标题', 19]]);
    expect(t.seconds).toBe(20);
    expect(t.tracks.map((x) => x.tag)).toEqual(['V1', 'A1', 'T1']);
    expect(t.tracks[1]!.clips[0]!.color).toBe('linear-gradient(135deg,#0ea5e9,#38bdf8)');
  });

  it.each([
    ['旁白：欢迎', 'A1', '旁白：欢迎'],
    ['字幕 第一句', 'T1', '字幕 第一句'],
    ['BGM 轻快', 'A1', 'BGM 轻快'],
    ['A2：画面配乐', 'V1', 'A2：画面配乐'],
    ['T3：', 'T1', '片段 1'],
    ['普通一句话', 'V1', '普通一句话'],
    ['V1:' + '长'.repeat(30), 'V1', '长'.repeat(22)],
  ])('%j goes to %s as %j', (line, tag, label) => {
    const t = timelineOf(line);
    expect(t.tracks.find((x) => x.tag === tag)!.clips.map((c) => c.label)).toEqual([label]);
  });

  it('a full track drops further lines; the length stays within 15 ... 60 s', () => {
    const t = timelineOf(Array.from({ length: 20 }, (_, i) => `画面 ${i}`).join('\n'));
    const v = t.tracks[0]!.clips;
    expect(v.reduce((s, c) => s + c.widthPct, 0)).toBe(100);
    expect(v.length).toBeLessThan(20);
    expect(t.seconds).toBe(60);
    expect(timelineOf('画面').seconds).toBe(15);
    expect(timelineOf('').tracks.every((x) => x.clips.length === 0)).toBe(true);
  });

  it('the ruler reads 00:00 to 00:09', () => {
    expect(rulerTicks).toEqual(['00:00', '00:01', '00:02', '00:03', '00:04', '00:05', '00:06', '00:07', '00:08', '00:09']);
  });
});
