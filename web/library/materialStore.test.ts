import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { stubRefusingStorage } from '../../tests/unit/refusingStorage';
import { canvasSeams, resetCanvasSeams } from '../canvas/engine/seams';
import { materialDeposits } from '../canvas/engine/run/runRecords';
import type { NodeData } from '../canvas/engine/types';
import { assetCount, deleteAssetDb } from '../gateway/testSupport';
import { initBlobRefCache, isAssetRef, loadBlob, readRefs, storeBlob, type RefReader } from '../gateway/mediaStore';
import { initNoticeStore, useNoticeStore } from '../core/noticeStore';
import { resetStorageWarnings } from '../core/persistedStore';
import { unsafeNames } from '../../tests/unit/unsafeNames';
import { materialKeys } from './catalogue';
import {
  createMaterialLibrary,
  initMaterialStore,
  materialWritesIdle,
  resolveMaterialMedia,
  useMaterialStore,
  type MaterialDeps, type MaterialLibrary } from './materialStore';
import { hasUnresolvedMedia, type Material, type MaterialInput } from './materials';

const REF = /^asset:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const GONE = 'asset:00000000-0000-4000-8000-000000000000';
const picture = (i: number | string) => `data:image/png;base64,${btoa(`picture ${i}`)}`;

function deferred<T = void>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

const input = (over: Partial<MaterialInput> = {}): MaterialInput => ({
  name: '素材',
  type: 'image',
  url: 'https://cdn.test/a.png',
  thumbnail: '',
  folderId: null,
  tags: [],
  size: 1,
  ...over,
});

const storedText = (key: string) => localStorage.getItem(key);
const storedMaterials = (): Material[] => JSON.parse(storedText(materialKeys.materials) ?? 'null');
const storageKeys = () => Array.from({ length: localStorage.length }, (_, i) => localStorage.key(i)!);
const asideKeys = () => storageKeys().filter((k) => k.includes('.unreadable-'));
const notices = () => useNoticeStore.getState().notices.map((n) => n.title);

let libraries: MaterialLibrary[] = [];
let clock = 1_000;

function open(deps: Partial<MaterialDeps> = {}): MaterialLibrary {
  const library = createMaterialLibrary({
    now: () => (clock += 1),
    ...deps,
  });
  libraries.push(library);
  return library;
}

/** Opens the library and waits for its start-up restore and writes. */
async function openSettled(deps: Partial<MaterialDeps> = {}): Promise<MaterialLibrary> {
  const library = open(deps);
  await library.restored;
  await library.idle();
  return library;
}

/** Records every text written to the materials key. */
function recordWrites(): string[] {
  const written: string[] = [];
  stubRefusingStorage(() => false);
  const storage = globalThis.localStorage;
  const set = storage.setItem.bind(storage);
  storage.setItem = (k: string, v: string) => {
    if (k === materialKeys.materials) written.push(v);
    set(k, v);
  };
  return written;
}

beforeEach(async () => {
  await deleteAssetDb();
  initBlobRefCache();
  initNoticeStore();
  resetStorageWarnings();
});

afterEach(() => {
  vi.unstubAllGlobals();
  for (const l of libraries) l.stop();
  libraries = [];
  resetCanvasSeams();
});

