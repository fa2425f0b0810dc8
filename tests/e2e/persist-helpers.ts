/** Opening the interface with its canvas stores reachable, and reading what the autosave stored. */
import type { Page } from '@playwright/test';
import { expect } from './support/fixtures';

export const CANVAS_KEY = 'varnel-canvas-state-v1';

export interface StoredSnapshot {
  savedAt: number;
  activePageId?: string;
  reduced?: boolean;
  pages: Record<string, { nodes: Array<{ id: string; data: Record<string, unknown> }>; viewport?: unknown }>;
}

/** Seeds local storage once per tab (not again on reload) and asks for the test handles. */
export async function seedOnce(page: Page, items: Record<string, string> = {}): Promise<void> {
  await page.addInitScript((items) => {
    (window as unknown as { __quillmarkTestHooks?: object }).__quillmarkTestHooks ??= {};
    if (!sessionStorage.getItem('qm-persist-seeded')) {
      sessionStorage.setItem('qm-persist-seeded', '1');
      for (const [k, v] of Object.entries(items)) localStorage.setItem(k, v);
    }
  }, items);
}

/** Loads the interface and waits until the canvas store and its autosave exist. */
export async function openCanvas(page: Page, path = '/discover'): Promise<void> {
  await page.goto(path);
  await waitReady(page);
}

export async function waitReady(page: Page): Promise<void> {
  await page.waitForFunction(() => {
    const w = window as unknown as { __debugCanvasStore?: unknown; __quillmarkTestHooks?: Record<string, unknown> };
    return !!w.__debugCanvasStore && !!w.__quillmarkTestHooks?.canvasAutosave && !!w.__quillmarkTestHooks?.saveStatus;
  });
}

/** Replaces the live page's nodes (data given whole, kind "image" unless said). */
export async function setNodes(page: Page, nodes: Array<{ id: string; data: Record<string, unknown>; type?: string }>): Promise<void> {
  await page.evaluate((nodes) => {
    const store = (window as unknown as { __debugCanvasStore: { setState(p: object): void } }).__debugCanvasStore;
    store.setState({
      nodes: nodes.map((n, i) => ({
        id: n.id,
        type: n.type ?? 'image',
        position: { x: i * 300, y: 0 },
        data: { kind: n.type ?? 'image', label: n.id, status: 'idle', ...n.data },
      })),
    });
  }, nodes);
}

export async function updateNode(page: Page, id: string, patch: Record<string, unknown>): Promise<void> {
  await page.evaluate(
    ({ id, patch }) => {
      const store = (window as unknown as { __debugCanvasStore: { getState(): { updateNodeData(id: string, p: object): void } } })
        .__debugCanvasStore;
      store.getState().updateNodeData(id, patch);
    },
    { id, patch },
  );
}

export function saveStatus(page: Page): Promise<{ status: string; lastError?: string; lastSavedAt: number | null }> {
  return page.evaluate(() => {
    const s = (window as unknown as { __quillmarkTestHooks: { saveStatus: { getState(): Record<string, unknown> } } }).__quillmarkTestHooks.saveStatus.getState();
    return { status: s.status as string, lastError: s.lastError as string | undefined, lastSavedAt: s.lastSavedAt as number | null };
  });
}

/** Waits until every save asked for has ended and the status says "saved". */
export async function waitSaved(page: Page): Promise<void> {
  await expect.poll(async () => (await saveStatus(page)).status).toBe('saved');
  await page.evaluate(() => (window as unknown as { __quillmarkTestHooks: { canvasAutosave: { idle(): Promise<void> } } }).__quillmarkTestHooks.canvasAutosave.idle());
}

export function storedText(page: Page): Promise<string | null> {
  return page.evaluate((key) => localStorage.getItem(key), CANVAS_KEY);
}

export async function stored(page: Page): Promise<StoredSnapshot | null> {
  const text = await storedText(page);
  return text ? (JSON.parse(text) as StoredSnapshot) : null;
}

/** The data of a node in the stored snapshot's active page. */
export async function storedNode(page: Page, id: string): Promise<Record<string, unknown> | undefined> {
  const snap = await stored(page);
  if (!snap) return undefined;
  for (const p of Object.values(snap.pages)) {
    const n = p.nodes.find((x) => x.id === id);
    if (n) return n.data;
  }
  return undefined;
}

