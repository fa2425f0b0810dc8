/** Opening the library page on seeded materials, reading the library, importing through the file picker. */
import { readFileSync } from 'node:fs';
import type { Page } from '@playwright/test';
import { seedOnce } from './persist-helpers';
import { expect } from './support/fixtures';

export interface StoredMaterial {
  id: string;
  name: string;
  type: string;
  url: string;
  thumbnail: string;
  folderId: string | null;
  tags: string[];
  size: number;
  createdAt: number;
}

export interface StoredFolder {
  id: string;
  name: string;
  parentId: string | null;
  createdAt: number;
}

type Hooks = {
  materials?: { getState(): { materials: StoredMaterial[]; folders: StoredFolder[]; selectedFolderId: string | null } };
  materialLibrary?: { idle(): Promise<void>; restored(): Promise<void> };
};

export const fixture = (name: string) => readFileSync(new URL(`../fake-ai/fixtures/${name}`, import.meta.url));
export const pngData = (extra = 0) => `data:image/png;base64,${Buffer.concat([fixture('image.png'), Buffer.from([extra])]).toString('base64')}`;

/** A material record as the store keeps it. */
export const material = (id: string, name: string, over: Partial<StoredMaterial> = {}): StoredMaterial => ({
  id,
  name,
  type: 'image',
  url: pngData(id.length),
  thumbnail: '',
  folderId: null,
  tags: [],
  size: 10,
  createdAt: 1_700_000_000_000,
  ...over,
});

export const folder = (id: string, name: string, parentId: string | null = null): StoredFolder => ({ id, name, parentId, createdAt: 1 });

/** Seeds the two stored lists once per tab and opens the library page. */
export async function openLibrary(page: Page, seed: { materials?: StoredMaterial[]; folders?: StoredFolder[] } = {}): Promise<void> {
  const items: Record<string, string> = {};
  if (seed.materials) items['varnel-materials'] = JSON.stringify(seed.materials);
  if (seed.folders) items['varnel-material-folders'] = JSON.stringify(seed.folders);
  await seedOnce(page, items);
  await page.goto('/library');
  await page.locator('.lib-page').waitFor();
}

/** The library's materials once its start-up restore and every write have ended. */
export async function settledMaterials(page: Page): Promise<StoredMaterial[]> {
  await page.waitForFunction(() => !!(window as unknown as { __quillmarkTestHooks?: Hooks }).__quillmarkTestHooks?.materialLibrary);
  return page.evaluate(async () => {
    const hooks = (window as unknown as { __quillmarkTestHooks: Required<Hooks> }).__quillmarkTestHooks;
    await hooks.materialLibrary.restored();
    await hooks.materialLibrary.idle();
    return hooks.materials.getState().materials;
  });
}

export const libraryState = (page: Page) =>
  page.evaluate(() => {
    const s = (window as unknown as { __quillmarkTestHooks: Required<Hooks> }).__quillmarkTestHooks.materials.getState();
    return { materials: s.materials, folders: s.folders, selectedFolderId: s.selectedFolderId };
  });

export const storedMaterials = (page: Page): Promise<StoredMaterial[]> =>
  page.evaluate(() => JSON.parse(localStorage.getItem('varnel-materials') ?? 'null'));

export const storedFolders = (page: Page): Promise<StoredFolder[]> =>
  page.evaluate(() => JSON.parse(localStorage.getItem('varnel-material-folders') ?? 'null'));

export interface PickedFile {
  name: string;
  mimeType: string;
  buffer: Buffer;
}

/** Presses "导入资产" and answers the file picker with `files`; waits until the import has ended. */
export async function importThroughPicker(page: Page, files: PickedFile[]): Promise<void> {
  const chooser = page.waitForEvent('filechooser');
  await page.getByRole('button', { name: '导入资产' }).click();
  await (await chooser).setFiles(files);
  await expect(page.locator('.lib-import')).not.toHaveAttribute('data-loading', 'true');
}

export const cards = (page: Page) => page.locator('.lib-card');
export const cardNamed = (page: Page, name: string) => page.locator('.lib-card', { has: page.locator('.lib-card-name', { hasText: name }) });
export const chip = (page: Page, name: string) => page.locator('.lib-chip', { hasText: name });

/** Puts a value into the media database under `key`, as the library's writes do. */
export function putAssetDbValue(page: Page, key: string, value: string): Promise<void> {
  return page.evaluate(
    ({ key, value }) =>
      new Promise<void>((resolve, reject) => {
        const open = indexedDB.open('varnel-assets-v1');
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const db = open.result;
          const tx = db.transaction('blobs', 'readwrite');
          tx.objectStore('blobs').put(value, key);
          tx.oncomplete = () => {
            db.close();
            resolve();
          };
          tx.onerror = () => reject(tx.error);
        };
      }),
    { key, value },
  );
}
