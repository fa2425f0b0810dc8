import { describe, expect, it } from 'vitest';
import { emptyTitle, fileMaterialType, importFiles, materialNode, shownMaterials } from './libraryView';
import type { Material } from './materials';

const mat = (id: string, name: string, folderId: string | null = null): Material => ({
  id, name, type: 'image', url: `data:image/png;base64,${id}`, thumbnail: '', folderId, tags: [], size: 1, createdAt: 0,
});

describe('shown materials', () => {
  const list = [mat('a', 'Sea Poster', 'f1'), mat('b', '海边 poster'), mat('c', '角色', 'f1')];
  it.each([
    [null, '', ['a', 'b', 'c']],
    [null, '   ', ['a', 'b', 'c']],
    [null, ' POSTER ', ['a', 'b']],
    ['f1', '', ['a', 'c']],
    ['f1', '   ', ['a', 'c']],
    ['f1', '海边', []],
    ['f2', '', []],
  ] as const)('folder %s, search %j', (folder, search, ids) => {
    expect(shownMaterials(list, folder, search).map((m) => m.id)).toEqual(ids);
  });

  it.each([
    [0, null, '还没有任何资产'],
    [0, 'f1', '还没有任何资产'],
    [3, 'f1', '该文件夹暂无资产'],
    [3, null, '没有匹配的资产'],
  ] as const)('empty title with %i materials in folder %s', (total, folder, title) => {
    expect(emptyTitle(total, folder)).toBe(title);
  });
});

it.each([
  ['image/png', 'image'],
  ['video/mp4', 'video'],
  ['audio/mpeg', 'audio'],
  ['text/plain', 'prompt'],
  ['', 'prompt'],
] as const)('a file of type %j is a %s material', (mime, type) => {
  expect(fileMaterialType(mime)).toBe(type);
});

describe('the node a material becomes', () => {
  it.each([
    [{ type: 'prompt', name: '台词', url: 'data:text/plain;base64,5Y+w', thumbnail: '' }, 'text', { prompt: 'data:text/plain;base64,5Y+w', label: '台词' }],
    [
      { type: 'image', name: '海报', url: 'data:image/png;base64,AA', thumbnail: '' },
      'image',
      { result: 'data:image/png;base64,AA', thumbnailUrl: 'data:image/png;base64,AA', status: 'done', progress: 100, label: '海报', prompt: '海报' },
    ],
    [
      { type: 'video', name: '片段', url: 'https://x/v.mp4', thumbnail: '' },
      'video',
      { result: 'https://x/v.mp4', thumbnailUrl: '', status: 'done', progress: 100, label: '片段', prompt: '片段' },
    ],
    [
      { type: 'audio', name: '配乐', url: 'data:audio/mpeg;base64,AA', thumbnail: 'https://x/cover.png' },
      'audio',
      { result: 'data:audio/mpeg;base64,AA', thumbnailUrl: 'https://x/cover.png', status: 'done', progress: 100, label: '配乐', prompt: '配乐' },
    ],
  ] as const)('%o', (m, kind, data) => {
    expect(materialNode(m)).toEqual({ kind, data });
  });
});

describe('importing files', () => {
  const file = (name: string, type: string, bytes = 3) => new File([new Uint8Array(bytes)], name, { type });

  it('adds each file in order with its type, size, folder, and the picture as its own thumbnail', async () => {
    const added: unknown[] = [];
    const n = await importFiles(
      [file('a.png', 'image/png', 5), file('b.mp4', 'video/mp4', 7), file('c.txt', 'text/plain', 2)],
      'f1',
      (m) => added.push(m),
      async (f) => `data:${f.type};base64,${f.name}`,
    );
    expect(n).toBe(3);
    expect(added).toEqual([
      { name: 'a.png', type: 'image', url: 'data:image/png;base64,a.png', thumbnail: 'data:image/png;base64,a.png', folderId: 'f1', tags: [], size: 5 },
      { name: 'b.mp4', type: 'video', url: 'data:video/mp4;base64,b.mp4', thumbnail: '', folderId: 'f1', tags: [], size: 7 },
      { name: 'c.txt', type: 'prompt', url: 'data:text/plain;base64,c.txt', thumbnail: '', folderId: 'f1', tags: [], size: 2 },
    ]);
  });

  it('stops at a file that cannot be read, keeping the files before it, and settles', async () => {
    const added: string[] = [];
    const n = await importFiles(
      [file('a.png', 'image/png'), file('bad.png', 'image/png'), file('c.png', 'image/png')],
      null,
      (m) => added.push(m.name),
      async (f) => {
        if (f.name === 'bad.png') throw new Error('unreadable');
        return 'data:image/png;base64,AA';
      },
    );
    expect(n).toBe(1);
    expect(added).toEqual(['a.png']);
  });
});
