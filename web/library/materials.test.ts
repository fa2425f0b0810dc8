import { describe, expect, it } from 'vitest';
import { seededIds } from '../core/repairIds';
import { unsafeNames } from '../../tests/unit/unsafeNames';
import {
  foldersBelow,
  hasUnresolvedMedia,
  materialPreview,
  newFolderId,
  newMaterialId,
  readFolders,
  readMaterials,
  type MaterialFolder,
} from './materials';

const REF = 'asset:5f0c2a4b-1d2e-4f3a-9b8c-7d6e5f4a3b2c';

describe('ids', () => {
  it.each([
    ['material', newMaterialId, /^mat-[A-Za-z0-9_-]{6}$/],
    ['folder', newFolderId, /^folder-[A-Za-z0-9_-]{6}$/],
  ])('%s ids have their prefix and 6 symbols of the URL-safe alphabet, and do not repeat', (_, make, pattern) => {
    const ids = Array.from({ length: 2000 }, make);
    for (const id of ids) expect(id).toMatch(pattern);
    expect(new Set(ids).size).toBe(ids.length);
  });
});

describe('folders below a folder', () => {
  const f = (id: string, parentId: string | null): MaterialFolder => ({ id, name: id, parentId, createdAt: 0 });
  it.each([
    ['parents first', [f('a', null), f('b', 'a'), f('c', 'b'), f('x', null)]],
    ['children first', [f('c', 'b'), f('b', 'a'), f('a', null), f('x', null)]],
    ['mixed', [f('b', 'a'), f('x', null), f('c', 'b'), f('a', null)]],
  ])('a folder, its subfolder and that one\'s subfolder, %s', (_, folders) => {
    expect([...foldersBelow(folders, 'a')].sort()).toEqual(['a', 'b', 'c']);
    expect([...foldersBelow(folders, 'b')].sort()).toEqual(['b', 'c']);
    expect([...foldersBelow(folders, 'x')]).toEqual(['x']);
  });

  it('ends on stored folders that name each other as parents', () => {
    const folders = [f('a', 'b'), f('b', 'a'), f('c', 'a')];
    expect([...foldersBelow(folders, 'a')].sort()).toEqual(['a', 'b', 'c']);
  });
});

describe('reading stored lists', () => {
  const good = { id: 'mat-aaaaaa', name: '海报', type: 'image', url: 'https://x/a.png', thumbnail: '', folderId: null, tags: ['画布'], size: 3, createdAt: 5, meta: { model: 'm' } };

  it.each([
    ['an object', { 0: good }],
    ['a number', 42],
    ['a text', 'materials'],
    ['null', null],
  ])('a value that is %s gives no materials and counts as damaged', (_, value) => {
    expect(readMaterials(value)).toEqual({ items: [], damaged: true });
    expect(readFolders(value)).toEqual({ items: [], damaged: true });
  });

  it('drops entries that are not objects and keeps the others whole', () => {
    const { items, damaged } = readMaterials([1, 'x', null, [good], good, true]);
    expect(items).toEqual([good]);
    expect(damaged).toBe(true);
  });

  it('a list of good entries is not damaged, and unknown members are kept', () => {
    expect(readMaterials([{ ...good, extra: 1 }])).toEqual({ items: [{ ...good, extra: 1 }], damaged: false });
    const folder = { id: 'folder-aaaaaa', name: 'A', parentId: null, createdAt: 1 };
    expect(readFolders([folder])).toEqual({ items: [folder], damaged: false });
  });

  it.each([
    ['missing members take defaults', { id: 'mat-bbbbbb' }, false, { name: '', type: 'prompt', url: '', thumbnail: '', folderId: null, tags: [], size: 0, createdAt: 0 }],
    ['a member of the wrong kind takes its default and marks damage', { ...good, name: 7 }, true, { name: '' }],
    ['an unknown type', { ...good, type: 'gif' }, true, { type: 'prompt' }],
    ['tags that are not texts', { ...good, tags: [1] }, true, { tags: [] }],
    ['a folder id that is a number', { ...good, folderId: 3 }, true, { folderId: null }],
  ])('%s', (_, entry, damaged, expected) => {
    const read = readMaterials([entry]);
    expect(read.damaged).toBe(damaged);
    expect(read.items[0]).toMatchObject(expected);
  });

  it.each(unsafeNames)('a stored name loses control and direction-override characters and marks the list repaired: %s', (_case, stored, kept) => {
    const material = readMaterials([{ ...good, name: stored }]);
    const folder = readFolders([{ id: 'folder-aaaaaa', name: stored, parentId: null, createdAt: 1 }]);
    expect([material.items[0]!.name, folder.items[0]!.name]).toEqual([kept, kept]);
    expect([material.damaged, folder.damaged]).toEqual([true, true]);
  });

  it('an id made for a repeated one is the same at every reading and never one a later entry holds', () => {
    // the id the repair would make first for the second entry, held by the third
    const taken = seededIds('mat-', 6)('1\nmat-aaaaaa', 0);
    const list = [good, { ...good, name: 'copy' }, { ...good, id: taken, name: 'third' }];
    const { items } = readMaterials(list);
    expect(items.map((m) => m.id)).toEqual(['mat-aaaaaa', expect.stringMatching(/^mat-.{6}$/), taken]);
    expect(new Set(items.map((m) => m.id)).size).toBe(3);
    expect(readMaterials(list).items).toEqual(items);
  });

  it('a missing or repeated id gets a new one', () => {
    const { items, damaged } = readMaterials([good, { ...good, name: 'copy' }, { ...good, id: undefined }]);
    expect(damaged).toBe(true);
    expect(items[0]!.id).toBe('mat-aaaaaa');
    expect(items[1]!.id).toMatch(/^mat-.{6}$/);
    expect(items[2]!.id).toMatch(/^mat-.{6}$/);
    expect(new Set(items.map((m) => m.id)).size).toBe(3);
  });
});

describe('what a card shows', () => {
  it.each([
    ['image', 'data:image/png;base64,AA', 'data:image/png;base64,AA', { kind: 'picture', src: 'data:image/png;base64,AA' }, false],
    ['image', REF, REF, { kind: 'icon' }, true],
    ['video', 'https://x/v.mp4', '', { kind: 'video', src: 'https://x/v.mp4' }, false],
    ['video', REF, '', { kind: 'icon' }, true],
    ['video', 'https://x/v.mp4', 'https://x/poster.png', { kind: 'picture', src: 'https://x/poster.png' }, false],
    ['audio', 'https://x/a.mp3', '', { kind: 'icon' }, false],
    ['prompt', 'asset:这是一段文字', '', { kind: 'icon' }, false],
  ] as const)('%s %s / %s', (type, url, thumbnail, preview, unresolved) => {
    expect(materialPreview({ type, url, thumbnail })).toEqual(preview);
    expect(hasUnresolvedMedia({ url, thumbnail })).toBe(unresolved);
  });
});
