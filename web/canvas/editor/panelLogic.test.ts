import { describe, expect, it } from 'vitest';
import { node } from '../engine/testFixtures';
import { modelChoice, modelSelect, parseFps, parseShotDuration, parseVideoDuration } from './editPanelLogic';
import { characterPromptLine, galleryNode, historyListItems, importedNodeData, materialKindOfFile } from './panelLogic';

describe('imports', () => {
  it.each([
    ['image/png', 'image'],
    ['video/mp4', 'video'],
    ['audio/mpeg', 'audio'],
    ['text/plain', null],
    ['', null],
    ['application/image', null],
  ])('a file of type %j becomes %j', (type, kind) => {
    expect(materialKindOfFile(type)).toBe(kind);
  });

  it.each([
    ['image', 'data:image/png;base64,AA', { thumbnailUrl: 'data:image/png;base64,AA' }],
    ['video', 'data:video/mp4;base64,AA', {}],
    ['audio', 'data:audio/mpeg;base64,AA', {}],
  ] as const)('an imported %s is a finished node named after its file', (kind, url, extra) => {
    const data = importedNodeData(kind, url, 'f.bin');
    expect(data).toMatchObject({ result: url, status: 'done', progress: 100, label: 'f.bin', prompt: 'f.bin', ...extra });
    if (kind !== 'image') expect(data).not.toHaveProperty('thumbnailUrl');
  });

  it.each([
    ['image', 'data:text/plain;base64,AA'],
    ['audio', 'data:video/mp4;base64,AA'],
    ['image', ''],
  ] as const)('content that is not a %s (%j) never becomes a result', (kind, url) => {
    expect(importedNodeData(kind, url, 'x')).toBeNull();
  });
});

describe('gallery', () => {
  it.each([
    [{ type: 'prompt', name: '文案', url: '一段文字' }, 'text', { prompt: '一段文字', label: '文案' }],
    [{ type: 'image', name: '海报', url: 'u.png' }, 'image', { result: 'u.png', thumbnailUrl: 'u.png', status: 'done', progress: 100, prompt: '海报' }],
    [{ type: 'video', name: '片段', url: 'v.mp4', thumbnail: 't.png' }, 'video', { result: 'v.mp4', thumbnailUrl: 't.png' }],
    [{ type: 'audio', name: '配乐', url: 'a.mp3' }, 'audio', { result: 'a.mp3', label: '配乐' }],
  ] as const)('a material %j becomes a %s node', (m, kind, data) => {
    const made = galleryNode(m);
    expect(made.kind).toBe(kind);
    expect(made.data).toMatchObject(data);
    if (m.type === 'prompt') expect(made.data.result).toBeUndefined();
    if (m.type === 'audio') expect(made.data.thumbnailUrl).toBeUndefined();
  });
});

describe('history list', () => {
  it('puts every entry on one time line, newest first, the first 100', () => {
    const entries = (n: number, from: number) => Array.from({ length: n }, (_, i) => ({ at: from - i * 10, prompt: `p${i}`, params: {}, resultRef: '' }));
    const items = historyListItems([node('a', { history: entries(90, 1000) }), node('b', { label: '', history: entries(60, 1005) })]);
    expect(items).toHaveLength(100);
    expect(items.slice(0, 3).map((i) => i.key)).toEqual(['b-1005-0', 'a-1000-0', 'b-995-1']);
    expect(items[0].label).toBe('未命名节点');
    expect(items.every((it, i) => i === 0 || items[i - 1].entry.at >= it.entry.at)).toBe(true);
  });

  it.each([
    [undefined, '未设置提示词'],
    ['', '未设置提示词'],
    ['短', '短'],
    ['一'.repeat(30), '一'.repeat(30)],
    ['一'.repeat(31), `${'一'.repeat(30)}...`],
  ])('a character prompt %j reads %j', (p, line) => {
    expect(characterPromptLine(p)).toBe(line);
  });
});

describe('edit drawer fields', () => {
  it.each([
    ['24', 24, 24, 24],
    ['30', 30, 30, 30],
    ['0', 24, 5, 5],
    ['-3', 24, 5, 5],
    ['', 24, 5, 5],
    ['abc', 24, 5, 5],
    ['7.9', 7, 7, 7],
  ])('typed %j: frame rate %i, shot duration %i, video duration %i', (text, fps, shot, duration) => {
    expect([parseFps(text), parseShotDuration(text), parseVideoDuration(text)]).toEqual([fps, shot, duration]);
  });

  const configured = [
    { configId: 'image-1', name: 'Flux' },
    { configId: 'image-2', name: 'SD' },
  ];
  it.each([
    ['image', {}, configured, 'image-1', ['Flux', 'SD']],
    ['image', { modelConfigId: 'image-2', model: 'SD' }, configured, 'image-2', ['Flux', 'SD']],
    ['image', { model: '自定义' }, configured, '自定义', ['自定义', 'Flux', 'SD']],
    ['image', {}, [], 'Qor Nano Pro', ['Qor Nano Pro', 'Qor Image XL', 'Qor Nano 2', 'Midjourney niji 7', 'Flux Pro', 'SDXL 1.0']],
    ['video', { modelConfigId: 'video-9', model: '旧' }, [], 'video-9', ['旧', 'Seedance 2.5', 'Seedance 2.0', 'Seedance 2.0 Fast', 'Kling 3.0', 'Wan 2.6', 'MiniMax H3']],
  ] as const)('a %s node holding %j chooses among its models', (kind, data, models, current, names) => {
    const sel = modelSelect(kind, data, models);
    expect(sel.current).toBe(current);
    expect(sel.options.map((o) => o.name)).toEqual(names);
  });

  it('a fixed name clears the configuration; a configured model keeps its id', () => {
    expect(modelChoice({ key: 'Flux Pro', name: 'Flux Pro' })).toEqual({ model: 'Flux Pro', modelConfigId: undefined });
    expect(modelChoice({ key: 'image-1', name: 'Flux' })).toEqual({ model: 'Flux', modelConfigId: 'image-1' });
  });
});
