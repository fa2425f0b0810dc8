import type { Page } from '@playwright/test';
import { expect, test } from './support/fixtures';
import { act, card, openCanvas, seed, viewSettled, viewTransform } from './editor-helpers';

type Box = { x: number; y: number; width: number; height: number };

const row = [
  { id: 'a', kind: 'text', x: 0, y: 0 },
  { id: 'b', kind: 'image', x: 520, y: 0 },
  { id: 'c', kind: 'video', x: 1040, y: 120 },
  { id: 'd', kind: 'audio', x: 1560, y: 0 },
];

async function boxOf(page: Page, selector: string): Promise<Box> {
  const b = await page.locator(selector).first().boundingBox();
  if (!b) throw new Error(`no box for ${selector}`);
  return b;
}

/** Space between the fitted cards (all, or the given ones) and each edge of the view, as a share of the view. */
async function margins(page: Page, ids?: string[]) {
  const view = await boxOf(page, '.canvas-wrapper');
  const boxes = await page.locator('.react-flow__node').evaluateAll(
    (els, only) =>
      els
        .filter((el) => !only || only.includes((el as HTMLElement).dataset.id!))
        .map((el) => {
          const r = el.getBoundingClientRect();
          return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
        }),
    ids,
  );
  const left = Math.min(...boxes.map((b) => b.left)) - view.x;
  const top = Math.min(...boxes.map((b) => b.top)) - view.y;
  const right = view.x + view.width - Math.max(...boxes.map((b) => b.right));
  const bottom = view.y + view.height - Math.max(...boxes.map((b) => b.bottom));
  return { left: left / view.width, right: right / view.width, top: top / view.height, bottom: bottom / view.height };
}

/** Every side keeps at least a tenth of the view; on the axis that limits the zoom both sides keep exactly that. */
function expectFitted(m: { left: number; right: number; top: number; bottom: number }) {
  for (const side of [m.left, m.right, m.top, m.bottom]) expect(side).toBeGreaterThan(0.095);
  const horizontal = Math.abs(m.left - 0.1) < 0.01 && Math.abs(m.right - 0.1) < 0.01;
  const vertical = Math.abs(m.top - 0.1) < 0.01 && Math.abs(m.bottom - 0.1) < 0.01;
  expect(horizontal || vertical, JSON.stringify(m)).toBe(true);
}

/** Opens a canvas page whose first fit is asked for while it has no cards; the clock makes sure it was. */
async function openFittedWhileEmpty(page: Page, id: string) {
  await page.clock.install();
  await openCanvas(page, id);
  await page.clock.runFor(200);
  await page.clock.resume();
}

const inside = (inner: Box, outer: Box) =>
  inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width && inner.y + inner.height <= outer.y + outer.height;
const overlaps = (a: Box, b: Box) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

