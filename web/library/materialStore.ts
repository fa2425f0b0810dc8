/**
 * The material library's store and its own persistence.
 *
 * Folders are written to local storage at once on every folder change.
 * Materials are written after every change, with each data address kept in
 * the media database and stored by its "asset:" reference. Writes run one at
 * a time: changes made while one runs are written by one more pass with the
 * latest list, so the stored list always ends as the list in memory.
 *
 * A reference a material's field already has is remembered per material and
 * field, beside the media store's own (bounded) cache: an unchanged material
 * never stores its data again, however many materials the library holds.
 */
import { create, type StoreApi, type UseBoundStore } from 'zustand';
import { holdWindowClose } from '../bridge';
import { registerMaterialDeposit } from '../canvas/engine/seams';
import { isAssetRef, knownRef, readRefs, storeBlob, type AssetRef, type RefReader } from '../gateway/mediaStore';
import { lateStore } from '../core/lateStore';
import { cleanName } from '../core/names';
import { guardedStorage, keepAside, labelStoredKey, safeLocalStorage } from '../core/persistedStore';
import { exposeForTests } from '../core/testHooks';
import { materialKeys, materialText } from './catalogue';
import {
  foldersBelow,
  newFolderId,
  newMaterialId,
  readFolders,
  readMaterials,
  type Material,
  type MaterialFolder,
  type MaterialInput,
  type ParsedList,
} from './materials';

export interface MaterialState {
  /** In creation order. */
  folders: MaterialFolder[];
  /** Newest first. */
  materials: Material[];
  /** null: all materials. */
  selectedFolderId: string | null;
  /** Names, here and in `renameFolder` and `addMaterial`, lose control and direction-override characters. */
  addFolder(name: string, parentId?: string | null): MaterialFolder;
  /** A name with nothing but blanks or such characters keeps the old one. */
  renameFolder(id: string, name: string): void;
  /** Removes the folder and every folder below it; their materials end in no folder. */
  deleteFolder(id: string): void;
  setSelectedFolder(id: string | null): void;
  addMaterial(input: MaterialInput): Material;
  deleteMaterial(id: string): void;
  moveMaterialToFolder(ids: readonly string[], folderId: string | null): void;
}

export type MaterialStore = UseBoundStore<StoreApi<MaterialState>>;

/** Everything the library reaches outside itself; tests and benchmarks replace pieces. */
export interface MaterialDeps {
  storeBlob(dataUrl: string): Promise<AssetRef | null>;
  /** The reference the media cache already holds for a data address, without the database. */
  knownRef(dataUrl: string): AssetRef | undefined;
  readRefs: RefReader;
  /** The content of an object address ("blob:") as a data address, or null. */
  readObjectUrl(url: string): Promise<string | null>;
  now(): number;
}

async function readObjectUrl(url: string): Promise<string | null> {
  try {
    const blob = await (await fetch(url)).blob();
    return await new Promise<string | null>((resolve) => {
      const reader = new FileReader();
      reader.onload = () => resolve(typeof reader.result === 'string' ? reader.result : null);
      reader.onerror = () => resolve(null);
      reader.readAsDataURL(blob);
    });
  } catch {
    return null;
  }
}

const defaultDeps = (): MaterialDeps => ({ storeBlob, knownRef, readRefs, readObjectUrl, now: () => Date.now() });

type MediaField = 'url' | 'thumbnail';

/** The reference a material's field was stored under, and the value it stands for. */
interface Remembered {
  source: string;
  ref: AssetRef;
}

export interface MaterialLibrary {
  store: MaterialStore;
  /** Settles when the start-up restore of references has ended. */
  restored: Promise<void>;
  /** Settles when every write asked for so far has ended. */
  idle(): Promise<void>;
  /**
   * Reads back a material's media that is still held by reference, so it can
   * go onto the canvas; the material as the store then holds it (a reference
   * whose data is gone stays), or null when there is no such material.
   */
  resolveMaterial(id: string): Promise<Material | null>;
  stop(): void;
}

