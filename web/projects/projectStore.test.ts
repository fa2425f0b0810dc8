import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { stubRefusingStorage } from '../../tests/unit/refusingStorage';
import { initNoticeStore, useNoticeStore } from '../shell/noticeStore';
import { resetStorageWarnings } from '../shell/persistedStore';
import { listProjectEntries, registerProjectSource, requestCreateProject } from '../shell/projectSeam';
import { firstStartTree, PROJECTS_STORAGE_KEY } from './catalogue';
import { initProjectStore, useProjectStore, type ProjectTree } from './projectStore';

const KEY = PROJECTS_STORAGE_KEY;
const s = () => useProjectStore.getState();
const ids = (list: { id: string }[]) => list.map((i) => i.id);
const stored = () => JSON.parse(localStorage.getItem(KEY)!) as { state: ProjectTree; version: number };
const tree = (): ProjectTree => ({ pinned: s().pinned, folders: s().folders, ungrouped: s().ungrouped });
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
  const cases: [string, unknown, Partial<ProjectTree>][] = [
    ['a list that is not a list takes its default', { pinned: 'oops', folders: [], ungrouped: [good] }, { pinned: firstStartTree().pinned, folders: [], ungrouped: [good] }],
    ['entries without text id, label or path are dropped', { pinned: [{ id: 1, label: 'x', path: '/canvas/x' }, { id: 'a', path: '/canvas/a' }, null, good], folders: [], ungrouped: [] }, { pinned: [good], folders: [], ungrouped: [] }],
    ['a project without a children list keeps its place, empty', { folders: [{ id: 'f9', label: 'P', path: '/projects/folder-f9', children: 3 }, { label: 'no id' }] }, { folders: [{ id: 'f9', label: 'P', path: '/projects/folder-f9', children: [] }] }],
    ['an id standing twice keeps its first place', { pinned: [good], folders: [], ungrouped: [good] }, { pinned: [good], folders: [], ungrouped: [] }],
    ['folders that are not a list take the default projects', { folders: { a: 1 } }, { folders: firstStartTree().folders }],
  ];

  it.each(cases)('%s; the text is set aside first', (_name, state, expected) => {
    const text = JSON.stringify({ state, version: 0 });
    localStorage.setItem(KEY, text);
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    initProjectStore();
    expect(tree()).toEqual({ ...firstStartTree(), ...expected });
    expect(sideKeys().map((k) => localStorage.getItem(k))).toEqual([text]);
    expect(error).toHaveBeenCalled();
    s().renameItem(s().ungrouped[0]?.id ?? s().pinned[0].id, 'changed');
    expect(sideKeys().map((k) => localStorage.getItem(k))).toEqual([text]);
  });

  it.each([
    ['text that is not JSON', '{"state": {"pinned": ['],
    ['an envelope of another version', JSON.stringify({ state: { pinned: [] }, version: 3 })],
    ['a list instead of an envelope', '[1,2]'],
    ['state that is not an object', JSON.stringify({ state: [], version: 0 })],
  ])('%s starts from the first-start tree and is set aside before the first write', (_name, text) => {
    localStorage.setItem(KEY, text);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => initProjectStore()).not.toThrow();
    expect(tree()).toEqual(firstStartTree());
    s().togglePin('u1');
    expect(sideKeys().map((k) => localStorage.getItem(k))).toEqual([text]);
    expect(stored().state.pinned.map((i) => i.id)).toEqual(['p1', 'u1']);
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