test.describe('every fit leaves a margin of a tenth of the view on each side', () => {
  test('the first fit of a page, 整理画布 and F on the whole graph', async ({ page }) => {
    await openCanvas(page, 'fit-margin');
    await seed(page, row, [{ id: 'e1', source: 'a', target: 'b' }]);

    // A page seen for the first time (no stored view) is fitted, never above zoom 1.
    await act(page, `store.setState({ pageViewports: {}, hydratedAt: Date.now() })`);
    await viewSettled(page);
    expectFitted(await margins(page));

    await act(page, `store.setState({ nodes: s.nodes.map((n, i) => ({ ...n, position: { x: i * 900, y: i * 300 } })) })`);
    await page.getByRole('button', { name: '整理画布' }).click();
    await viewSettled(page);
    expectFitted(await margins(page));

    await act(page, `store.setState({ nodes: s.nodes.map((n, i) => ({ ...n, position: { x: i * 600, y: (i % 2) * 1400 } })) })`);
    await page.keyboard.press('f');
    await viewSettled(page);
    expectFitted(await margins(page));
  });

  test('cards that come to a page fitted while empty first show where the fit puts them', async ({ page }) => {
    await openFittedWhileEmpty(page, 'fit-arrive');
    const seen = await page.evaluate(async (cells) => {
      const viewport = document.querySelector('.canvas-wrapper .react-flow__viewport') as HTMLElement;
      const shown = () => [...document.querySelectorAll<HTMLElement>('.react-flow__node')].some((n) => n.style.visibility !== 'hidden');
      let first: string | null = null;
      const watch = new MutationObserver(() => {
        if (first === null && shown()) first = viewport.style.transform;
      });
      watch.observe(viewport, { attributes: true, subtree: true, attributeFilter: ['style'] });
      const store = (window as any).__debugCanvasStore;
      for (const [i, x] of cells.entries()) store.getState().addNode(i % 2 ? 'text' : 'image', { x, y: (i % 3) * 700 });
      store.setState({ pendingCenterNodeId: null });
      await new Promise<void>((resolve) => {
        const tick = () => (first !== null ? resolve() : requestAnimationFrame(tick));
        tick();
      });
      watch.disconnect();
      return first;
    }, [0, 900, 1800, 2700, 3600, 4500]);
    await viewSettled(page);
    const settled = await viewTransform(page);
    expect(settled).not.toContain('scale(1)');
    expect(seen).toBe(settled);
    expectFitted(await margins(page));
  });

  // A page fitted while empty, then given cards: where the fit will end below the reading zoom, no card
  // is drawn in full before it (that drawing would be thrown away in the same frame); where it ends
  // close enough to read, the cards are drawn in full after it as always.
  for (const { name, cells, overview } of [
    { name: 'a large canvas is drawn as its overview from the first frame', cells: Array.from({ length: 48 }, (_, i) => ({ x: (i % 8) * 900, y: Math.floor(i / 8) * 800 })), overview: true },
    { name: 'two cards are drawn in full once fitted', cells: [{ x: 0, y: 0 }, { x: 420, y: 0 }], overview: false },
  ]) {
    test(`arriving cards: ${name}`, async ({ page }) => {
      await openFittedWhileEmpty(page, 'fit-arrive-many');
      const everFull = await page.evaluate(async (cells) => {
        const viewport = document.querySelector('.canvas-wrapper .react-flow__viewport') as HTMLElement;
        let full = false;
        const watch = new MutationObserver(() => {
          // A card drawn in full has its head row; a frame has none.
          if (viewport.querySelector('.react-flow__node .nd-head')) full = true;
        });
        watch.observe(viewport, { childList: true, subtree: true });
        const store = (window as any).__debugCanvasStore;
        for (const [i, p] of cells.entries()) store.getState().addNode(i % 2 ? 'text' : 'image', p);
        store.setState({ pendingCenterNodeId: null });
        await new Promise<void>((resolve) => {
          const tick = () => (store.getState().nodes.every((n: any) => n.measured?.height) ? resolve() : requestAnimationFrame(tick));
          tick();
        });
        // What was there before the fit had been drawn once more.
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        watch.disconnect();
        return full;
      }, cells);
      await viewSettled(page);
      expectFitted(await margins(page));
      const frames = page.locator('.react-flow__node .node-outline');
      if (overview) {
        expect(everFull).toBe(false);
        await expect(frames).toHaveCount(cells.length);
      } else {
        await expect(page.locator('.react-flow__node .nd-head')).toHaveCount(cells.length);
        await expect(frames).toHaveCount(0);
      }
    });
  }

  test('Shift+F on a selected card shows its toolbar, delete button, handles and send row in full', async ({ page }) => {
    await openCanvas(page, 'fit-selected');
    await seed(page, row);
    await page.keyboard.press('f');
    await viewSettled(page);
    await act(page, `s.setSelectedNodes(['a'])`);
    await page.keyboard.press('Shift+F');
    await viewSettled(page);
    expectFitted(await margins(page, ['a']));

    const view = await boxOf(page, '.canvas-wrapper');
    const selected = card(page, 'a');
    // A handle's box holds its disc.
    for (const part of ['.nd-ftb', '.node-close-btn', '.react-flow__handle-left', '.react-flow__handle-right']) {
      const b = await selected.locator(part).boundingBox();
      expect(b && inside(b, view), part).toBe(true);
    }
    const send = (await selected.locator('.nfp-send-mini').boundingBox())!;
    expect(inside(send, view)).toBe(true);
    expect(overlaps(send, await boxOf(page, '.cv-tools'))).toBe(false);
  });
});