/** Creates the store, reads both lists and starts reading references back. */
export function createMaterialLibrary(overrides: Partial<MaterialDeps> = {}): MaterialLibrary {
  const deps: MaterialDeps = { ...defaultDeps(), ...overrides };

  // ------------------------------------------------------------ local storage

  labelStoredKey(materialKeys.materials, materialText.materialsLabel);
  labelStoredKey(materialKeys.folders, materialText.foldersLabel);

  /** Writes a key; a refusal is logged and shown once, a key whose unreadable text has no copy is not written. */
  const write = (key: string, text: string) => guardedStorage.setItem(key, text);

  /** Keys whose stored list was repaired at start and has a copy aside: the repair is written back. */
  const repaired = new Set<string>();

  function readList<T>(key: string, read: (value: unknown) => ParsedList<T>): T[] {
    const text = safeLocalStorage.getItem(key);
    if (typeof text !== 'string') return [];
    let parsed: ParsedList<T>;
    try {
      parsed = read(JSON.parse(text));
    } catch {
      parsed = { items: [], damaged: true };
    }
    if (parsed.damaged && keepAside(key, text, 'held entries that could not be read, repaired')) repaired.add(key);
    return parsed.items;
  }

  // ------------------------------------------------------------ the store

  const store = create<MaterialState>()((set, get) => ({
    folders: readList(materialKeys.folders, readFolders),
    materials: readList(materialKeys.materials, readMaterials),
    selectedFolderId: null,
    addFolder(name, parentId = null) {
      const folder: MaterialFolder = { id: newFolderId(), name: cleanName(name), parentId, createdAt: deps.now() };
      set((s) => ({ folders: [...s.folders, folder] }));
      return folder;
    },
    renameFolder(id, text) {
      const name = cleanName(text);
      if (!name) return;
      set((s) => (s.folders.some((f) => f.id === id) ? { folders: s.folders.map((f) => (f.id === id ? { ...f, name } : f)) } : s));
    },
    deleteFolder(id) {
      const gone = foldersBelow(get().folders, id);
      set((s) => {
        const folders = s.folders.filter((f) => !gone.has(f.id));
        if (folders.length === s.folders.length) return s;
        const filed = (m: Material) => m.folderId !== null && gone.has(m.folderId);
        return {
          folders,
          materials: s.materials.some(filed) ? s.materials.map((m) => (filed(m) ? { ...m, folderId: null } : m)) : s.materials,
          selectedFolderId: s.selectedFolderId !== null && gone.has(s.selectedFolderId) ? null : s.selectedFolderId,
        };
      });
    },
    setSelectedFolder(id) {
      set({ selectedFolderId: id });
    },
    addMaterial(input) {
      const material: Material = { ...input, name: cleanName(input.name), id: newMaterialId(), createdAt: deps.now() };
      set((s) => ({ materials: [material, ...s.materials] }));
      return material;
    },
    deleteMaterial(id) {
      set((s) => (s.materials.some((m) => m.id === id) ? { materials: s.materials.filter((m) => m.id !== id) } : s));
    },
    moveMaterialToFolder(ids, folderId) {
      const moving = new Set(ids);
      const moves = (m: Material) => moving.has(m.id) && m.folderId !== folderId;
      set((s) => (s.materials.some(moves) ? { materials: s.materials.map((m) => (moves(m) ? { ...m, folderId } : m)) } : s));
    },
  }));

  // ------------------------------------------------------------ writing materials

  const remembered: Record<MediaField, Map<string, Remembered>> = { url: new Map(), thumbnail: new Map() };
  /** The stored form of each material record already written; records are replaced, never changed, so it stays right. */
  const storedForms = new WeakMap<Material, Material>();

  function remember(field: MediaField, id: string, source: string, ref: AssetRef): void {
    remembered[field].set(id, { source, ref });
  }

  /** Forgets the references of materials no longer in the list (they would keep the data in memory). */
  function forgetGone(list: readonly Material[]): void {
    const current = store.getState().materials;
    if (remembered.url.size <= current.length && remembered.thumbnail.size <= current.length) return;
    const live = new Set<string>();
    for (const m of list) live.add(m.id);
    for (const m of current) live.add(m.id);
    for (const memo of Object.values(remembered)) for (const id of memo.keys()) if (!live.has(id)) memo.delete(id);
  }

  /** The stored form of a field when it is known without waiting; undefined when it needs the database or a fetch. */
  function storedNow(m: Material, field: MediaField): string | undefined {
    const value = m[field] ?? '';
    if (value === '') return value;
    const memo = remembered[field].get(m.id);
    if (memo !== undefined && memo.source === value) return memo.ref;
    if (value.startsWith('data:')) {
      const ref = deps.knownRef(value);
      if (ref === undefined) return undefined;
      remember(field, m.id, value, ref);
      return ref;
    }
    if (value.startsWith('blob:')) return undefined;
    // references, provider addresses and plain texts are stored as they are
    return value;
  }

  async function storedLater(m: Material, field: MediaField): Promise<string> {
    const known = storedNow(m, field);
    if (known !== undefined) return known;
    const source = m[field] ?? '';
    let value = source;
    if (value.startsWith('blob:')) {
      const data = await deps.readObjectUrl(value);
      if (data === null) return value;
      value = data;
    }
    if (!value.startsWith('data:')) return value;
    const ref = await deps.storeBlob(value);
    if (ref === null) return value;
    remember(field, m.id, source, ref);
    return ref;
  }

  /** The stored form of a material, kept for the next write when nothing in it is still inline by necessity. */
  function storedForm(m: Material, url: string, thumbnail: string): Material {
    const out = url === m.url && thumbnail === m.thumbnail ? m : { ...m, url, thumbnail };
    const settled = (v: string) => !v.startsWith('data:') && !v.startsWith('blob:');
    if (settled(url) && settled(thumbnail)) storedForms.set(m, out);
    return out;
  }

  /** Writes the list with every data address replaced by its reference; the list in memory is not changed. */
  async function persistMaterials(list: readonly Material[]): Promise<void> {
    const out: Material[] = new Array(list.length);
    let later: number[] | null = null;
    for (let i = 0; i < list.length; i += 1) {
      const m = list[i]!;
      const known = storedForms.get(m);
      if (known !== undefined) {
        out[i] = known;
        continue;
      }
      const url = storedNow(m, 'url');
      const thumbnail = storedNow(m, 'thumbnail');
      if (url === undefined || thumbnail === undefined) (later ??= []).push(i);
      else out[i] = storedForm(m, url, thumbnail);
    }
    // one after the other, so a value met twice is stored once
    for (const i of later ?? []) {
      const m = list[i]!;
      const url = await storedLater(m, 'url');
      out[i] = storedForm(m, url, await storedLater(m, 'thumbnail'));
    }
    write(materialKeys.materials, JSON.stringify(out));
    forgetGone(list);
  }

  let running: Promise<void> | null = null;
  let again = false;

  function requestPersist(): void {
    again = true;
    running ??= (async () => {
      // changes made in the same turn are written together
      await Promise.resolve();
      while (again) {
        again = false;
        try {
          await persistMaterials(store.getState().materials);
        } catch (error) {
          console.error('[materials] the material list could not be written', error);
        }
      }
      running = null;
    })();
  }

  async function idle(): Promise<void> {
    while (running) await running;
  }

  const unsubscribe = store.subscribe((s, prev) => {
    if (s.folders !== prev.folders) write(materialKeys.folders, JSON.stringify(s.folders));
    if (s.materials !== prev.materials) requestPersist();
  });

  // A repaired folder list is written back at once, so the next start does not repair it again;
  // the material list is written once its references have been read back (below).
  if (repaired.has(materialKeys.folders)) write(materialKeys.folders, JSON.stringify(store.getState().folders));

  // ------------------------------------------------------------ reading references back

  /**
   * Reads the references and puts their data into the store's current list,
   * field by field where the field still holds that reference, so changes made
   * meanwhile stand. A reference whose data cannot be read stays.
   */
  async function readBack(refs: readonly AssetRef[]): Promise<void> {
    if (refs.length === 0) return;
    const reads = await deps.readRefs([...new Set(refs)]);
    const values = new Map<AssetRef, string>();
    for (const [ref, read] of reads) if (typeof read === 'object') values.set(ref, read.value);
    if (values.size === 0) return;
    const restore = (m: Material, field: MediaField): string => {
      // only references are looked up: a long data address would be hashed for nothing
      const value = isAssetRef(m[field]) ? values.get(m[field]) : undefined;
      if (value === undefined) return m[field];
      remember(field, m.id, value, m[field]);
      return value;
    };
    store.setState((s) => {
      let changed = false;
      const materials = s.materials.map((m) => {
        const url = restore(m, 'url');
        const thumbnail = restore(m, 'thumbnail');
        if (url === m.url && thumbnail === m.thumbnail) return m;
        changed = true;
        return { ...m, url, thumbnail };
      });
      return changed ? { materials } : s;
    });
  }

  const refsOf = (list: readonly Material[]) => list.flatMap((m) => [m.url, m.thumbnail].filter(isAssetRef));

  async function restoreMaterialAssets(): Promise<void> {
    try {
      await readBack(refsOf(store.getState().materials));
    } catch (error) {
      console.error('[materials] the stored media could not be read back', error);
    }
    requestPersist();
  }

  const restored = restoreMaterialAssets();

  return {
    store,
    restored,
    idle,
    async resolveMaterial(id) {
      const find = () => store.getState().materials.find((m) => m.id === id) ?? null;
      const m = find();
      if (!m) return null;
      const refs = refsOf([m]);
      if (refs.length === 0) return m;
      try {
        await readBack(refs);
      } catch {
        /* the reference stays */
      }
      return find() ?? m;
    },
    stop: unsubscribe,
  };
}