describe('folders', () => {
  it('are added in order with their ids, renamed, and stored at once on each change', async () => {
    const { store } = await openSettled();
    const a = store.getState().addFolder('角色');
    const b = store.getState().addFolder('场景', a.id);
    expect(a).toMatchObject({ id: expect.stringMatching(/^folder-.{6}$/), name: '角色', parentId: null, createdAt: expect.any(Number) });
    expect(b.parentId).toBe(a.id);
    // no waiting: the folder list is written synchronously
    expect(JSON.parse(storedText(materialKeys.folders)!)).toEqual([a, b]);
    store.getState().renameFolder(a.id, '人物');
    expect(JSON.parse(storedText(materialKeys.folders)!).map((f: { name: string }) => f.name)).toEqual(['人物', '场景']);
    const before = store.getState().folders;
    store.getState().renameFolder('folder-nobody', 'x');
    expect(store.getState().folders).toBe(before);
  });

  it.each(unsafeNames)('folder and material names lose control and direction-override characters: %s', async (_case, typed, kept) => {
    const library = await openSettled();
    const { store } = library;
    const made = store.getState().addFolder(typed);
    const other = store.getState().addFolder('其他');
    store.getState().renameFolder(other.id, typed);
    store.getState().addMaterial(input({ name: typed }));
    expect(made.name).toBe(kept);
    expect(store.getState().folders.map((f) => f.name)).toEqual([kept, kept]);
    expect(JSON.parse(storedText(materialKeys.folders)!).map((f: { name: string }) => f.name)).toEqual([kept, kept]);
    expect(store.getState().materials[0].name).toBe(kept);
    await library.idle();
    expect(storedMaterials()[0].name).toBe(kept);
  });

  it('renaming a folder to nothing but blanks, controls and overrides keeps its name', async () => {
    const { store } = await openSettled();
    const folder = store.getState().addFolder('角色');
    store.getState().renameFolder(folder.id, ' \u0000\u202E ');
    expect(store.getState().folders[0].name).toBe('角色');
  });

  it.each([
    ['parents first', ['a', 'b', 'c', 'x']],
    ['children first', ['c', 'b', 'a', 'x']],
    ['mixed', ['b', 'x', 'c', 'a']],
  ])('deleting a folder takes its subfolder and that one\'s subfolder, %s; their materials land in no folder', async (_, order) => {
    const parents: Record<string, string | null> = { a: null, b: 'a', c: 'b', x: null };
    const folders = order.map((id) => ({ id: `folder-${id}`, name: id, parentId: parents[id] ? `folder-${parents[id]}` : null, createdAt: 1 }));
    localStorage.setItem(materialKeys.folders, JSON.stringify(folders));
    const library = await openSettled();
    const { store } = library;
    for (const id of ['a', 'b', 'c', 'x']) store.getState().addMaterial(input({ name: id, folderId: `folder-${id}` }));
    store.getState().addMaterial(input({ name: 'loose' }));
    await library.idle();

    store.getState().deleteFolder('folder-a');
    expect(store.getState().folders.map((f) => f.id)).toEqual(['folder-x']);
    expect(JSON.parse(storedText(materialKeys.folders)!).map((f: { id: string }) => f.id)).toEqual(['folder-x']);
    const filed = (list: Material[]) => Object.fromEntries(list.map((m) => [m.name, m.folderId]));
    const expected = { a: null, b: null, c: null, x: 'folder-x', loose: null };
    expect(filed(store.getState().materials)).toEqual(expected);
    await library.idle();
    expect(filed(storedMaterials())).toEqual(expected);
  });

  it.each([
    ['the selected folder resets the selection', 'folder-a', 'folder-a', null],
    ['a folder above the selected one resets the selection', 'folder-a', 'folder-b', null],
    ['another folder leaves the selection', 'folder-x', 'folder-b', 'folder-x'],
  ])('deleting %s', async (_, selected, deleted, after) => {
    localStorage.setItem(
      materialKeys.folders,
      JSON.stringify([
        { id: 'folder-b', name: 'b', parentId: null, createdAt: 1 },
        { id: 'folder-a', name: 'a', parentId: 'folder-b', createdAt: 1 },
        { id: 'folder-x', name: 'x', parentId: null, createdAt: 1 },
      ]),
    );
    const { store } = await openSettled();
    store.getState().setSelectedFolder(selected);
    store.getState().deleteFolder(deleted);
    expect(store.getState().selectedFolderId).toBe(after);
  });
});

