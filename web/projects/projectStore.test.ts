import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { stubRefusingStorage } from '../../tests/unit/refusingStorage';
import { initNoticeStore, useNoticeStore } from '../core/noticeStore';
import { resetStorageWarnings } from '../core/persistedStore';
import { listProjectEntries, registerProjectSource, requestCreateProject } from '../core/projectSeam';
import { unsafeNames } from '../../tests/unit/unsafeNames';
import { firstStartTree, PROJECTS_STORAGE_KEY } from './catalogue';
import { initProjectStore, useProjectStore, type ProjectTree } from './projectStore';
import { repairStoredTree } from './projectTree';

const KEY = PROJECTS_STORAGE_KEY;
const s = () => useProjectStore.getState();
const ids = (list: { id: string }[]) => list.map((i) => i.id);
const stored = () => JSON.parse(localStorage.getItem(KEY)!) as { state: ProjectTree; version: number };
const tree = (): ProjectTree => ({ pinned: s().pinned, folders: s().folders, ungrouped: s().ungrouped });
const folder = (id: string, label = id) => ({ id, label, path: `/projects/folder-${id}`, children: [] as unknown[] });
const sideKeys = () => Object.keys(localStorage).filter((k) => k.startsWith(`${KEY}.unreadable-`));

beforeEach(() => {
  initNoticeStore();
  initProjectStore();
});

afterEach(() => {
  registerProjectSource(null);
  resetStorageWarnings();
  vi.unstubAllGlobals();
});

describe('project tree: first start and storage', () => {
  it('starts with the first-start data and writes nothing until a change', () => {
    expect(tree()).toEqual(firstStartTree());
    expect(s().isCreatingProject).toBe(false);
    expect(localStorage.getItem(KEY)).toBeNull();
  });

  it('after one change stores the whole tree, and the first-start data never returns', () => {
    s().renameItem('u1', 'renamed');
    expect(stored()).toEqual({ state: { ...firstStartTree(), ungrouped: [{ id: 'u1', label: 'renamed', path: '/canvas/4', type: 'detail' }] }, version: 0 });
    // isCreatingProject is never stored
    s().setCreatingProject(true);
    expect(Object.keys(stored().state)).toEqual(['pinned', 'folders', 'ungrouped']);
    s().deleteItem('u1');
    initProjectStore();
    expect(s().ungrouped).toEqual([]);
    expect(s().isCreatingProject).toBe(false);
  });

  it('stored lists replace the first-start lists as wholes', () => {
    localStorage.setItem(KEY, JSON.stringify({ state: { ungrouped: [] }, version: 0 }));
    initProjectStore();
    expect(s().ungrouped).toEqual([]);
    expect(s().pinned).toEqual(firstStartTree().pinned);
  });

  it('new ids and paths follow the identifier scheme', () => {
    const item = s().addCanvasItem('页', 'f2');
    expect(item).toEqual({ id: expect.stringMatching(/^id-[A-Za-z0-9_-]{10}$/), label: '页', path: expect.stringMatching(/^\/canvas\/c-[A-Za-z0-9_-]{10}$/), type: 'detail' });
    s().addFolder('新项目');
    const folder = s().folders.at(-1)!;
    expect(folder.id).toMatch(/^id-[A-Za-z0-9_-]{10}$/);
    expect(folder).toEqual({ id: folder.id, label: '新项目', path: `/projects/folder-${folder.id}`, children: [] });
  });

  it('hands the shell its entries in tree order and the create request', () => {
    expect(listProjectEntries().map((e) => e.label)).toEqual(['V3 AvorAziruv', 'detail-page-skill-course', '123', 'test-canvas']);
    const before = listProjectEntries();
    expect(listProjectEntries()).toBe(before);
    requestCreateProject();
    expect(s().isCreatingProject).toBe(true);
    s().renameItem('c2', '改名');
    expect(listProjectEntries().map((e) => e.label)).toContain('改名');
  });
});

