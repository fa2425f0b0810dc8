/** Helpers of the canvas menu and panel browser tests. */
import type { Page } from '@playwright/test';
import { expect } from './support/fixtures';

export interface Point {
  x: number;
  y: number;
}

/** The element's box once its own animations (a menu's opening scale) have ended. */
export async function boxOf(page: Page, selector: string) {
  const el = page.locator(selector).first();
  await el.evaluate((node) => Promise.all(node.getAnimations().map((a) => a.finished.catch(() => undefined))));
  const b = await el.boundingBox();
  if (!b) throw new Error(`no box for ${selector}`);
  return b;
}

/** A point on empty canvas, `dx`/`dy` from the middle of the lower part of the canvas. */
export async function emptyPoint(page: Page, dx = 0, dy = 0): Promise<Point> {
  const wrap = await boxOf(page, '.canvas-wrapper');
  return { x: Math.round(wrap.x + wrap.width / 2 + dx), y: Math.round(wrap.y + wrap.height - 160 + dy) };
}

/** The canvas point under a window point, read from the view's transform. */
export function toFlow(page: Page, p: Point): Promise<Point> {
  return page.evaluate((p) => {
    const pane = document.querySelector('.canvas-wrapper .react-flow')!.getBoundingClientRect();
    const t = (document.querySelector('.canvas-wrapper .react-flow__viewport') as HTMLElement).style.transform;
    const m = /translate\(([-\d.]+)px,\s*([-\d.]+)px\)\s*scale\(([-\d.]+)\)/.exec(t);
    const [tx, ty, zoom] = m ? [Number(m[1]), Number(m[2]), Number(m[3])] : [0, 0, 1];
    return { x: (p.x - pane.left - tx) / zoom, y: (p.y - pane.top - ty) / zoom };
  }, p);
}

/** Waits until the view stops moving (a centring or fit animation has ended). */
export async function viewStill(page: Page): Promise<void> {
  let last = '';
  await expect
    .poll(async () => {
      const t = await page.evaluate(() => (document.querySelector('.canvas-wrapper .react-flow__viewport') as HTMLElement).style.transform);
      const still = t === last;
      last = t;
      return still;
    })
    .toBe(true);
}

export const contextMenu = (page: Page) => page.locator('.ctx-menu');

/** The entries of the open context menu: labels, with "(off)" after a disabled one. */
export async function menuEntries(page: Page): Promise<string[]> {
  await expect(contextMenu(page)).toBeVisible();
  return contextMenu(page)
    .locator('[data-command]')
    .evaluateAll((items) =>
      items.map((i) => `${i.querySelector('.mantine-Menu-itemLabel')?.textContent ?? i.textContent}${i.hasAttribute('data-disabled') || (i as HTMLButtonElement).disabled ? '(off)' : ''}`),
    );
}

/** Chooses an entry of the open context menu with the pointer. */
export async function choose(page: Page, label: string): Promise<void> {
  await contextMenu(page).locator(`.mantine-Menu-itemLabel:text-is("${label}")`).click();
  await expect(contextMenu(page)).toHaveCount(0);
}

/** Right-clicks a card on its head (outside its fields). */
export async function rightClickCard(page: Page, id: string): Promise<void> {
  await page.locator(`.react-flow__node[data-id="${id}"] .nd-head`).click({ button: 'right' });
}

/** Shows the live page at a fixed viewport: the editor restores stored viewports when the canvas is replaced. */
export async function setView(page: Page, pageId: string, vp: { x: number; y: number; zoom: number }): Promise<void> {
  await page.evaluate(
    ({ pageId, vp }) => {
      const store = (window as unknown as { __debugCanvasStore: { getState(): any; setState(p: object): void } }).__debugCanvasStore;
      store.setState({ pageViewports: { ...store.getState().pageViewports, [pageId]: vp }, hydratedAt: Date.now() });
    },
    { pageId, vp },
  );
  const want = `translate(${vp.x}px, ${vp.y}px) scale(${vp.zoom})`;
  await expect.poll(() => page.evaluate(() => (document.querySelector('.canvas-wrapper .react-flow__viewport') as HTMLElement).style.transform)).toBe(want);
}

/** Switches the canvas page to the canvas alone through its layout menu, so the canvas reaches the window's right edge. */
export async function canvasOnly(page: Page): Promise<void> {
  await page.locator('.cp-icon-btn[title="布局模式"]').click();
  await page.locator('.cp-dropdown-item[data-key="canvas-only"]').click();
  await expect(page.locator('.cvp-root.is-canvas-only')).toBeVisible();
  // The canvas grows into the freed space; wait until its right edge meets the window's.
  await expect
    .poll(() => page.evaluate(() => Math.round(window.innerWidth - document.querySelector('.canvas-wrapper')!.getBoundingClientRect().right)))
    .toBeLessThan(40);
}