describe('materials', () => {
  it('are added at the head with a new id and time, moved, filed in no folder and deleted', async () => {
    const library = await openSettled();
    const { store } = library;
    const first = store.getState().addMaterial(input({ name: '一' }));
    const second = store.getState().addMaterial(input({ name: '二', type: 'prompt', url: '一段文字' }));
    expect(first.id).toMatch(/^mat-[A-Za-z0-9_-]{6}$/);
    expect(second.id).not.toBe(first.id);
    expect(second.createdAt).toBeGreaterThan(first.createdAt);
    expect(store.getState().materials.map((m) => m.name)).toEqual(['二', '一']);

    store.getState().moveMaterialToFolder([first.id, second.id], 'folder-f');
    expect(store.getState().materials.map((m) => m.folderId)).toEqual(['folder-f', 'folder-f']);
    store.getState().moveMaterialToFolder([first.id], null);
    expect(store.getState().materials.map((m) => m.folderId)).toEqual(['folder-f', null]);
    store.getState().deleteMaterial(second.id);
    expect(store.getState().materials).toEqual([{ ...first, folderId: null }]);

    await library.idle();
    expect(storedMaterials()).toEqual(store.getState().materials);
  });

  it('are stored as a plain JSON list with every data address by reference, and memory keeps the data', async () => {
    const objectData = 'data:video/mp4;base64,AAAAIGZ0eXA=';
    const library = await openSettled({ readObjectUrl: async (url) => (url === 'blob:http://app/ok' ? objectData : null) });
    const { store } = library;
    const add = (over: Partial<MaterialInput>) => store.getState().addMaterial(input(over)).id;
    const ids = {
      image: add({ url: picture(1), thumbnail: picture(1) }),
      object: add({ type: 'video', url: 'blob:http://app/ok' }),
      brokenObject: add({ type: 'video', url: 'blob:http://app/gone' }),
      text: add({ type: 'prompt', url: '一段普通的文字' }),
      dataText: add({ type: 'prompt', url: 'data:text/plain;base64,5paH' }),
      remote: add({ url: 'https://cdn.test/r.png', thumbnail: 'https://cdn.test/r.png' }),
      noThumb: add({ type: 'audio', url: 'https://cdn.test/a.mp3', thumbnail: undefined as unknown as string }),
    };
    await library.idle();

    const text = storedText(materialKeys.materials)!;
    const list = JSON.parse(text) as Material[];
    expect(Array.isArray(list)).toBe(true);
    expect(text).not.toContain('base64');
    expect(list.map((m) => m.id)).toEqual(store.getState().materials.map((m) => m.id));
    const byId = (id: string) => list.find((m) => m.id === id)!;
    const live = (id: string) => store.getState().materials.find((m) => m.id === id)!;

    expect(byId(ids.image).url).toMatch(REF);
    expect(byId(ids.image).thumbnail).toBe(byId(ids.image).url);
    expect(live(ids.image).url).toBe(picture(1));
    expect(await loadBlob(byId(ids.image).url)).toBe(picture(1));

    expect(byId(ids.object).url).toMatch(REF);
    expect(await loadBlob(byId(ids.object).url)).toBe(objectData);
    expect(live(ids.object).url).toBe('blob:http://app/ok');
    expect(byId(ids.brokenObject).url).toBe('blob:http://app/gone');

    expect(byId(ids.text).url).toBe('一段普通的文字');
    expect(byId(ids.dataText).url).toMatch(REF);
    expect(await loadBlob(byId(ids.dataText).url)).toBe('data:text/plain;base64,5paH');
    expect(byId(ids.remote)).toEqual(live(ids.remote));
    expect(byId(ids.noThumb).thumbnail).toBe('');
    expect(await assetCount()).toBe(3);
  });

  it('a data address the media database refuses stays inline', async () => {
    const library = await openSettled({ storeBlob: async () => null });
    library.store.getState().addMaterial(input({ url: picture('inline') }));
    await library.idle();
    expect(storedMaterials()[0]!.url).toBe(picture('inline'));
  });
});

describe('write ordering', () => {
  it('a slow write never overwrites the list of a later change', async () => {
    const written = recordWrites();
    const gates: Array<() => void> = [];
    const library = await openSettled({
      // each new data address waits until the test lets it through
      storeBlob: async (v) => {
        await new Promise<void>((r) => gates.push(r));
        return storeBlob(v);
      },
    });
    const { store } = library;
    const turn = () => new Promise((r) => setTimeout(r, 0));
    written.length = 0;
    // a write that waits for the media database, then changes whose writes need none
    const slow = store.getState().addMaterial(input({ url: picture('slow'), thumbnail: picture('slow') }));
    await turn();
    const kept = store.getState().addMaterial(input({ name: 'kept' }));
    store.getState().deleteMaterial(slow.id);
    await turn();
    const quick = store.getState().addMaterial(input({ type: 'prompt', url: '文字' }));
    store.getState().moveMaterialToFolder([kept.id], 'folder-f');
    await turn();
    // let the waiting stores through one by one until every write has ended
    for (let idle = false; !idle; ) {
      gates.shift()?.();
      idle = await Promise.race([library.idle().then(() => true), turn().then(() => false)]);
    }

    const final = store.getState().materials;
    expect(final.map((m) => m.id)).toEqual([quick.id, kept.id]);
    const stored = storedMaterials();
    expect(stored).toEqual(final);
    expect(written.at(-1)).toBe(storedText(materialKeys.materials));
  });

  it('a burst of changes in one turn is written once', async () => {
    const written = recordWrites();
    const library = await openSettled();
    written.length = 0;
    for (let i = 0; i < 50; i += 1) library.store.getState().addMaterial(input({ name: `n${i}` }));
    await library.idle();
    expect(written).toHaveLength(1);
    expect(JSON.parse(written[0]!)).toHaveLength(50);
  });
});