describe('project tree actions', () => {
  it('pins an entry out of its project and unpins it to the end of ungrouped', () => {
    s().togglePin('c1');
    expect(ids(s().pinned)).toEqual(['p1', 'c1']);
    expect(ids(s().folders[0].children)).toEqual(['c2']);
    s().togglePin('c1');
    expect(ids(s().pinned)).toEqual(['p1']);
    expect(ids(s().ungrouped)).toEqual(['u1', 'c1']);
    expect(ids(s().folders[0].children)).toEqual(['c2']);
    s().togglePin('nope');
    expect(ids(s().pinned)).toEqual(['p1']);
  });

  it('delete and restore: old index, clamped index, vanished project, restoring twice', () => {
    const second = s().deleteItem('c2')!;
    expect(second).toEqual({ item: firstStartTree().folders[0].children[1], container: 'folder:f1', index: 1 });
    s().restoreItem(second);
    expect(ids(s().folders[0].children)).toEqual(['c1', 'c2']);

    // the list got shorter meanwhile: the index is clamped to its end
    const again = s().deleteItem('c2')!;
    s().deleteItem('c1');
    s().restoreItem(again);
    expect(ids(s().folders[0].children)).toEqual(['c2']);

    // restoring twice does not duplicate
    s().restoreItem(again);
    expect(ids(s().folders[0].children)).toEqual(['c2']);

    // the project went away: the entry comes back to ungrouped, at its index clamped
    const inF1 = s().deleteItem('c2')!;
    useProjectStore.setState({ folders: s().folders.filter((f) => f.id !== 'f1') });
    s().restoreItem(inF1);
    expect(inF1.index).toBe(0);
    expect(ids(s().ungrouped)).toEqual(['c2', 'u1']);

    const pinned = s().deleteItem('p1')!;
    expect(pinned).toMatchObject({ container: 'pinned', index: 0 });
    s().restoreItem(pinned);
    expect(ids(s().pinned)).toEqual(['p1']);

    expect(s().deleteItem('missing')).toBeNull();
  });

  it('restoring after the entry came back another way does nothing', () => {
    const removal = s().deleteItem('u1')!;
    useProjectStore.setState({ pinned: [...s().pinned, removal.item] });
    s().restoreItem(removal);
    expect(ids(s().ungrouped)).toEqual([]);
    expect(ids(s().pinned)).toEqual(['p1', 'u1']);
  });

  it('moves into a project (to its end) and out to ungrouped; an unknown project changes nothing', () => {
    s().moveItemToFolder('u1', 'f2');
    expect(ids(s().folders[1].children)).toEqual(['u1']);
    expect(ids(s().ungrouped)).toEqual([]);
    s().moveItemToFolder('c1', 'f1');
    expect(ids(s().folders[0].children)).toEqual(['c2', 'c1']);
    const before = tree();
    s().moveItemToFolder('c1', 'no-such-project');
    expect(tree()).toEqual(before);
    s().moveToUngrouped('p1');
    expect(ids(s().pinned)).toEqual([]);
    expect(ids(s().ungrouped)).toEqual(['p1']);
  });

  it('addCanvasItem files the entry at the end of its project, else of ungrouped, also for an unknown project', () => {
    const a = s().addCanvasItem('A', 'f1');
    expect(s().folders[0].children.at(-1)).toEqual(a);
    const b = s().addCanvasItem('B');
    expect(s().ungrouped.at(-1)).toEqual(b);
    const c = s().addCanvasItem('C', 'id-gone');
    expect(s().ungrouped.at(-1)).toEqual(c);
    expect(listProjectEntries().some((e) => e.path === c.path)).toBe(true);
  });

  it('renames trimmed, ignores blanks, never touches project labels', () => {
    s().renameItem('c1', '  新名字  ');
    expect(s().folders[0].children[0].label).toBe('新名字');
    s().renameItem('c1', '   ');
    expect(s().folders[0].children[0].label).toBe('新名字');
    s().renameItem('f1', '项目改名');
    expect(s().folders[0].label).toBe('项目新手指引');
  });

  it.each(unsafeNames)('names set by renaming and creating lose control and direction-override characters: %s', (_case, typed, kept) => {
    s().renameItem('c1', typed);
    const page = s().addCanvasItem(typed, 'f1');
    s().addFolder(typed);
    expect(s().folders[0].children.map((i) => i.label)).toEqual([kept, '123', kept]);
    expect(page.label).toBe(kept);
    expect(s().folders.at(-1)!.label).toBe(kept);
    expect(stored().state).toEqual(tree());
  });

  it('a rename to nothing but controls and overrides keeps the old label', () => {
    s().renameItem('u1', '\u0000\u202E \u0007');
    expect(s().ungrouped[0].label).toBe('test-canvas');
  });

  it('a change replaces only the lists it touches', () => {
    const before = tree();
    s().renameItem('c1', 'x');
    expect(s().pinned).toBe(before.pinned);
    expect(s().ungrouped).toBe(before.ungrouped);
    expect(s().folders[1]).toBe(before.folders[1]);
    expect(s().folders[0]).not.toBe(before.folders[0]);
  });
});

