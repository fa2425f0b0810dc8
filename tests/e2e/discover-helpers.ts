/** Helpers of the start-page and chat-panel browser tests. */
import { expect, type Page } from '@playwright/test';
import { ceiling } from '../../scripts/machine.mjs';

type Store = { getState(): any; setState(p: object): void };
type Hooks = Record<string, Store>;


/** Nodes of the live canvas page as the store holds them. */
export const liveNodes = (page: Page) =>
  page.evaluate(() =>
    ((window as unknown as { __debugCanvasStore: Store }).__debugCanvasStore.getState().nodes as Array<{ id: string; type: string; data: Record<string, any> }>).map(
      (n) => ({ id: n.id, type: n.type, prompt: n.data.prompt as string, status: n.data.status as string, result: n.data.result as string | undefined }),
    ),
  );

/** The project tree as stored now. */
export const storedTree = (page: Page) =>
  page.evaluate(() => {
    const s = (window as unknown as { __quillmarkTestHooks: Hooks }).__quillmarkTestHooks.projects!.getState();
    return { pinned: s.pinned, folders: s.folders, ungrouped: s.ungrouped } as {
      pinned: Array<{ id: string; label: string; path: string }>;
      folders: Array<{ id: string; label: string; children: Array<{ id: string; label: string; path: string }> }>;
      ungrouped: Array<{ id: string; label: string; path: string }>;
    };
  });

/** The conversations of a page key, as the chat store holds them. */
export const conversationsOf = (page: Page, pageKey: string) =>
  page.evaluate((key) => {
    const s = (window as unknown as { __quillmarkTestHooks: Hooks }).__quillmarkTestHooks.chat!.getState();
    return (s.conversationsByPage[key] ?? []) as Array<{ id: string; title: string; messages: Array<{ role: string; content: string; refs?: unknown[] }> }>;
  }, pageKey);

/** Materials of the library, newest first. */
export const materials = (page: Page) =>
  page.evaluate(() => {
    const w = window as unknown as { __quillmarkTestHooks: Hooks };
    return (w.__quillmarkTestHooks.materials?.getState().materials ?? []) as Array<{ type: string; url: string; name: string }>;
  });

export const pageIdOf = (page: Page) => new URL(page.url()).pathname.split('/').at(-1)!;

/** The start page, drawn and ready for input. */
export async function openDiscover(page: Page): Promise<void> {
  if (!new URL(page.url()).pathname.endsWith('/discover')) await page.goto('/discover');
  // The page's own title: the document's first frame draws one before the interface mounts.
  await expect(page.getByTestId('discover-page').locator('.dp-title')).toHaveText('Quillmark', { timeout: ceiling(20_000) });
}

export const discoverScroller = (page: Page) => page.locator('.dp-scroll');

/** Sets the start page's scroll position (a real scroll event follows). */
export const scrollDiscoverTo = (page: Page, top: number) =>
  page.locator('.dp-scroll').evaluate((el, top) => {
    el.scrollTop = top;
  }, top);

/** Waits until no compensation window is open. */
export const settled = (page: Page) => expect(page.locator('.dp-scroll[data-settling]')).toHaveCount(0);