describe('start-up restore', () => {
  it('turns stored references back into data; a reference whose data is gone stays; untouched materials keep their identity', async () => {
    const ref = (await storeBlob(picture('kept')))!;
    const seeded = [
      { ...input({ name: 'kept', url: ref, thumbnail: ref }), id: 'mat-kept00', createdAt: 3 },
      { ...input({ name: 'gone', url: GONE, thumbnail: GONE }), id: 'mat-gone00', createdAt: 2 },
      { ...input({ name: 'text', type: 'prompt', url: '文字' }), id: 'mat-text00', createdAt: 1 },
    ];
    localStorage.setItem(materialKeys.materials, JSON.stringify(seeded));
    const blobsBefore = await assetCount();
    initBlobRefCache(); // a new program run: the media cache starts empty

    const library = open();
    const { store } = library;
    const textBefore = store.getState().materials[2];
    expect(store.getState().materials.map(hasUnresolvedMedia)).toEqual([true, true, false]);
    await library.restored;
    const [kept, gone, text] = store.getState().materials;
    expect(kept).toMatchObject({ url: picture('kept'), thumbnail: picture('kept') });
    expect(gone).toMatchObject({ url: GONE, thumbnail: GONE });
    expect(hasUnresolvedMedia(gone!)).toBe(true);
    expect(text).toBe(textBefore);

    await library.idle();
    expect(storedMaterials()).toEqual(seeded);
    expect(await assetCount()).toBe(blobsBefore);
  });

  it('never undoes adds, moves and deletes made while it runs', async () => {
    const refs = [(await storeBlob(picture('a')))!, (await storeBlob(picture('b')))!, (await storeBlob(picture('c')))!];
    const seeded = ['a', 'b', 'c'].map((n, i) => ({ ...input({ name: n, url: refs[i]!, thumbnail: refs[i]! }), id: `mat-${n}00000`, createdAt: 10 - i }));
    localStorage.setItem(materialKeys.materials, JSON.stringify(seeded));
    const gate = deferred();
    const library = open({
      readRefs: async (r) => {
        await gate.promise;
        return readRefs(r);
      },
    });
    const { store } = library;
    store.getState().deleteMaterial('mat-a00000');
    store.getState().moveMaterialToFolder(['mat-b00000'], 'folder-f');
    const added = store.getState().addMaterial(input({ name: 'd', url: picture('d'), thumbnail: picture('d') }));
    await library.idle();
    gate.resolve();
    await library.restored;
    await library.idle();

    const live = store.getState().materials;
    expect(live.map((m) => [m.name, m.folderId, m.url])).toEqual([
      ['d', null, picture('d')],
      ['b', 'folder-f', picture('b')],
      ['c', null, picture('c')],
    ]);
    expect(live[0]!.id).toBe(added.id);
    const stored = storedMaterials();
    expect(stored.map((m) => [m.id, m.folderId])).toEqual(live.map((m) => [m.id, m.folderId]));
    expect(stored.slice(1).map((m) => m.url)).toEqual([refs[1], refs[2]]);
  });
});

