/**
 * At reading zoom (0.4 and closer) a card inside the view shows its content within two frames of
 * coming into view, whatever brings it there: F on a selection, a locate from the task centre, or a
 * pan. Frames are counted in the page with requestAnimationFrame.
 */
import type { Page } from '@playwright/test';
import { expect, test } from './support/fixtures';
import { act, card, openCanvas, seed, viewSettled, type SeedNode } from './editor-helpers';
import { openTasks, taskRow } from './output-helpers';
import { ceiling } from '../../scripts/machine.mjs';

const COLS = 16;
const ROWS = 12;
const STEP_X = 460;
const STEP_Y = 620;
const far = `c${11 * COLS + 13}`;

/** A grid of text, script and image cards; one far down the grid has failed, so the task centre lists it. */
function grid(): SeedNode[] {
  const kinds = ['text', 'script', 'image'] as const;
  return Array.from({ length: COLS * ROWS }, (_, i) => {
    const id = `c${i}`;
    const node: SeedNode = { id, kind: kinds[i % kinds.length]!, x: (i % COLS) * STEP_X, y: Math.floor(i / COLS) * STEP_Y };
    if (id === far) node.data = { status: 'error', error: '请求超时' };
    else if (i % 4 === 0) node.data = { status: 'done', result: `第 ${i} 段` };
    return node;
  });
}

/**
 * Watches every frame: while the view is at reading zoom, a card inside the canvas drawn as its
 * outline alone, or not drawn at all (set aside), counts up its frames; on its third such frame in
 * a row it is noted. Also keeps how many frames were at reading zoom and which cards were seen in
 * view then.
 */
function watchReading() {
  type Watch = { frames: number; late: string[]; seen: Set<string>; run: Map<string, number> };
  const w = window as unknown as { __reading: Watch };
  w.__reading = { frames: 0, late: [], seen: new Set(), run: new Map() };
  const tick = () => {
    const r = w.__reading;
    const pane = document.querySelector('.canvas-wrapper .react-flow__pane');
    const vp = document.querySelector<HTMLElement>('.canvas-wrapper .react-flow__viewport');
    const zoom = Number(/scale\(([^)]+)\)/.exec(vp?.style.transform ?? '')?.[1]);
    const run = new Map<string, number>();
    if (pane && zoom >= 0.4) {
      r.frames += 1;
      const v = pane.getBoundingClientRect();
      const [tx, ty] = (/translate\(([-\d.e]+)px, ?([-\d.e]+)px\)/.exec(vp!.style.transform) ?? [0, 0, 0]).slice(1).map(Number);
      const nodes = new Map<string, { position: { x: number; y: number }; measured?: { width?: number; height?: number } }>(
        (window as any).__debugCanvasStore.getState().nodes.map((n: any) => [n.id, n]),
      );
      for (const el of document.querySelectorAll<HTMLElement>('.react-flow__node')) {
        if (el.style.visibility === 'hidden') continue;
        const id = el.dataset.id!;
        // A card set aside has no box on the page: where it stands comes from the graph.
        const aside = el.hasAttribute('data-aside');
        const node = nodes.get(id);
        const b = aside
          ? node && {
              left: v.left + tx + node.position.x * zoom,
              top: v.top + ty + node.position.y * zoom,
              right: v.left + tx + (node.position.x + (node.measured?.width ?? 0)) * zoom,
              bottom: v.top + ty + (node.position.y + (node.measured?.height ?? 0)) * zoom,
            }
          : el.getBoundingClientRect();
        if (!b || !(b.right > v.left && b.left < v.right && b.bottom > v.top && b.top < v.bottom)) continue;
        r.seen.add(id);
        if (!aside && !el.querySelector('.node-outline')) continue;
        const n = (r.run.get(id) ?? 0) + 1;
        run.set(id, n);
        if (n === 3) r.late.push(`${id} at zoom ${zoom.toFixed(2)}`);
      }
    }
    r.run = run;
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
}

/** What the watch saw since the last call, which starts it over. */
const reading = (page: Page) =>
  page.evaluate(() => {
    const w = window as unknown as { __reading: { frames: number; late: string[]; seen: Set<string>; run: Map<string, number> } };
    const r = w.__reading;
    const seen = r.seen.size;
    w.__reading = { frames: 0, late: [], seen: new Set(), run: r.run };
    return { frames: r.frames, late: r.late, seen };
  });

const viewZoom = (page: Page) =>
  page.evaluate(() => Number(/scale\(([^)]+)\)/.exec((document.querySelector('.canvas-wrapper .react-flow__viewport') as HTMLElement).style.transform)![1]));