describe('stored tree of the wrong shape', () => {
  const good = { id: 'g1', label: 'good', path: '/canvas/g1', type: 'detail' };
  const page = (id: string, label: unknown = id, pageId = id) => ({ id, label, path: `/canvas/${pageId}`, type: 'detail' });
  const newId = expect.stringMatching(/^id-[A-Za-z0-9_-]{10}$/);
  const allEntries = (t: ProjectTree) => [...t.pinned, ...t.folders.flatMap((f) => f.children), ...t.ungrouped];
  const firstStartPages = ['1', '2', '3', '4'];

  /** [case, stored text, pages holding canvas content, what the tree must be (over the first-start tree)] */
  const cases: [string, string, string[], Record<string, unknown> | null][] = [
    [
      'one id three times with different paths: every page stays, the repeats get new ids',
      JSON.stringify({ state: { pinned: [page('d', 'one', 'a')], folders: [{ ...folder('f'), children: [page('d', 'two', 'b')] }], ungrouped: [page('d', 'three', 'c')] }, version: 0 }),
      ['a', 'b', 'c'],
      { pinned: [page('d', 'one', 'a')], folders: [{ ...folder('f'), children: [{ ...page('d', 'two', 'b'), id: newId }] }], ungrouped: [{ ...page('d', 'three', 'c'), id: newId }] },
    ],
    [
      'one id three times in one list',
      JSON.stringify({ state: { pinned: [], folders: [], ungrouped: [page('d', 'x', 'a'), page('d', 'y', 'b'), page('d', 'z', 'c')] }, version: 0 }),
      ['a', 'b', 'c'],
      { pinned: [], folders: [], ungrouped: [page('d', 'x', 'a'), { ...page('d', 'y', 'b'), id: newId }, { ...page('d', 'z', 'c'), id: newId }] },
    ],
    [
      'labels that are not text become text; a missing one names the page',
      JSON.stringify({ state: { pinned: [page('n', 123)], folders: [], ungrouped: [page('t', true), page('o', { a: 1 }), page('u', null), { id: 'm', path: '/canvas/m' }] }, version: 0 }),
      ['n', 't', 'o', 'u', 'm'],
      { pinned: [page('n', '123')], folders: [], ungrouped: [page('t', 'true'), page('o', 'o'), page('u', 'u'), { ...page('m', 'm'), type: 'detail' }] },
    ],
    [
      'an id that is a number becomes text; an entry without an id gets one',
      JSON.stringify({ state: { pinned: [{ ...page('x'), id: 7 }], folders: [], ungrouped: [{ label: 'no id', path: '/canvas/k', type: 'detail' }] }, version: 0 }),
      ['x', 'k'],
      { pinned: [{ ...page('x'), id: '7' }], folders: [], ungrouped: [{ id: newId, label: 'no id', path: '/canvas/k', type: 'detail' }] },
    ],
    [
      'a second project of the same id is kept under a new id and path of its own, with its pages',
      JSON.stringify({ state: { folders: [{ ...folder('f'), children: [page('a')] }, { ...folder('f', 'second'), children: [page('b')] }, { label: 'no id', children: [page('c')] }] }, version: 0 }),
      ['a', 'b', 'c', ...firstStartPages.filter((p) => p !== '2' && p !== '3')],
      {
        folders: [
          { ...folder('f'), children: [page('a')] },
          { id: newId, label: 'second', path: expect.stringMatching(/^\/projects\/folder-id-/), children: [page('b')] },
          { id: newId, label: 'no id', path: expect.stringMatching(/^\/projects\/folder-id-/), children: [page('c')] },
        ],
      },
    ],
    [
      'a repeat of an entry (same id, same path) stands once',
      JSON.stringify({ state: { pinned: [good], folders: [], ungrouped: [good] }, version: 0 }),
      ['g1'],
      { pinned: [good], folders: [], ungrouped: [] },
    ],
    [
      'a stored id that a missing list also holds: the stored entry keeps it, the first-start entry gives way',
      JSON.stringify({ state: { folders: [], ungrouped: [page('p1', 'mine', 'z')] }, version: 0 }),
      ['z', '1'],
      { pinned: [{ ...firstStartTree().pinned[0], id: newId }], folders: [], ungrouped: [page('p1', 'mine', 'z')] },
    ],
    [
      'what names no page goes: not an object, no text path',
      JSON.stringify({ state: { pinned: [null, 5, 'x', { id: 'np', label: 'np', path: 9 }, good], folders: [3], ungrouped: [] }, version: 0 }),
      ['g1'],
      { pinned: [good], folders: [], ungrouped: [] },
    ],
    ['a list that is not a list takes its default', JSON.stringify({ state: { pinned: 'oops', folders: [], ungrouped: [good] }, version: 0 }), ['1', 'g1'], { pinned: firstStartTree().pinned, folders: [], ungrouped: [good] }],
    ['folders that are not a list take the default projects', JSON.stringify({ state: { folders: { a: 1 } }, version: 0 }), firstStartPages, {}],
    ['a project without a children list keeps its place, empty', JSON.stringify({ state: { folders: [{ ...folder('f9'), children: 3 }] }, version: 0 }), ['1', '4'], { folders: [folder('f9')] }],
    ['text that is not JSON', '{"state": {"pinned": [', firstStartPages, null],
    ['an envelope of another version', JSON.stringify({ state: { pinned: [] }, version: 3 }), firstStartPages, null],
    ['a list instead of an envelope', '[1,2]', firstStartPages, null],
    ['state that is not an object', JSON.stringify({ state: [], version: 0 }), firstStartPages, null],
  ];

  it.each(cases)('%s: every page with canvas content stays reachable; the text is set aside and logged first', (_name, text, pages, expected) => {
    localStorage.setItem(KEY, text);
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => initProjectStore()).not.toThrow();
    expect(tree()).toEqual({ ...firstStartTree(), ...(expected ?? {}) });
    // The canvas page of an entry is the one its path names: every page with content has an entry.
    const reachable = new Set(allEntries(tree()).map((i) => i.path.replace(/^\/canvas\//, '')));
    for (const p of pages) expect(reachable, `page ${p}`).toContain(p);
    // A sound tree: texts everywhere, no id twice, no project id twice.
    const ids = allEntries(tree()).map((i) => i.id);
    expect(new Set(ids).size).toBe(ids.length);
    expect(new Set(tree().folders.map((f) => f.id)).size).toBe(tree().folders.length);
    for (const i of allEntries(tree())) expect([typeof i.id, typeof i.label, typeof i.path, typeof i.type]).toEqual(['string', 'string', 'string', 'string']);

    expect(sideKeys().map((k) => localStorage.getItem(k))).toEqual([text]);
    expect(error).toHaveBeenCalledWith(expect.stringContaining(sideKeys()[0]));
    // The first write after start keeps the copy.
    s().renameItem(allEntries(tree())[0].id, 'changed');
    expect(sideKeys().map((k) => localStorage.getItem(k))).toEqual([text]);
    expect(stored().state).toEqual(tree());
  });

  it('a well-formed stored tree is read as it is and nothing is set aside', () => {
    const state = { pinned: [], folders: [{ id: 'f', label: 'F', path: '/projects/folder-f', children: [good] }], ungrouped: [] };
    localStorage.setItem(KEY, JSON.stringify({ state, version: 0 }));
    initProjectStore();
    expect(tree()).toEqual(state);
    expect(sideKeys()).toEqual([]);
  });

  it('when even the copy aside is refused, the unreadable text is never overwritten', () => {
    const text = '{broken';
    localStorage.setItem(KEY, text);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { data } = stubRefusingStorage((key) => key.includes('.unreadable-'));
    initProjectStore();
    s().renameItem('u1', 'kept in memory');
    expect(s().ungrouped[0].label).toBe('kept in memory');
    expect(data.get(KEY)).toBe(text);
    expect(useNoticeStore.getState().notices.map((n) => n.title)).toEqual(['项目列表未能保存']);
  });
});

describe('refused writes', () => {
  it('keep the change in memory, log, and are shown once until a write goes through', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { data, control } = stubRefusingStorage(() => true);
    s().renameItem('u1', 'one');
    s().renameItem('u1', 'two');
    expect(s().ungrouped[0].label).toBe('two');
    expect(warn).toHaveBeenCalledTimes(1);
    const notices = () => useNoticeStore.getState().notices.filter((n) => n.title === '项目列表未能保存');
    expect(notices()).toHaveLength(1);
    expect(notices()[0]).toMatchObject({ tone: 'error' });

    control.refuses = () => false;
    s().renameItem('u1', 'three');
    expect(JSON.parse(data.get(KEY)!).state.ungrouped[0].label).toBe('three');
    control.refuses = () => true;
    s().renameItem('u1', 'four');
    expect(notices()).toHaveLength(2);
  });
});

describe('a repaired tree over several starts', () => {
  const page = (id: unknown, label: unknown, pageId: string) => ({ id, label, path: `/canvas/${pageId}`, type: 'detail' });
  const damaged = JSON.stringify({
    state: {
      pinned: [page('d', '一', 'a')],
      folders: [{ id: 'f', label: '甲', path: '/projects/folder-f', children: [page('d', '二', 'b')] }, { id: 'f', label: '乙', path: '/projects/folder-f', children: [] }],
      ungrouped: [page(null, '三', 'c'), page('d', '四', 'e')],
    },
    version: 0,
  });
  const allIds = () => [...tree().pinned, ...tree().folders.flatMap((f) => f.children), ...tree().ungrouped].map((i) => i.id);

  it('is repaired once and written back: three starts give the same tree, the stored one, and one copy aside', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    localStorage.setItem(KEY, damaged);
    initProjectStore();
    const first = tree();
    // the repair stands in storage right after the first start, before any change
    expect(stored()).toEqual({ state: first, version: 0 });
    for (let start = 2; start <= 3; start += 1) {
      initProjectStore();
      expect(tree(), `start ${start}`).toEqual(first);
    }
    expect(sideKeys().map((k) => localStorage.getItem(k))).toEqual([damaged]);
    expect(new Set(allIds()).size).toBe(allIds().length);
    expect(first.folders.map((f) => f.id)).toEqual(['f', expect.stringMatching(/^id-[A-Za-z0-9_-]{10}$/)]);
  });

  it('gives the same ids at every start even when the repair cannot be written back', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    localStorage.setItem(KEY, damaged);
    const { data } = stubRefusingStorage((key) => key === KEY);
    initProjectStore();
    const first = tree();
    initProjectStore();
    expect(tree()).toEqual(first);
    expect(data.get(KEY)).toBe(damaged);
  });

  it('cleans the names it reads, and writes them back cleaned', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const text = JSON.stringify({
      state: {
        pinned: [page('p', 'evil\u202Egnp.exe', 'a')],
        folders: [{ id: 'f', label: '\u2066项目\u0007', path: '/projects/folder-f', children: [page('c', ' 页\u202D ', 'b')] }],
        ungrouped: [page('u', '\u202E\u0000', 'zz')],
      },
      version: 0,
    });
    localStorage.setItem(KEY, text);
    initProjectStore();
    expect([tree().pinned[0].label, tree().folders[0].label, tree().folders[0].children[0].label, tree().ungrouped[0].label]).toEqual([
      'evilgnp.exe',
      '项目',
      '页',
      'zz',
    ]);
    expect(stored().state).toEqual(tree());
    expect(sideKeys().map((k) => localStorage.getItem(k))).toEqual([text]);
  });
});

