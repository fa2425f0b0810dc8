/**
 * The material library's records and the plain rules around them: ids, the
 * folders below a folder, reading stored lists, and what a card can show.
 */
import { randomSymbols } from '../core/ids';
import { isAssetRef } from '../gateway/mediaStore';
import { cleanName } from '../core/names';
import { repairId, seededIds, type RepairIdMaker } from '../core/repairIds';

export type MaterialType = 'image' | 'video' | 'audio' | 'prompt';

export const materialTypes: readonly MaterialType[] = ['image', 'video', 'audio', 'prompt'];

export interface Material {
  id: string;
  name: string;
  type: MaterialType;
  /** Media: a data address, an object address or a provider's address; "prompt": the text itself. An "asset:" reference until its data is read back. */
  url: string;
  /** Picture shown in lists, or empty. */
  thumbnail: string;
  folderId: string | null;
  tags: string[];
  size: number;
  createdAt: number;
  meta?: { model?: string };
}

/** What producers hand to `addMaterial`: the store adds the id and the creation time. */
export type MaterialInput = Omit<Material, 'id' | 'createdAt'>;

export interface MaterialFolder {
  id: string;
  name: string;
  parentId: string | null;
  createdAt: number;
}

export const newMaterialId = () => `mat-${randomSymbols(6)}`;
export const newFolderId = () => `folder-${randomSymbols(6)}`;

/**
 * The folder and every folder below it, whatever their order in the list.
 * Each pass adds only ids not yet in the set, so it ends (also on a cycle).
 */
export function foldersBelow(folders: readonly MaterialFolder[], id: string): Set<string> {
  const out = new Set([id]);
  for (let added = true; added; ) {
    added = false;
    for (const f of folders) {
      if (f.parentId !== null && out.has(f.parentId) && !out.has(f.id)) {
        out.add(f.id);
        added = true;
      }
    }
  }
  return out;
}

/** A stored list read back: the usable entries, and whether anything of the text was lost on the way. */
export interface ParsedList<T> {
  items: T[];
  damaged: boolean;
}

type Entry = Record<string, unknown>;

const isEntry = (v: unknown): v is Entry => typeof v === 'object' && v !== null && !Array.isArray(v);

/**
 * Reads one field: a present value of the right kind is kept, a missing one
 * takes the default, a present one of the wrong kind takes the default and
 * marks the list damaged.
 */
function field<T>(entry: Entry, key: string, ok: (v: unknown) => v is T, fallback: T, note: () => void): T {
  const v = entry[key];
  if (ok(v)) return v;
  if (v !== undefined) note();
  return fallback;
}

const isText = (v: unknown): v is string => typeof v === 'string';
const isNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const isTextOrNull = (v: unknown): v is string | null => v === null || typeof v === 'string';
const isTextList = (v: unknown): v is string[] => Array.isArray(v) && v.every(isText);
const isType = (v: unknown): v is MaterialType => materialTypes.includes(v as MaterialType);

/** A stored name: text without control and direction-override characters (as names are set); anything else is none. */
function name(entry: Entry, note: () => void): string {
  const stored = field(entry, 'name', isText, '', note);
  const clean = cleanName(stored);
  if (clean !== stored) note();
  return clean;
}

/**
 * Entries of a stored list: a value that is not a list gives none; entries
 * that are not objects are dropped; a missing or repeated id gets one made
 * from the entry's place and stored id (the same at the next start), which
 * no entry of the list holds.
 */
function entries<T extends { id: string }>(value: unknown, read: (e: Entry, note: () => void) => T, makeId: RepairIdMaker): ParsedList<T> {
  if (!Array.isArray(value)) return { items: [], damaged: true };
  let damaged = false;
  const note = () => {
    damaged = true;
  };
  const given = new Set(value.map((e) => (isEntry(e) && isText(e.id) ? e.id : '')));
  const seen = new Set<string>();
  const items: T[] = [];
  value.forEach((e, index) => {
    if (!isEntry(e)) {
      damaged = true;
      return;
    }
    const item = read(e, note);
    if (item.id === '' || seen.has(item.id)) {
      item.id = repairId(makeId, `${index}\n${item.id}`, (id) => given.has(id) || seen.has(id));
      damaged = true;
    }
    seen.add(item.id);
    items.push(item);
  });
  return { items, damaged };
}

/** The materials of a parsed "varnel-materials" value. */
export function readMaterials(value: unknown): ParsedList<Material> {
  return entries(
    value,
    (e, note) => {
      const m: Material = {
        ...e,
        id: field(e, 'id', isText, '', note),
        name: name(e, note),
        type: field(e, 'type', isType, 'prompt', note),
        url: field(e, 'url', isText, '', note),
        thumbnail: field(e, 'thumbnail', isText, '', note),
        folderId: field(e, 'folderId', isTextOrNull, null, note),
        tags: field(e, 'tags', isTextList, [], note),
        size: field(e, 'size', isNumber, 0, note),
        createdAt: field(e, 'createdAt', isNumber, 0, note),
      };
      if (e.meta !== undefined && !isEntry(e.meta)) {
        delete m.meta;
        note();
      }
      return m;
    },
    seededIds('mat-', 6),
  );
}

/** The folders of a parsed "varnel-material-folders" value. */
export function readFolders(value: unknown): ParsedList<MaterialFolder> {
  return entries(
    value,
    (e, note) => ({
      ...e,
      id: field(e, 'id', isText, '', note),
      name: name(e, note),
      parentId: field(e, 'parentId', isTextOrNull, null, note),
      createdAt: field(e, 'createdAt', isNumber, 0, note),
    }),
    seededIds('folder-', 6),
  );
}

/** True while a material's media is still an "asset:" reference whose data has not been read back. */
export function hasUnresolvedMedia(m: Pick<Material, 'url' | 'thumbnail'>): boolean {
  return isAssetRef(m.url) || isAssetRef(m.thumbnail);
}

/**
 * What a material's card shows: its thumbnail picture, else for a video its
 * own first frame, else the type icon. A value still held by reference is
 * never handed to the page (it would show a broken picture).
 */
export type MaterialPreview = { kind: 'picture'; src: string } | { kind: 'video'; src: string } | { kind: 'icon' };

export function materialPreview(m: Pick<Material, 'type' | 'url' | 'thumbnail'>): MaterialPreview {
  if (m.thumbnail && !isAssetRef(m.thumbnail)) return { kind: 'picture', src: m.thumbnail };
  if (m.type === 'video' && m.url && !isAssetRef(m.url)) return { kind: 'video', src: m.url };
  return { kind: 'icon' };
}