/** The canvas point (x, y) on screen, with the view as drawn now. */
async function onScreen(page: Page, x: number, y: number) {
  return page.evaluate(
    ([x, y]) => {
      const t = (document.querySelector('.canvas-wrapper .react-flow__viewport') as HTMLElement).style.transform;
      const [, tx, ty, z] = /translate\(([-\d.]+)px, ([-\d.]+)px\) scale\(([\d.]+)\)/.exec(t)!.map(Number);
      const pane = document.querySelector('.canvas-wrapper .react-flow__pane')!.getBoundingClientRect();
      return { x: pane.x + tx! + x! * z!, y: pane.y + ty! + y! * z! };
    },
    [x, y],
  );
}

test.describe('at reading zoom a card in view shows its content within two frames', () => {
  test('after F on a selection, a locate from the task centre and pans at zoom 0.5', async ({ page }) => {
    test.setTimeout(ceiling(90_000));
    await openCanvas(page, 'reading');
    await seed(page, grid());
    // Far out over the top left of the grid: every card draws its frame alone.
    await act(page, `s.setPageViewport({ x: 20, y: 20, zoom: 0.15 }, 'reading'); store.setState({ hydratedAt: Date.now() })`);
    await viewSettled(page);
    await expect(card(page, 'c0').locator('.node-outline')).toHaveCount(1);
    await page.evaluate(watchReading);

    // F on two to six cards of a row in the middle of the grid, as many as the view holds at zoom 0.5
    // (the fit lands at reading zoom, at 0.5 or closer).
    const pane = (await page.locator('.canvas-wrapper .react-flow__pane').boundingBox())!;
    const span = Math.max(2, Math.min(6, Math.floor(((pane.width * 0.6) / 0.5 - 340) / STEP_X) + 1));
    const row = 4;
    for (let c = 0; c < span; c += 1) {
      const box = (await card(page, `c${row * COLS + 3 + c}`).locator('.nd-card').boundingBox())!;
      if (c === 1) await page.keyboard.down('Shift');
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    }
    await page.keyboard.up('Shift');
    await expect.poll(() => page.locator('.node-selected').count()).toBe(span);
    await page.keyboard.press('f');
    await viewSettled(page);
    expect(await viewZoom(page)).toBeGreaterThanOrEqual(0.4);
    const afterFit = await reading(page);
    expect(afterFit.late).toEqual([]);
    expect(afterFit.seen).toBeGreaterThanOrEqual(span);

    // Locate the failed card far down the grid from the task centre.
    await openTasks(page);
    await taskRow(page, far).getByTitle('定位节点').click();
    await viewSettled(page);
    expect(await viewZoom(page)).toBeGreaterThanOrEqual(0.4);
    await expect(card(page, far).locator('.node-outline')).toHaveCount(0);
    const afterLocate = await reading(page);
    expect(afterLocate.late).toEqual([]);
    expect(afterLocate.seen).toBeGreaterThanOrEqual(1);

    // Pans at zoom 0.5 across the grid with the middle button, each bringing in cards not seen yet.
    await act(page, `s.setPageViewport({ x: 0, y: 0, zoom: 0.5 }, 'reading'); store.setState({ hydratedAt: Date.now() })`);
    await viewSettled(page);
    expect(await viewZoom(page)).toBe(0.5);
    await reading(page);
    // A slow machine: the page's work takes six times as long, as on a busy one.
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Emulation.setCPUThrottlingRate', { rate: 6 });
    let seen = 0;
    for (let stroke = 0; stroke < 4; stroke += 1) {
      // From the right side of the canvas to its left in one go, in the gap between two rows of
      // cards, where a press is on empty canvas.
      const y = (await onScreen(page, 0, (stroke % 2) * STEP_Y + 520)).y;
      await page.mouse.move(pane.x + pane.width - 30, y);
      await page.mouse.down({ button: 'middle' });
      await page.mouse.move(pane.x + 30, y - 100 * (stroke % 2), { steps: 40 });
      await page.mouse.up({ button: 'middle' });
      await viewSettled(page);
      const afterPan = await reading(page);
      expect(afterPan.late).toEqual([]);
      expect(afterPan.frames).toBeGreaterThan(0);
      seen += afterPan.seen;
    }
    await cdp.send('Emulation.setCPUThrottlingRate', { rate: 1 });
    expect(await viewZoom(page)).toBe(0.5);
    // The pans went by a good many cards: the view holds about a dozen at a time.
    expect(seen).toBeGreaterThanOrEqual(30);
  });
});
