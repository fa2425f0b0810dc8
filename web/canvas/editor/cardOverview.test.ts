import { describe, expect, it } from 'vitest';
import type { NodeData } from '../engine';
import { overviewAttributes, overviewThumb } from './cardOverview';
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
  it('carries the glyph and label, and the badge of a status that has one', () => {
    expect(overviewAttributes(data({ kind: 'script', status: 'generating', progress: 37.6 }), '脚本', 'document')).toEqual({
      'data-ov-glyph': 'document',
      'data-ov-label': '脚本',
      'data-ov-badge': '38%',
      'data-ov-look': 'b-generating',
    });
    const idle = overviewAttributes(data({ kind: 'text', status: 'idle' }), '文本', 'text');
    expect([idle['data-ov-badge'], idle['data-ov-look']]).toEqual([undefined, undefined]);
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