describe('new ids never take one the tree holds', () => {
  it('a repair skips a made id that a stored entry or project already has', () => {
    const stored = {
      pinned: [{ label: 'no id', path: '/canvas/a', type: 'detail' }],
      folders: [{ id: 'made-0', label: 'P', path: '/projects/folder-made-0', children: [{ id: 'made-1', label: 'b', path: '/canvas/b', type: 'detail' }] }],
      ungrouped: [],
    };
    const { state } = repairStoredTree(stored, firstStartTree, (_seed, attempt) => `made-${attempt}`);
    expect(state.pinned![0].id).toBe('made-2');
    expect(state.folders![0].id).toBe('made-0');
    expect(state.folders![0].children[0].id).toBe('made-1');
  });

  it('a new entry or project draws again when its id, or its page, is one the tree holds', () => {
    localStorage.setItem(
      KEY,
      JSON.stringify({
        state: {
          pinned: [{ id: 'id-AAAAAAAAAA', label: 'A', path: '/canvas/c-AAAAAAAAAA', type: 'detail' }],
          folders: [{ id: 'id-BBBBBBBBBB', label: 'B', path: '/projects/folder-id-BBBBBBBBBB', children: [] }],
          ungrouped: [],
        },
        version: 0,
      }),
    );
    initProjectStore();
    // the random source first gives the symbols of ids and pages already in the tree
    const real = globalThis.crypto.getRandomValues.bind(globalThis.crypto) as (bytes: Uint8Array) => Uint8Array;
    const draws = [0, -1, 0, 1, 1, -1];
    vi.spyOn(globalThis.crypto, 'getRandomValues').mockImplementation(((bytes: Uint8Array) => {
      const fill = draws.shift();
      return fill === undefined || fill < 0 ? real(bytes) : bytes.fill(fill);
    }) as typeof globalThis.crypto.getRandomValues);
    const item = s().addCanvasItem('新页');
    s().addFolder('新项目');
    const added = s().folders.at(-1)!;
    expect(item.id).toMatch(/^id-[A-Za-z0-9_-]{10}$/);
    expect(item.id).not.toBe('id-AAAAAAAAAA');
    // the page drawn second is not in the tree
    expect(item.path).toBe('/canvas/c-BBBBBBBBBB');
    expect(added.id).toMatch(/^id-[A-Za-z0-9_-]{10}$/);
    expect(added.id).not.toBe('id-BBBBBBBBBB');
    expect(draws).toEqual([]);
  });
});