describe('stored data that cannot be read', () => {
  beforeEach(() => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  const good = { ...input({ name: 'ok' }), id: 'mat-okokok', createdAt: 1 };
  it.each([
    ['text that is not JSON', materialKeys.materials, '[{"id": "mat-', []],
    ['an object instead of a list', materialKeys.materials, JSON.stringify({ list: [good] }), []],
    ['a number', materialKeys.materials, '42', []],
    ['null', materialKeys.materials, 'null', []],
    ['entries that are not objects', materialKeys.materials, JSON.stringify([1, 'x', null, [good], good]), ['mat-okokok']],
    ['folders that are a text', materialKeys.folders, '"folders"', []],
    ['folders with a number among them', materialKeys.folders, JSON.stringify([7, { id: 'folder-ok', name: 'f', parentId: null, createdAt: 1 }]), ['folder-ok']],
  ])('%s: start-up goes on, the text is kept aside before the key is written again', async (_, key, text, ids) => {
    localStorage.setItem(key, text);
    const library = await openSettled();
    const state = library.store.getState();
    const list = key === materialKeys.folders ? state.folders : state.materials;
    expect(list.map((x) => x.id)).toEqual(ids);
    expect(asideKeys()).toHaveLength(1);
    expect(localStorage.getItem(asideKeys()[0]!)).toBe(text);
    expect(asideKeys()[0]!.startsWith(`${key}.unreadable-`)).toBe(true);

    state.addFolder('新');
    state.addMaterial(input({ name: '新' }));
    await library.idle();
    expect(JSON.parse(storedText(key)!)).toEqual(key === materialKeys.folders ? library.store.getState().folders : library.store.getState().materials);
    expect(localStorage.getItem(asideKeys()[0]!)).toBe(text);
  });

  it('names are cleaned when read; the repair is written back at start, so the next start sets nothing more aside', async () => {
    const folders = JSON.stringify([{ id: 'folder-a', name: 'evil\u202Egnp', parentId: null, createdAt: 1 }]);
    const materials = JSON.stringify([{ ...good, name: '\u2066海报\u0007' }]);
    localStorage.setItem(materialKeys.folders, folders);
    localStorage.setItem(materialKeys.materials, materials);
    const library = await openSettled();
    const state = library.store.getState();
    expect([state.folders[0]!.name, state.materials[0]!.name]).toEqual(['evilgnp', '海报']);
    expect(JSON.parse(storedText(materialKeys.folders)!)).toEqual(state.folders);
    expect(storedMaterials().map((m) => m.name)).toEqual(['海报']);
    expect(asideKeys().map((k) => localStorage.getItem(k)).sort()).toEqual([folders, materials].sort());
    libraries.pop()!.stop();
    await openSettled();
    expect(asideKeys()).toHaveLength(2);
  });

  it('readable lists are not set aside', async () => {
    localStorage.setItem(materialKeys.materials, JSON.stringify([good]));
    localStorage.setItem(materialKeys.folders, '[]');
    await openSettled();
    expect(asideKeys()).toEqual([]);
  });

  it('when the text cannot be kept aside, its key is not overwritten and the refusal is shown once', async () => {
    localStorage.setItem(materialKeys.materials, '{broken');
    stubRefusingStorage((k) => k.includes('.unreadable-'));
    const library = await openSettled();
    library.store.getState().addMaterial(input());
    await library.idle();
    library.store.getState().addMaterial(input());
    await library.idle();
    expect(storedText(materialKeys.materials)).toBe('{broken');
    expect(notices()).toEqual(['素材库未能保存']);
    expect(library.store.getState().materials).toHaveLength(2);
  });
});

describe('refused writes', () => {
  it('are logged and shown once per key; the changes stand in memory and storage keeps its text', async () => {
    localStorage.setItem(materialKeys.folders, '[]');
    localStorage.setItem(materialKeys.materials, '[]');
    stubRefusingStorage(() => true);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const library = await openSettled();
    const { store } = library;
    store.getState().addFolder('a');
    store.getState().addFolder('b');
    store.getState().addMaterial(input());
    await library.idle();
    store.getState().addMaterial(input());
    await library.idle();
    expect(notices().sort()).toEqual(['素材库文件夹未能保存', '素材库未能保存']);
    expect(warn.mock.calls.filter(([m]) => String(m).includes('could not write'))).toHaveLength(2);
    expect(store.getState().folders).toHaveLength(2);
    expect(store.getState().materials).toHaveLength(2);
    expect(storedText(materialKeys.folders)).toBe('[]');
    expect(storedText(materialKeys.materials)).toBe('[]');
  });
});

describe('a library of more than 200 media materials', () => {
  const COUNT = 250;

  it('a change stores no unchanged material again, in this run and after a restart', async () => {
    let library = await openSettled();
    for (let i = 0; i < COUNT; i += 1) library.store.getState().addMaterial(input({ name: `m${i}`, url: picture(i), thumbnail: picture(i) }));
    await library.idle();
    expect(await assetCount()).toBe(COUNT);
    const first = storedMaterials();

    // one rename, one move, one delete
    const [a, b, c] = library.store.getState().materials;
    library.store.setState((s) => ({ materials: s.materials.map((m) => (m.id === a!.id ? { ...m, name: '改名' } : m)) }));
    await library.idle();
    library.store.getState().moveMaterialToFolder([b!.id], 'folder-f');
    library.store.getState().deleteMaterial(c!.id);
    await library.idle();
    expect(await assetCount()).toBe(COUNT);
    const second = storedMaterials();
    expect(second.map((m) => m.url)).toEqual(first.filter((m) => m.id !== c!.id).map((m) => m.url));
    expect(second[0]!.name).toBe('改名');

    // a restart: a fresh media cache, references read back
    library.stop();
    initBlobRefCache();
    library = await openSettled();
    expect(library.store.getState().materials.some(hasUnresolvedMedia)).toBe(false);
    expect(storedMaterials()).toEqual(second);
    library.store.setState((s) => ({ materials: s.materials.map((m, i) => (i === 5 ? { ...m, name: '再改' } : m)) }));
    await library.idle();
    expect(await assetCount()).toBe(COUNT);
    expect(storedMaterials().map((m) => m.url)).toEqual(second.map((m) => m.url));
  });
});

describe('resolving a material before it goes onto the canvas', () => {
  it('reads its media back when the start-up restore could not, and leaves a reference whose data is gone', async () => {
    const ref = (await storeBlob(picture('late')))!;
    localStorage.setItem(
      materialKeys.materials,
      JSON.stringify([
        { ...input({ name: 'late', url: ref, thumbnail: ref }), id: 'mat-late00', createdAt: 2 },
        { ...input({ name: 'gone', type: 'video', url: GONE }), id: 'mat-gone00', createdAt: 1 },
      ]),
    );
    let databaseUp = false;
    const reader: RefReader = async (refs) => (databaseUp ? readRefs(refs) : new Map(refs.map((r) => [r, 'failed' as const])));
    const library = await openSettled({ readRefs: reader });
    expect(library.store.getState().materials.every(hasUnresolvedMedia)).toBe(true);

    databaseUp = true;
    const late = await library.resolveMaterial('mat-late00');
    expect(late).toMatchObject({ url: picture('late'), thumbnail: picture('late') });
    expect(library.store.getState().materials[0]).toBe(late);
    const gone = await library.resolveMaterial('mat-gone00');
    expect(gone!.url).toBe(GONE);
    expect(hasUnresolvedMedia(gone!)).toBe(true);
    expect(await library.resolveMaterial('mat-nobody')).toBeNull();
    await library.idle();
    expect(storedMaterials()[0]!.url).toBe(ref);
  });
});

describe('the program\'s library', () => {
  it('takes every finished run\'s results through the engine\'s deposit: four pictures, four materials', async () => {
    initMaterialStore();
    const data = { kind: 'image', label: '海报', status: 'done' } as NodeData;
    const values = [1, 2, 3, 4].map((i) => picture(`run ${i}`));
    for (const m of materialDeposits(data, { value: values[0]!, values, model: 'flux', isMock: false }, Date.UTC(2026, 0, 2, 3, 4, 5))) {
      canvasSeams().depositMaterial(m);
    }
    const list = useMaterialStore.getState().materials;
    expect(list.map((m) => m.name.slice(-3))).toEqual([' #4', ' #3', ' #2', ' #1']);
    expect(list.map((m) => m.url)).toEqual([...values].reverse());
    expect(list[0]).toMatchObject({ type: 'image', thumbnail: values[3], tags: ['画布', '海报'], folderId: null, meta: { model: 'flux' } });
    expect(await resolveMaterialMedia(list[0]!.id)).toBe(list[0]);
    await materialWritesIdle();
    expect(storedMaterials().map((m) => isAssetRef(m.url))).toEqual([true, true, true, true]);
  });

  it('a material added just before the page closes is in the stored list before the desktop window is let go', async () => {
    initMaterialStore();
    await materialWritesIdle();
    const held: Promise<unknown>[] = [];
    vi.stubGlobal('desktopBridge', { invoke: vi.fn(), holdClose: (work: Promise<unknown>) => held.push(work) });
    const added = useMaterialStore.getState().addMaterial(input({ name: '刚上传', url: picture('last'), thumbnail: picture('last') }));
    window.dispatchEvent(new Event('beforeunload'));
    expect(held).toHaveLength(1);
    await held[0];
    const stored = storedMaterials().find((m) => m.id === added.id);
    expect(stored?.name).toBe('刚上传');
    // its picture is in the media database under the stored reference
    expect(isAssetRef(stored!.url) && (await loadBlob(stored!.url))).toBeTruthy();
  });
});
