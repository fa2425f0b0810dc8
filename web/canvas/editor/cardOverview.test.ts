import { describe, expect, it } from 'vitest';
import type { NodeData } from '../engine';
import { fitOverviewText, overviewAttributes, overviewThumb } from './cardOverview';
import { overviewGlyphRules } from './overviewGlyphs';

const data = (d: Partial<NodeData>) => d as NodeData;

describe('overviewThumb', () => {
  it.each<[string, Partial<NodeData>, ReturnType<typeof overviewThumb>]>([
    ['a picture result', { kind: 'image', status: 'done', result: 'r.png' }, { type: 'picture', src: 'r.png' }],
    ['a picture with its own thumbnail', { kind: 'image', status: 'done', result: 'r.png', thumbnailUrl: 't.png' }, { type: 'picture', src: 't.png' }],
    ['a video with its first-frame picture', { kind: 'video', status: 'done', result: 'v.mp4', thumbnailUrl: 'f.png' }, { type: 'picture', src: 'f.png' }],
    ['a video without one: the video itself', { kind: 'video', status: 'done', result: 'v.mp4', thumbnailUrl: '  ' }, { type: 'video', src: 'v.mp4' }],
    ['a picture still running', { kind: 'image', status: 'generating', result: 'old.png' }, null],
    ['a video with only a reference picture', { kind: 'video', status: 'idle', thumbnailUrl: 'ref.png' }, null],
    ['a finished text', { kind: 'text', status: 'done', result: '文字' }, null],
  ])('%s', (_name, d, expected) => {
    expect(overviewThumb(data(d))).toEqual(expected);
  });
});

describe('overviewAttributes', () => {
  it('carries the glyph, and per step the label and the badge of a status that has one', () => {
    expect(overviewAttributes(data({ kind: 'script', status: 'generating', progress: 37.6 }), '脚本', 'document', 400)).toEqual({
      'data-ov-glyph': 'document',
      'data-ov-look': 'b-generating',
      'data-ov-label': '脚本',
      'data-ov-label-far': '脚本',
      'data-ov-label-farthest': '脚本',
      'data-ov-badge': '38%',
      'data-ov-badge-far': '38%',
      'data-ov-badge-farthest': '38%',
    });
    const idle = overviewAttributes(data({ kind: 'text', status: 'idle' }), '文本', 'text', 400);
    expect([idle['data-ov-badge'], idle['data-ov-badge-far'], idle['data-ov-badge-farthest'], idle['data-ov-look']]).toEqual([undefined, undefined, undefined, undefined]);
  });

  // Measured here without a canvas: a wide character is 1 em, the ellipsis 0.62 em. Room for the
  // label on a 400 px frame: 6.97 em near, 3.96 em far, 3.22 em farthest; for the badge 9.2, 5.2 and
  // 3.96 em. On a 300 px frame: label 4.7, 2.49, 2.11 em; badge 6.3, 3.36, 2.57 em.
  it.each([
    ['a label that fits every step', '图片', 400, ['图片', '图片', '图片'], '完成', ['完成', '完成', '完成']],
    ['a label cut further out', '视频剪辑', 400, ['视频剪辑', '视频剪…', '视频…'], '结果已过期', ['结果已过期', '结果已过期', '结果已…']],
    ['a narrow frame cuts nearer in', '视频剪辑', 300, ['视频剪辑', '视…', '视…'], '结果已过期', ['结果已过期', '结果…', '结…']],
  ])('%s', (_name, label, width, labels, badge, badges) => {
    const d = badge === '完成' ? { kind: 'image', status: 'done' } : { kind: 'image', status: 'done', result: 'r.png', stale: true };
    const a = overviewAttributes(data(d as Partial<NodeData>), label, 'image', width);
    expect([a['data-ov-label'], a['data-ov-label-far'], a['data-ov-label-farthest']]).toEqual(labels);
    expect([a['data-ov-badge'], a['data-ov-badge-far'], a['data-ov-badge-farthest']]).toEqual(badges);
  });
});

describe('fitOverviewText', () => {
  it.each([
    ['whole when it fits', '3D导演', 60, 400, '3D导演'],
    ['exactly at the room', '视频剪辑', 50, 200, '视频剪辑'],
    ['leading characters and an ellipsis', '视频剪辑', 50, 199, '视频剪…'],
    ['an ellipsis alone when not one character fits beside it', '视频剪辑', 90, 120, '…'],
  ])('%s', (_name, text, size, room, expected) => {
    expect(fitOverviewText(text, size, room)).toBe(expected);
  });
});

describe('overviewGlyphRules', () => {
  it('draws every kind glyph and badge look as a picture from the icon set', () => {
    const rules = overviewGlyphRules().split('\n');
    const glyphs = ['text', 'image', 'video', 'music', 'document', 'cube', 'film', 'grid'];
    const looks = ['b-stale', 'b-generating', 'b-waiting', 'b-retrying', 'b-done', 'b-error'];
    expect(rules).toHaveLength(glyphs.length + looks.length);
    for (const g of glyphs) expect(rules.some((r) => r.includes(`[data-ov-glyph="${g}"]::before`))).toBe(true);
    for (const l of looks) expect(rules.some((r) => r.includes(`[data-ov-look="${l}"]::after`))).toBe(true);
    for (const r of rules) {
      const svg = decodeURIComponent(/url\("data:image\/svg\+xml,([^"]+)"\)/.exec(r)![1]!);
      // A picture of real shapes, not an empty frame.
      expect(svg).toMatch(/^<svg [^>]*viewBox="0 0 24 24"[^>]*>(<(path|rect|circle|line|polyline) [^>]+\/>)+<\/svg>$/);
    }
  });
});