export function liveNode(page: Page, id: string): Promise<Record<string, unknown> | undefined> {
  return page.evaluate(
    (id) =>
      (window as unknown as { __debugCanvasStore: { getState(): { nodes: Array<{ id: string; data: Record<string, unknown> }> } } })
        .__debugCanvasStore.getState()
        .nodes.find((n) => n.id === id)?.data,
    id,
  );
}

export const dataUrl = (chars: number, fill = 'A') => 'data:image/png;base64,' + fill.repeat(chars - 'data:image/png;base64,'.length);

/** A stored snapshot text with one page. */
export function snapshotText(savedAt: number, nodes: Array<{ id: string; data?: Record<string, unknown> }>, extra: Record<string, unknown> = {}): string {
  return JSON.stringify({
    version: 1,
    savedAt,
    activePageId: '',
    pages: {
      _default: {
        nodes: nodes.map((n, i) => ({
          id: n.id,
          type: 'text',
          position: { x: i * 300, y: 0 },
          data: { kind: 'text', label: n.id, status: 'idle', ...n.data },
        })),
        edges: [],
        groups: [],
      },
    },
    characters: [],
    ...extra,
  });
}

/** A stored snapshot text whose one page is `pageId`, the active page, with an optional viewport. */
export function pageSnapshotText(
  savedAt: number,
  pageId: string,
  nodes: Array<{ id: string; data?: Record<string, unknown> }>,
  viewport?: { x: number; y: number; zoom: number },
): string {
  const base = JSON.parse(snapshotText(savedAt, nodes)) as { pages: Record<string, Record<string, unknown>> };
  const page = base.pages._default;
  if (viewport) page.viewport = viewport;
  return JSON.stringify({ ...base, activePageId: pageId, pages: { [pageId]: page } });
}

/**
 * Local storage that refuses writes of the canvas key: unless the text is the
 * reduced form ("refuse-full"), or always ("refuse-all"). `setCanvasWritesRefused`
 * switches the refusal off and on while the page runs.
 */
export async function fullStorage(page: Page, mode: 'refuse-full' | 'refuse-all'): Promise<void> {
  await page.addInitScript(
    ({ mode, key }) => {
      const w = window as unknown as { __canvasWritesRefused: boolean };
      w.__canvasWritesRefused = true;
      const set = Storage.prototype.setItem;
      Storage.prototype.setItem = function (this: Storage, k: string, v: string) {
        if (w.__canvasWritesRefused && k === key && (mode === 'refuse-all' || !v.includes('"reduced":true'))) {
          throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
        }
        return set.call(this, k, v);
      };
    },
    { mode, key: CANVAS_KEY },
  );
}

export const setCanvasWritesRefused = (page: Page, refused: boolean) =>
  page.evaluate((r) => ((window as unknown as { __canvasWritesRefused: boolean }).__canvasWritesRefused = r), refused);

/** The prompt box of a text card on the canvas. */
export const promptBox = (page: Page, nodeId: string) =>
  page.locator(`.react-flow__node[data-id="${nodeId}"] textarea.nd-composer-ta`);

/** Types at the end of a text card's prompt box, as a user does, and waits until the canvas holds it. */
export async function typeAtEnd(page: Page, nodeId: string, text: string): Promise<void> {
  const before = String((await liveNode(page, nodeId))?.prompt ?? '');
  await promptBox(page, nodeId).click();
  await page.keyboard.press('ControlOrMeta+End');
  await page.keyboard.type(text);
  await expect.poll(async () => (await liveNode(page, nodeId))?.prompt).toBe(before + text);
}

/** The value the media database holds under a key, read in the page. */
export function assetDbValue(page: Page, key: string): Promise<unknown> {
  return page.evaluate(
    (key) =>
      new Promise((resolve, reject) => {
        const open = indexedDB.open('varnel-assets-v1');
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const db = open.result;
          const get = db.transaction('blobs', 'readonly').objectStore('blobs').get(key);
          get.onsuccess = () => {
            db.close();
            resolve(get.result);
          };
          get.onerror = () => reject(get.error);
        };
      }),
    key,
  );
}
