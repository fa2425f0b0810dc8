/** Helpers of the composer and canvas-page browser tests. */
import type { Page } from '@playwright/test';
import { expect } from './support/fixtures';
import { ceiling } from '../../scripts/machine.mjs';
import { viewStill } from './editor-helpers';

type Store = { getState(): any; setState(p: object): void };

/** Moves to a canvas page inside the running interface (no reload, so settings and keys stay as they are). */
export async function goToCanvas(page: Page, id: string): Promise<void> {
  await page.evaluate((path) => {
    history.pushState({}, '', path);
    dispatchEvent(new PopStateEvent('popstate'));
  }, `/canvas/${id}`);
  await page.locator('.canvas-wrapper .react-flow__pane').first().waitFor();
  // From another canvas page the pane is there already: wait until the canvas shows this page. The
  // router takes a new address in its own time: a view read before then may be the last page's, and
  // a second address given before then replaces the first, which is never shown.
  await expect
    .poll(() => page.evaluate((id) => ((window as unknown as { __debugCanvasStore?: Store }).__debugCanvasStore?.getState().activePageId ?? id) === id, id))
    .toBe(true);
}

/** Opens a fresh profile straight on a canvas page, stores exposed for the test. */
export async function openFresh(page: Page, id: string): Promise<void> {
  await page.addInitScript(() => {
    (window as unknown as { __quillmarkTestHooks?: object }).__quillmarkTestHooks ??= {};
  });
  await page.goto(`/canvas/${id}`);
  await page.locator('.canvas-wrapper .react-flow__pane').first().waitFor();
}

/**
 * Adds a node through the canvas store, as the add-node menus do, and returns its id once the view
 * has centred it: the view glides to a new card, and a press aimed during the glide can land beside
 * the moving button or field.
 */
export async function addNode(page: Page, kind: string, x = 0, y = 0, patch: Record<string, unknown> = {}): Promise<string> {
  const id = await page.evaluate(
    ({ kind, x, y, patch }) => {
      const store = (window as unknown as { __debugCanvasStore: Store }).__debugCanvasStore;
      return store.getState().addNode(kind, { x, y }, patch) as string;
    },
    { kind, x, y, patch },
  );
  await centred(page);
  return id;
}

/** Waits until the view has taken a new card's centring and stood still for three frames in a row. */
async function centred(page: Page): Promise<void> {
  await page.waitForFunction(() => (window as unknown as { __debugCanvasStore: Store }).__debugCanvasStore.getState().pendingCenterNodeId === null);
  await viewStill(page);
}

export function nodeData(page: Page, id: string): Promise<Record<string, any>> {
  return page.evaluate((id) => {
    const store = (window as unknown as { __debugCanvasStore: Store }).__debugCanvasStore;
    return store.getState().nodes.find((n: { id: string }) => n.id === id)?.data;
  }, id);
}

export function updateNode(page: Page, id: string, patch: Record<string, unknown>): Promise<void> {
  return page.evaluate(
    ({ id, patch }) => {
      const store = (window as unknown as { __debugCanvasStore: Store }).__debugCanvasStore;
      store.getState().updateNodeData(id, patch);
    },
    { id, patch },
  );
}

/** Sets the model configurations of the settings store (stores must be exposed). */
export function setModelConfigs(page: Page, configs: Record<string, unknown[]>): Promise<void> {
  return page.evaluate((modelConfigs) => {
    const settings = (window as unknown as { __quillmarkTestHooks: { settings: Store } }).__quillmarkTestHooks.settings;
    settings.setState({ modelConfigs });
  }, configs);
}

export const cardOf = (page: Page, id: string) => page.locator(`.react-flow__node[data-id="${id}"]`);
/** A card's advanced panel: drawn in the panel layer over the view, not inside the card. */
export const panelOf = (page: Page, id: string) => page.locator(`.nfp-float[data-node-id="${id}"] .nfp`);

/** Shows every node: clears the selection and presses F, the canvas's fit key. */
export async function fitAll(page: Page): Promise<void> {
  // A page just opened may not have drawn its canvas yet.
  await page.locator('.canvas-wrapper .react-flow__pane').waitFor();
  await page.evaluate(() => {
    (window as unknown as { __debugCanvasStore: Store }).__debugCanvasStore.getState().setSelectedNodes([]);
    (document.activeElement as HTMLElement | null)?.blur?.();
  });
  await page.keyboard.press('f');
  // The fit animates; wait until every card lies inside the canvas and the view
  // has stopped moving (press again if a press came before the keys were live).
  let last = '';
  await expect
    .poll(async () => {
      const view = await page.evaluate(() => {
        const pane = document.querySelector('.canvas-wrapper .react-flow')!.getBoundingClientRect();
        const transform = (document.querySelector('.canvas-wrapper .react-flow__viewport') as HTMLElement).style.transform;
        const inside = [...document.querySelectorAll('.canvas-wrapper .react-flow__node')].every((n) => {
          const b = n.getBoundingClientRect();
          return b.left >= pane.left && b.right <= pane.right && b.top >= pane.top && b.bottom <= pane.bottom;
        });
        return { transform, inside };
      });
      const still = view.transform === last;
      last = view.transform;
      if (still && !view.inside) await page.keyboard.press('f');
      return still && view.inside;
    })
    .toBe(true);
}

/** Adds a text node, types a prompt into its card and sends it; resolves once the run has ended, with the node's data. */
export async function runTypedTextNode(page: Page, prompt = '你好'): Promise<Record<string, any>> {
  const id = await addNode(page, 'text');
  const field = cardOf(page, id).locator('textarea.nd-composer-ta');
  await field.click();
  await field.pressSequentially(prompt);
  await field.press('Enter');
  await expect.poll(async () => (await nodeData(page, id)).status, { timeout: ceiling(15_000) }).toMatch(/^(done|error)$/);
  return nodeData(page, id);
}
