import { describe, expect, it } from 'vitest';
import { nodeKinds } from '../engine';
import { complianceBadge, kindGlyph, nodePromptPresets, statusBadge } from './catalogue';

describe('statusBadge', () => {
  it.each([
    [{ status: 'done', stale: true }, 'b-stale', '结果已过期'],
    [{ status: 'generating', progress: 37.6 }, 'b-generating', '38%'],
    [{ status: 'generating', progress: 'x' }, 'b-generating', '运行中'],
    [{ status: 'generating' }, 'b-generating', '运行中'],
    [{ status: 'waiting' }, 'b-waiting', '等待中'],
    [{ status: 'retrying', retryCount: 2 }, 'b-retrying', '重试·2'],
    [{ status: 'retrying', retryCount: 0 }, 'b-retrying', '重试中'],
    [{ status: 'retrying' }, 'b-retrying', '重试中'],
    [{ status: 'done' }, 'b-done', '完成'],
    [{ status: 'error', stale: true }, 'b-error', '失败'],
  ] as const)('%j shows %s "%s"', (data, modifier, text) => {
    expect(statusBadge(data as never)).toMatchObject({ modifier, text });
  });

  it('shows nothing for idle or no status', () => {
    expect(statusBadge({ status: 'idle' })).toBeNull();
    expect(statusBadge({})).toBeNull();
  });
});

describe('complianceBadge', () => {
  it.each([
    ['checking', '初筛中'],
    ['pass', '初筛通过'],
    ['warning', '初筛有风险'],
    ['blocked', '初筛不合规'],
  ])('%s → %s', (value, text) => {
    expect(complianceBadge(value).text).toBe(text);
  });
});

describe('catalogue', () => {
  it('has presets for every kind and an unknown icon name falls back to the text glyph', () => {
    for (const k of nodeKinds) expect(nodePromptPresets[k].length).toBeGreaterThan(0);
    expect(kindGlyph('Film')).toBe('film');
    expect(kindGlyph('Nope')).toBe('text');
  });
});