// ------------------------------------------------------------ the program's one library

let library: MaterialLibrary | null = null;
let closeHeld = false;

const materials = lateStore<MaterialState, MaterialStore>('useMaterialStore', () => {
  library = createMaterialLibrary();
  return library.store;
});

export const useMaterialStore = materials.use;

/**
 * Creates the material library at start-up: reads both lists, starts reading
 * media back, and files every finished run's results through the engine's
 * deposit.
 */
export function initMaterialStore(): MaterialStore {
  library?.stop();
  materials.init();
  if (!closeHeld && typeof window !== 'undefined') {
    closeHeld = true;
    // a material just added (its media going into the database) is written before the window goes
    window.addEventListener('beforeunload', () => holdWindowClose(materialWritesIdle()));
  }
  registerMaterialDeposit((deposit) => {
    useMaterialStore.getState().addMaterial(deposit);
  });
  exposeForTests('materials', useMaterialStore);
  exposeForTests('materialLibrary', { idle: () => library?.idle(), restored: () => library?.restored });
  return useMaterialStore;
}

/** Reads back a material's media still held by reference (see `MaterialLibrary.resolveMaterial`). */
export function resolveMaterialMedia(id: string): Promise<Material | null> {
  if (!library) return Promise.resolve(null);
  return library.resolveMaterial(id);
}

/** Settles when every material write asked for so far has ended. */
export function materialWritesIdle(): Promise<void> {
  return library?.idle() ?? Promise.resolve();
}
