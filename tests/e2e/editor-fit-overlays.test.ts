/** Fits keep every fitted card clear of what stands over the canvas: toolbar, zoom buttons, panel rail, badges. */
import type { Page } from '@playwright/test';
import { expect, test } from './support/fixtures';
import { act, card, openCanvas, seed, viewSettled } from './editor-helpers';

type Rect = { left: number; top: number; right: number; bottom: number; what: string };

const tall = 'data:image/svg+xml;base64,' + Buffer.from('<svg xmlns="http://www.w3.org/2000/svg" width="768" height="1344"><rect width="768" height="1344" fill="teal"/></svg>').toString('base64');
const imageCard = (id: string, x: number, y: number) => ({
  id,
  kind: 'image',
  x,
  y,
  data: { result: tall, candidates: [tall, tall, tall, tall], status: 'done', quantity: '4', ratio: '9:16', prompt: '猫' },
});

/** Every pair of a fitted card's part and an overlay that cross, as "part × overlay". */
const clashes = (page: Page) =>
  page.evaluate(() => {
    const rect = (el: Element, what: string): Rect => {
      const r = el.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, what };
    };
    const overlays = [...document.querySelectorAll('.cv-tools, .react-flow__controls, .lp-rail, .cv-save-status, .tc-toggle, .cr-toggle')]
      .map((el) => rect(el, el.className.split(' ')[0]!))
      .filter((r) => r.right > r.left && r.bottom > r.top);
    // A handle draws its disc in the middle of its hit area: 24 of its 60 px.
    const disc = (el: Element): Rect => {
      const r = rect(el, 'handle disc');
      const inset = ((r.right - r.left) * (60 - 24)) / 120;
      return { left: r.left + inset, top: r.top + inset, right: r.right - inset, bottom: r.bottom - inset, what: r.what };
    };
    const parts = [...document.querySelectorAll('.react-flow__node')].flatMap((n) => [
      rect(n, `card ${(n as HTMLElement).dataset.id}`),
      ...[...n.querySelectorAll('.nd-ftb, .node-close-btn, .nfp-send-mini, .nfp-adv-btn')].map((p) => rect(p, p.className.split(' ')[0]!)),
      ...[...n.querySelectorAll('.react-flow__handle')].map(disc),
    ]);
    const cross = (a: Rect, b: Rect) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    return parts.flatMap((p) => overlays.filter((o) => cross(p, o)).map((o) => `${p.what} × ${o.what}`));
  });

for (const size of [
  { width: 1440, height: 900 },
  { width: 1024, height: 680 },
]) {
  test(`at ${size.width}×${size.height}: F on a tall selected card, F on the whole graph and a page's first fit leave every card clear of the overlays`, async ({ page }) => {
    await page.setViewportSize(size);
    await openCanvas(page, 'fit-clear');
    await seed(page, [imageCard('a', 0, 0)]);
    await card(page, 'a').click({ position: { x: 30, y: 30 } });
    await page.keyboard.press('f');
    await viewSettled(page);
    expect(await clashes(page)).toEqual([]);
    // a click on the send button lands on it, not on the toolbar over it
    const send = card(page, 'a').locator('.nfp-send-mini');
    const box = (await send.boundingBox())!;
    expect(await page.evaluate(([x, y]) => document.elementFromPoint(x!, y!)?.closest('.nfp-send-mini') != null, [box.x + box.width / 2, box.y + box.height / 2])).toBe(true);

    await seed(page, [imageCard('a', 0, 0), imageCard('b', 700, 300), { id: 'c', kind: 'text', x: 1400, y: 0 }]);
    await act(page, `s.setSelectedNodes([])`);
    await page.keyboard.press('f');
    await viewSettled(page);
    expect(await clashes(page)).toEqual([]);

    // the first fit of a page seen for the first time
    await act(page, `store.setState({ pageViewports: {}, hydratedAt: Date.now() })`);
    await viewSettled(page);
    expect(await clashes(page)).toEqual([]);
  });
}
