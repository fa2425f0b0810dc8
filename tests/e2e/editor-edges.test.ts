import type { Page } from '@playwright/test';
import { expect, test } from './support/fixtures';
import { overviewReach } from '../../web/canvas/editor/cardOverview';
import { openCanvas, seed, state, viewStill, viewTransform } from './editor-helpers';

const nodes = [
  { id: 'a', kind: 'text', x: 0, y: 0 },
  { id: 'b', kind: 'text', x: 4200, y: 900 },
];
const edges = [{ id: 'e', source: 'a', target: 'b', style: { stroke: '#4da6ff', strokeWidth: 2, strokeDasharray: '5 3' } }];
const lines = (page: Page) => page.locator('.react-flow__edge[data-id="e"] .react-flow__edge-path');

/**
 * The glow at half strength: a stretch of it drawn twice, or an end of it left square, stands out.
 * The save badge, which tells the time of the last save, is hidden, and nothing fades (a hover that
 * has just ended would still be fading out in one picture and not in the other).
 */
const strongGlow = `.canvas-wrapper .edge-halo { stroke-opacity: 0.5 !important; }
.canvas-wrapper .edge-halo-cap { fill-opacity: 0.5 !important; }
.canvas-wrap [role="status"] { visibility: hidden !important; }
*, *::before, *::after { transition: none !important; }`;

async function openLongEdge(page: Page, canvas: string, hooks: Record<string, unknown> = {}) {
  await openCanvas(page, canvas, hooks);
  await seed(page, nodes, edges);
  await page.addStyleTag({ content: strongGlow });
}

/** Screen points on the edge: near its source, and half way along (from its drawn pieces). */
const pointsOnEdge = (page: Page) =>
  page.evaluate(() => {
    const paths = [...document.querySelectorAll('.react-flow__edge[data-id="e"] .react-flow__edge-interaction')] as SVGPathElement[];
    const onScreen = (path: SVGPathElement, at: number) => {
      const p = path.getPointAtLength(at);
      const m = path.getScreenCTM()!;
      return { x: m.a * p.x + m.c * p.y + m.e, y: m.b * p.x + m.d * p.y + m.f };
    };
    const middle = paths[paths.length >> 1];
    return { source: onScreen(paths[0], 20), middle: onScreen(middle, middle.getTotalLength() / 2) };
  });

/**
 * How many pixels of one picture have no pixel within one of them in the other that matches to 40
 * of 255 in every channel, counted both ways: the same line drawn a fraction of a pixel apart
 * matches; a missing or doubled stretch of glow, a gap, or a dash out of step does not.
 */
function unmatched(page: Page, a: Buffer, b: Buffer): Promise<number> {
  return page.evaluate(
    async ([a, b]) => {
      const load = (src: string) =>
        new Promise<HTMLImageElement>((resolve) => {
          const img = new Image();
          img.onload = () => resolve(img);
          img.src = `data:image/png;base64,${src}`;
        });
      const pixels = async (src: string) => {
        const img = await load(src);
        const canvas = document.createElement('canvas');
        canvas.width = img.width;
        canvas.height = img.height;
        const ctx = canvas.getContext('2d')!;
        ctx.drawImage(img, 0, 0);
        return { w: img.width, h: img.height, d: ctx.getImageData(0, 0, img.width, img.height).data };
      };
      const [pa, pb] = [await pixels(a), await pixels(b)];
      const misses = (x: typeof pa, y: typeof pa) => {
        let n = 0;
        for (let j = 0; j < x.h; j += 1)
          for (let i = 0; i < x.w; i += 1) {
            const k = (j * x.w + i) * 4;
            let found = false;
            for (let dj = -1; dj <= 1 && !found; dj += 1)
              for (let di = -1; di <= 1 && !found; di += 1) {
                const [ii, jj] = [i + di, j + dj];
                if (ii < 0 || jj < 0 || ii >= y.w || jj >= y.h) continue;
                const q = (jj * y.w + ii) * 4;
                found = Math.max(Math.abs(x.d[k] - y.d[q]), Math.abs(x.d[k + 1] - y.d[q + 1]), Math.abs(x.d[k + 2] - y.d[q + 2])) <= 40;
              }
            if (!found) n += 1;
          }
        return n;
      };
      return misses(pa, pb) + misses(pb, pa);
    },
    [a.toString('base64'), b.toString('base64')],
  );
}

test.describe('a long edge is drawn in pieces', () => {
  test('that look as the whole line: at the fit, close up on its source end, and half way along', async ({ page, browser, baseURL }) => {
    const whole = await (await browser.newContext({ baseURL, viewport: page.viewportSize() })).newPage();
    await openLongEdge(page, 'edge-pieces');
    await openLongEdge(whole, 'edge-whole', { wholeEdges: true });
    expect(await lines(page).count()).toBeGreaterThan(2);
    await expect(lines(whole)).toHaveCount(1);

    const compare = async (where: string) => {
      // Nothing under the pointer: both pictures show the edge at rest.
      // At the overview, the frames in sight take the size of text the zoom calls for once the view stands still.
      for (const p of [page, whole]) {
        await p.mouse.move(2, 2);
        await viewStill(p);
        const zoom = Number(/scale\(([^)]+)\)/.exec(await viewTransform(p))![1]);
        await p.waitForFunction(
          (step) =>
            (document.querySelector('[data-ov-step]') as HTMLElement | null)?.dataset.ovStep === step &&
            [...document.querySelectorAll('.node-outline')].every((el) => {
              const r = el.getBoundingClientRect();
              const inSight = r.right > 0 && r.bottom > 0 && r.left < innerWidth && r.top < innerHeight;
              return !inSight || (el as HTMLElement).dataset.ovReach === step;
            }),
          overviewReach(zoom),
        );
      }
      expect(await viewTransform(whole), where).toBe(await viewTransform(page));
      const [a, b] = [await page.screenshot(), await whole.screenshot()];
      expect(await unmatched(page, a, b), where).toBe(0);
    };
    const zoomAt = async (x: number, y: number, steps: number) => {
      for (const p of [page, whole]) {
        await p.mouse.move(x, y);
        for (let i = 0; i < steps; i += 1) await p.mouse.wheel(0, -240);
      }
    };

    await compare('the fit');
    const { source } = await pointsOnEdge(page);
    await zoomAt(source.x, source.y, 6);
    await compare('the source end');
    await page.keyboard.press('f');
    await whole.keyboard.press('f');
    await compare('the fit again');
    const { middle } = await pointsOnEdge(page);
    await zoomAt(middle.x, middle.y, 4);
    await compare('half way along');
    await whole.context().close();
  });

  test('that take the pointer along the whole line: a click half way along selects it', async ({ page }) => {
    await openLongEdge(page, 'edge-click');
    const { middle } = await pointsOnEdge(page);
    await page.mouse.click(middle.x, middle.y);
    await expect.poll(async () => (await state(page)).edges.find((e: { id: string }) => e.id === 'e')?.selected).toBe(true);
  });
});
