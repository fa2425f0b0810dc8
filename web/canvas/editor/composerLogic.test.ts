import { describe, expect, it } from 'vitest';
import { estimateGenerationCost, type NodeData } from '../engine';
import { demoModelLabel } from './composerCatalogue';
import {
  canSend,
  imageParamsLabel,
  modelLabel,
  shownCost,
  thumbSlot,
  uploadPatch,
  videoParamsLabel,
  voiceLabel,
  fitHeight,
  shownParams,
} from './composerLogic';

const node = (patch: Partial<NodeData>): NodeData => ({ kind: 'text', label: 'n', status: 'idle', ...patch });
const list = [
  { configId: 'image-a', name: 'Flux' },
  { configId: 'image-b', name: 'SD XL' },
];

describe('sending', () => {
  it.each([
    ['写点什么', 'idle', true],
    ['  \n\t ', 'idle', false],
    ['', 'done', false],
    [undefined, 'idle', false],
    ['写点什么', 'generating', false],
    ['写点什么', 'error', true],
  ] as const)('prompt %j with status %s → %s', (prompt, status, allowed) => {
    expect(canSend({ prompt, status })).toBe(allowed);
  });
});

describe('model label', () => {
  it.each([
    ['config id wins over name', { modelConfigId: 'image-b', model: 'Flux' }, list, 'SD XL'],
    ['by name when no config id', { model: 'Flux' }, list, 'Flux'],
    ['a configuration that no longer exists', { modelConfigId: 'image-gone', model: 'Old' }, list, 'Old（未配置）'],
    ['a name no entry has', { model: 'Old' }, list, 'Old（未配置）'],
    ['nothing set: the first listed', {}, list, 'Flux'],
    ['empty category, own name', { model: 'Old' }, [], 'Old（未配置）'],
    ['empty category, nothing set', {}, [], demoModelLabel],
  ])('%s', (_, data, entries, label) => {
    expect(modelLabel(data, entries)).toBe(label);
  });
  it('the demo label is the fixed text', () => expect(demoModelLabel).toBe('未配置模型 · 演示生成'));
});

describe('shown parameters', () => {
  it('unset fields show their stand-ins', () => {
    const d = node({ kind: 'image' });
    expect(imageParamsLabel(d)).toBe('1:1 · 中 · ×1');
    expect(videoParamsLabel(node({ kind: 'video' }))).toBe('720p · 5s');
    expect(voiceLabel(shownParams(node({ kind: 'audio' })).voice)).toBe('Friendly Person');
  });
  it('set fields show as stored', () => {
    expect(imageParamsLabel(node({ kind: 'image', ratio: '16:9', quality: 'HD', quantity: '4' }))).toBe('16:9 · HD · ×4');
    expect(videoParamsLabel(node({ kind: 'video', resolution: '4k', duration: 10 }))).toBe('4k · 10s');
  });
});

describe('cost', () => {
  const one = estimateGenerationCost('image', { quantity: 1 });
  it.each([
    ['image ×4', node({ kind: 'image', quantity: '4' }), one * 4],
    ['image without quantity', node({ kind: 'image' }), one],
    ['image with a quantity that is no number', node({ kind: 'image', quantity: 'many' }), one],
    ['video 10 s', node({ kind: 'video', duration: 10 }), estimateGenerationCost('video', { duration: 10 })],
    ['video 5 s', node({ kind: 'video', duration: 5 }), estimateGenerationCost('video', { duration: 5 })],
    ['text', node({ kind: 'text' }), estimateGenerationCost('text')],
  ])('%s', (_, d, cost) => {
    expect(shownCost(d)).toBe(cost);
  });
  it('ten seconds of video cost more than five', () => {
    expect(shownCost(node({ kind: 'video', duration: 10 }))).toBeGreaterThan(shownCost(node({ kind: 'video', duration: 5 })));
  });
});

describe('advanced upload', () => {
  it.each([
    ['image', { result: 'data:x', status: 'done', thumbnailUrl: 'data:x' }],
    ['video', { thumbnailUrl: 'data:x' }],
    ['audio', { result: 'data:x', status: 'done' }],
  ])('%s', (kind, patch) => {
    expect(uploadPatch(kind, 'data:x')).toEqual(patch);
  });
  it('an empty read writes nothing', () => expect(uploadPatch('image', '')).toBeNull());
});

describe('thumbnail slot', () => {
  it.each([
    [node({ kind: 'image', thumbnailUrl: 'data:p' }), { type: 'picture', src: 'data:p' }],
    [node({ kind: 'video', thumbnailUrl: 'data:v' }), { type: 'picture', src: 'data:v' }],
    [node({ kind: 'text', prompt: '一二三四五六七八九十一二三四五六七八九十一二三四五六' }), { type: 'prompt', text: '一二三四五六七八九十一二三四五六七八九十一二三四' }],
    [node({ kind: 'text' }), { type: 'add', locked: true }],
    [node({ kind: 'script', prompt: 'x' }), { type: 'add', locked: true }],
    [node({ kind: 'audio', thumbnailUrl: 'data:a' }), { type: 'add', locked: false }],
    [node({ kind: 'image' }), { type: 'add', locked: false }],
  ])('%#', (d, slot) => {
    expect(thumbSlot(d)).toEqual(slot);
  });
});

it('auto height stays within its bounds', () => {
  expect([10, 60, 500].map((h) => fitHeight(h, 40, 96))).toEqual([40, 60, 96]);
});
