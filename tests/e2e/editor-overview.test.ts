import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from '@playwright/test';
import { startFakeAi, type FakeAiServer } from '../fake-ai/server';
import { expect, test } from './support/fixtures';
import { act, bigWindow, card, openCanvas, seed, viewSettled, type SeedNode } from './editor-helpers';

const dir = join(process.env.QM_ARTIFACTS ?? 'tests/e2e/.artifacts', 'screens');

let fake: FakeAiServer;
test.beforeAll(async () => {
  fake = await startFakeAi();
  mkdirSync(dir, { recursive: true });
});
test.afterAll(async () => fake.close());

const picture = (colour: string) =>
  'data:image/svg+xml;utf8,' +
  encodeURIComponent(`<svg xmlns='http://www.w3.org/2000/svg' width='400' height='300'><rect width='400' height='300' fill='${colour}'/><circle cx='200' cy='150' r='80' fill='#ffffff55'/></svg>`);

/** Thirty cards of every kind and state, in six columns. */
function project(): SeedNode[] {
  const looks: Array<Pick<SeedNode, 'kind' | 'data'>> = [
    { kind: 'image', data: { status: 'done', result: picture('#6366f1'), thumbnailUrl: picture('#6366f1') } },
    { kind: 'video', data: { status: 'done', result: fake.mediaUrl('clip.mp4'), thumbnailUrl: picture('#ec4899') } },
    { kind: 'video', data: { status: 'done', result: fake.mediaUrl('clip.mp4') } },
    { kind: 'text', data: { status: 'done', result: '第一幕' } },
    { kind: 'script', data: { status: 'generating', progress: 37.6 } },
    { kind: 'audio', data: { status: 'error', error: '超时' } },
    { kind: 'image', data: { status: 'done', result: picture('#0ea5e9'), stale: true } },
    { kind: 'table', data: { status: 'waiting' } },
    { kind: 'director', data: { status: 'retrying', retryCount: 2 } },
    { kind: 'video-edit', data: {} },
  ];
  return Array.from({ length: 30 }, (_, i) => ({ id: `c${i}`, x: (i % 6) * 520, y: Math.floor(i / 6) * 820, ...looks[i % looks.length]! }));
}

/**
 * Per card: whether the frame draws its glyph, its label at 10 px or more on screen, its badge, and
 * how many thumbnails. The glyph, label and badge are drawn by the frame's overview element.
 */
const overview = (page: Page) =>
  page.locator('.react-flow__node').evaluateAll((els) => {
    const zoom = Number(/scale\(([^)]+)\)/.exec((document.querySelector('.react-flow__viewport') as HTMLElement).style.transform)![1]);
    return els.map((el) => {
      const frame = el.querySelector('.nd-card > .nd-ov')!;
      const label = getComputedStyle(frame, '::before');
      const badge = getComputedStyle(frame, '::after');
      return {
        id: (el as HTMLElement).dataset.id!,
        // The glyph is a bitmap drawn once at start, not a vector picture drawn again on every paint.
        glyph: label.backgroundImage.startsWith('url("data:image/png'),
        readable: label.content.length > 2 && parseFloat(label.fontSize) * zoom >= 10,
        badge: badge.content !== 'none' && badge.content !== 'normal' && badge.backgroundImage.startsWith('url(') && parseFloat(badge.fontSize) * zoom >= 8,
        thumbs: el.querySelectorAll('.nd-ov-thumb').length,
      };
    });
  });

/** The cards whose frame draws a label or badge reaching past its side. */
const textsPast = (page: Page) =>
  page.locator('.react-flow__node').evaluateAll((els) =>
    els.flatMap((el) => {
      const frame = el.querySelector('.nd-card > .nd-ov') as HTMLElement;
      const reach = (s: CSSStyleDeclaration) => (s.content === 'none' || s.content === 'normal' ? 0 : parseFloat(s.marginLeft) + parseFloat(s.width));
      const widest = Math.max(reach(getComputedStyle(frame, '::before')), reach(getComputedStyle(frame, '::after')));
      return widest > frame.clientWidth + 0.5 ? [(el as HTMLElement).dataset.id!] : [];
    }),
  );

/** The label and badge each frame draws now, by card id. */
const drawnTexts = (page: Page) =>
  page.locator('.react-flow__node').evaluateAll((els) =>
    Object.fromEntries(
      els.map((el) => {
        const frame = el.querySelector('.nd-card > .nd-ov') as HTMLElement;
        const text = (s: CSSStyleDeclaration) => (s.content === 'none' || s.content === 'normal' ? '' : s.content.replace(/^"|"$/g, ''));
        return [el.getAttribute('data-id'), [text(getComputedStyle(frame, '::before')), text(getComputedStyle(frame, '::after'))]];
      }),
    ),
  );

/** The label and badge texts each frame draws, by card id. */
const overviewTexts = (page: Page) =>
  page.locator('.react-flow__node').evaluateAll((els) =>
    Object.fromEntries(
      els.map((el) => {
        const frame = el.querySelector('.nd-card > .nd-ov') as HTMLElement;
        return [el.getAttribute('data-id'), [frame.dataset.ovLabel ?? '', frame.dataset.ovBadge ?? '']];
      }),
    ),
  );

/**
 * Collects, on every frame, the cards drawn as their frame alone inside the canvas that carry no
 * overview step, so draw no label or badge there.
 */
function watchBareFrames() {
  const w = window as unknown as { __bareFrames: string[] };
  w.__bareFrames = [];
  const tick = () => {
    const pane = document.querySelector('.canvas-wrapper .react-flow__pane');
    if (pane) {
      const v = pane.getBoundingClientRect();
      for (const el of document.querySelectorAll<HTMLElement>('.react-flow__node')) {
        const frame = el.querySelector<HTMLElement>('.node-outline');
        if (el.style.visibility === 'hidden' || !frame || frame.dataset.ovReach) continue;
        const r = el.getBoundingClientRect();
        if (r.right > v.left && r.left < v.right && r.bottom > v.top && r.top < v.bottom) w.__bareFrames.push(el.dataset.id!);
      }
    }
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
}
/** Records the cards whose frames carry an overview step in the first frame that draws all 33 frames. */
function watchFirstStamps() {
  const w = window as unknown as { __firstStamped: string[] | null };
  w.__firstStamped = null;
  const tick = () => {
    const frames = document.querySelectorAll<HTMLElement>('.react-flow__node .node-outline');
    if (frames.length < 33) return requestAnimationFrame(tick);
    w.__firstStamped = [...frames].filter((f) => f.dataset.ovReach).map((f) => f.closest<HTMLElement>('.react-flow__node')!.dataset.id!);
  };
  requestAnimationFrame(tick);
}
const bareFrames = (page: Page) => page.evaluate(() => [...new Set((window as unknown as { __bareFrames: string[] }).__bareFrames)]);

async function overviewAt(page: Page, zoom: number, { key = 'overview', x = 40, y = 40 } = {}) {
  await act(page, `s.setPageViewport({ x: ${x}, y: ${y}, zoom: ${zoom} }, '${key}'); store.setState({ hydratedAt: Date.now() })`);
  await viewSettled(page);
}

/** The text a card's frame draws as its label ("none" when it draws none). */
const labelOf = (page: Page, id: string) => card(page, id).locator('.nd-card > .nd-ov').evaluate((el) => getComputedStyle(el, '::before').content);

/** The font size a card's frame draws its label at. */
const labelSize = (page: Page, id: string) => card(page, id).locator('.nd-card > .nd-ov').evaluate((el) => getComputedStyle(el, '::before').fontSize);

test.describe('the overview below the reading zoom', () => {
  test.use({ viewport: bigWindow });

  test('at zoom 0.3 every card shows its glyph, label, status and, with a picture or video, a thumbnail', async ({ page }) => {
    test.slow();
    await openCanvas(page, 'overview');
    const cards = project();
    await seed(page, cards);
    await overviewAt(page, 0.3);
    await expect(page.locator('.node-outline')).toHaveCount(30);

    // Every card alike: its glyph and label drawn large enough to read on screen, a badge but for
    // idle cards, a thumbnail for results with a picture or video.
    const shown = await overview(page);
    expect(shown).toEqual(
      cards.map((c) => {
        const status = (c.data?.status as string | undefined) ?? 'idle';
        return { id: c.id, glyph: true, readable: true, badge: status !== 'idle', thumbs: (c.kind === 'image' || c.kind === 'video') && status === 'done' ? 1 : 0 };
      }),
    );
    const texts = await overviewTexts(page);
    expect(texts.c0).toEqual(['图片', '完成']);
    expect(texts.c4).toEqual(['脚本', '38%']);
    expect(texts.c6).toEqual(['图片', '结果已过期']);
    expect(texts.c7).toEqual(['表格', '等待中']);
    expect(texts.c8).toEqual(['3D导演', '重试·2']);
    expect(texts.c9).toEqual(['视频剪辑', '']);
    // Over a thumbnail the label and badge are drawn on top: a hit test that sees the frame's drawn
    // parts finds the frame's label, not the picture, where its label stands.
    await page.addStyleTag({ content: '.nd-ov-thumb, .nd-ov::before, .nd-ov::after { pointer-events: auto !important; }' });
    for (const id of ['c0', 'c1', 'c2']) {
      const b = (await card(page, id).locator('.nd-card').boundingBox())!;
      const on = await page.evaluate(({ x, y }) => document.elementFromPoint(x, y)?.className, { x: b.x + 20, y: b.y + 10 });
      expect(on, id).toBe('nd-ov');
    }
    // A picture's result, a video's first-frame picture, else the video itself.
    await expect(card(page, 'c0').locator('img.nd-ov-thumb')).toHaveAttribute('src', picture('#6366f1'));
    await expect(card(page, 'c1').locator('img.nd-ov-thumb')).toHaveAttribute('src', picture('#ec4899'));
    await expect(card(page, 'c2').locator('video.nd-ov-thumb')).toHaveAttribute('src', fake.mediaUrl('clip.mp4'));
    // The status shows as the frame's colour too.
    const border = (id: string) => card(page, id).locator('.nd-card').evaluate((el) => getComputedStyle(el).borderTopColor);
    expect(await border('c5')).toBe('rgba(239, 68, 68, 0.65)');
    await page.mouse.move(5, 700);
    await page.screenshot({ path: join(dir, 'canvas-overview-0.3.png') });

    expect(await textsPast(page)).toEqual([]);

    // Further out the overview grows again, in two steps, so that it stays readable. A label or
    // badge then too wide for its frame is cut with an ellipsis (视频剪辑 from 0.25 out, the badge
    // 结果已过期 from 0.15 out): nothing reaches past the frame's side.
    for (const far of [0.18, 0.12]) {
      await overviewAt(page, far);
      expect((await overview(page)).filter((c) => !c.readable).map((c) => c.id), `zoom ${far}`).toEqual([]);
      expect(await textsPast(page), `zoom ${far}`).toEqual([]);
      const drawn = await drawnTexts(page);
      for (const id of ['c9', 'c19', 'c29']) expect(drawn[id]![0], `zoom ${far}`).toMatch(/^视.*…$/);
      expect(drawn.c8![0], `zoom ${far}`).toMatch(/^3D/);
      if (far < 0.15) expect(drawn.c6![1]).toMatch(/^结果.*…$/);
      await page.screenshot({ path: join(dir, `canvas-overview-${far}.png`) });
    }
  });

  test('far out a dashed edge is drawn as a solid line at the dashes\' share of its colour, nearer in dashed again', async ({ page }) => {
    await openCanvas(page, 'overview-edges');
    await seed(page, [
      { id: 'a', kind: 'text', x: 0, y: 0 },
      { id: 'b', kind: 'image', x: 700, y: 0 },
    ], [{ id: 'e', source: 'a', target: 'b' }]);
    const line = page.locator('.react-flow__edge[data-id="e"] .react-flow__edge-path');
    const look = () => line.evaluate((el) => [getComputedStyle(el).strokeDasharray, getComputedStyle(el).strokeOpacity]);
    for (const [zoom, drawn] of [
      [0.3, ['5px, 3px', '1']],
      [0.2, ['none', '0.625']],
      [0.12, ['none', '0.625']],
      [0.3, ['5px, 3px', '1']],
    ] as const) {
      await overviewAt(page, zoom, { key: 'overview-edges' });
      expect(await look(), `zoom ${zoom}`).toEqual(drawn);
    }
  });

  test.describe('in the usual window', () => {
    test.use({ viewport: { width: 1440, height: 900 } });

    test('F on thirty cards, then a wheel step in: every card reads at the zoom it lands on', async ({ page }) => {
      test.slow();
      await openCanvas(page, 'overview-keys');
      const cards = project();
      await seed(page, cards);
      // The page's first fit comes once the cards are measured. A press where a card stands, before
      // or during that fit, would select it, and F would fit that card alone: press on empty canvas
      // only, and until nothing is selected.
      await expect(async () => {
        await viewSettled(page);
        const spot = await page.evaluate(() => {
          const r = document.querySelector('.canvas-wrapper .react-flow__pane')!.getBoundingClientRect();
          for (let y = r.top + 20; y < r.bottom; y += 20)
            for (let x = r.left + 20; x < r.right; x += 20) if (document.elementFromPoint(x, y)?.classList.contains('react-flow__pane')) return { x, y };
          return null;
        });
        expect(spot).not.toBeNull();
        await page.mouse.click(spot!.x, spot!.y);
        expect(await page.locator('.react-flow__node.selected').count()).toBe(0);
      }).toPass();
      await page.keyboard.press('f');
      await viewSettled(page);
      const zoomNow = () =>
        page.evaluate(() => Number(/scale\(([^)]+)\)/.exec((document.querySelector('.react-flow__viewport') as HTMLElement).style.transform)![1]));
      // Thirty cards in six columns fit the window far below the reading zoom.
      expect(await zoomNow()).toBeLessThan(0.4);
      await expect(page.locator('.node-outline')).toHaveCount(30);
      const read = async () => (await overview(page)).filter((c) => !(c.glyph && c.readable)).map((c) => c.id);
      expect(await read()).toEqual([]);
      const box = (await page.locator('.canvas-wrapper .react-flow__pane').boundingBox())!;
      await page.mouse.move(box.x + box.width / 3, box.y + box.height / 3);
      await page.mouse.wheel(0, -100);
      await viewSettled(page);
      expect(await zoomNow()).toBeLessThan(0.4);
      expect(await read()).toEqual([]);
      expect((await overview(page)).filter((c) => c.thumbs === 1).map((c) => c.id)).toEqual(
        cards.filter((c) => (c.kind === 'image' || c.kind === 'video') && c.data?.status === 'done').map((c) => c.id),
      );
    });

    test('a card never in sight yet has its label and badge in the first frame it is in sight: on a pan, and on opening the page', async ({ page }) => {
      test.slow();
      await page.addInitScript(watchBareFrames);
      await page.addInitScript(watchFirstStamps);
      await openCanvas(page, 'overview-first');
      const view = (await page.locator('.canvas-wrapper .react-flow__pane').boundingBox())!;
      // Three cards 300 px beyond the right edge of the canvas at zoom 0.3.
      const beyond = (view.width + 300) / 0.3;
      const far: SeedNode[] = [0, 1, 2].map((i) => ({ id: `far${i}`, kind: 'image', x: beyond + i * 520, y: 0, data: { status: 'done', result: picture('#22c55e') } }));
      await seed(page, project());
      await overviewAt(page, 0.3, { key: 'overview-first', x: 0, y: 40 });
      // Added to a page that has cards, so no first fit brings them into sight.
      await page.evaluate((far) => {
        const store = (window as any).__debugCanvasStore;
        for (const c of far) {
          const id = store.getState().addNode(c.kind, { x: c.x, y: c.y }, c.data);
          store.setState({ nodes: store.getState().nodes.map((n: any) => (n.id === id ? { ...n, id: c.id } : n)), pendingCenterNodeId: null });
        }
      }, far);
      await expect(page.locator('.node-outline')).toHaveCount(33);
      // Out of sight, they take the step as well while the view stands still.
      await expect.poll(() => Promise.all(far.map((c) => labelOf(page, c.id)))).toEqual(['"图片"', '"图片"', '"图片"']);

      // A pan with the middle button from the empty canvas brings them in, labelled: the pan itself
      // sets no label.
      await page.evaluate(() => {
        const w = window as unknown as { __stepWrites: number };
        w.__stepWrites = 0;
        new MutationObserver((records) => {
          w.__stepWrites += records.length;
        }).observe(document.querySelector('.canvas-wrapper .react-flow__viewport')!, { subtree: true, attributeFilter: ['data-ov-reach'] });
      });
      const at = { x: view.x + view.width - 100, y: view.y + view.height / 2 + 100 };
      expect(await page.evaluate(({ x, y }) => document.elementFromPoint(x, y)?.classList.contains('react-flow__pane'), at)).toBe(true);
      await page.mouse.move(at.x, at.y);
      await page.mouse.down({ button: 'middle' });
      await page.mouse.move(at.x - 1200, at.y, { steps: 24 });
      await page.mouse.up({ button: 'middle' });
      await viewSettled(page);
      const shown = (await overview(page)).filter((c) => c.id.startsWith('far'));
      expect(shown).toEqual(far.map((c) => ({ id: c.id, glyph: true, readable: true, badge: true, thumbs: 1 })));
      expect(await bareFrames(page)).toEqual([]);
      expect(await page.evaluate(() => (window as unknown as { __stepWrites: number }).__stepWrites)).toBe(0);

      // Opened again: the stored canvas is drawn with every card in sight labelled from its first frame.
      await expect.poll(() => page.evaluate(() => localStorage.getItem('varnel-canvas-state-v1')?.includes('far2') ?? false)).toBe(true);
      await page.reload();
      await expect(page.locator('.node-outline')).toHaveCount(33);
      await viewSettled(page);
      const inSight = await page.locator('.react-flow__node').evaluateAll((els) => {
        const v = document.querySelector('.canvas-wrapper .react-flow__pane')!.getBoundingClientRect();
        return els.filter((el) => {
          const r = el.getBoundingClientRect();
          return r.right > v.left && r.left < v.right && r.bottom > v.top && r.top < v.bottom;
        }).map((el) => el.getAttribute('data-id'));
      });
      expect(inSight).toEqual(expect.arrayContaining(['far0', 'far1', 'far2']));
      const read = (await overview(page)).filter((c) => inSight.includes(c.id));
      expect(read.filter((c) => !(c.glyph && c.readable)).map((c) => c.id)).toEqual([]);
      expect(await bareFrames(page)).toEqual([]);
      // The first frame laid out the labels of the cards in sight alone; the last card of the grid,
      // below and left of the view, follows once the view stands still.
      expect(inSight).not.toContain('c29');
      const first = await page.evaluate(() => (window as unknown as { __firstStamped: string[] | null }).__firstStamped);
      expect(first).not.toBeNull();
      expect(first).not.toContain('c29');
      expect(first).toEqual(expect.arrayContaining(['far0', 'far1', 'far2']));
      await expect.poll(() => labelOf(page, 'c29')).toBe('"视频剪辑"');
    });

    test('a zoom that goes on keeps the frames at their step; once the view stands still, every frame in sight takes the new step in one frame', async ({ page }) => {
      test.slow();
      await openCanvas(page, 'overview-zoom');
      await seed(page, project());
      await expect(async () => {
        await overviewAt(page, 0.3, { key: 'overview-zoom' });
        await expect(page.locator('.node-outline')).toHaveCount(30);
        expect(await labelSize(page, 'c0')).toBe('44px');
        // Seven wheel steps out, one a frame, from 0.3 past 0.25 and 0.15; per frame, how many
        // frames changed step.
        const run = await page.evaluate(async () => {
          const pane = document.querySelector('.canvas-wrapper .react-flow__pane')!;
          const r = pane.getBoundingClientRect();
          let n = 0;
          new MutationObserver((records) => {
            n += records.filter((rec) => rec.oldValue !== null).length;
          }).observe(document.querySelector('.canvas-wrapper .react-flow__viewport')!, { subtree: true, attributeFilter: ['data-ov-reach'], attributeOldValue: true });
          const frame = () => new Promise<number>((resolve) => requestAnimationFrame(resolve));
          const during: number[] = [];
          // The step the canvas shows for looks that go with it (the edges' far-out line).
          const stage = document.querySelector<HTMLElement>('.canvas-wrapper')!;
          const stages = new Set<string | undefined>();
          let last = await frame();
          let gap = 0;
          for (let i = 0; i < 7; i += 1) {
            pane.dispatchEvent(new WheelEvent('wheel', { deltaY: 100, clientX: r.left + 200, clientY: r.top + 200, bubbles: true, cancelable: true }));
            const now = await frame();
            gap = Math.max(gap, now - last);
            last = now;
            during.push(n);
            stages.add(stage.dataset.ovStep);
            n = 0;
          }
          const after: number[] = [];
          const until = performance.now() + 1500;
          while (performance.now() < until) {
            await frame();
            after.push(n);
            n = 0;
          }
          return { during, after, gap, stages: [...stages], stage: stage.dataset.ovStep };
        });
        // A frame slower than the step's wait splits the zoom in two; try again then.
        expect(run.gap).toBeLessThan(120);
        expect(run.during).toEqual(run.during.map(() => 0));
        expect(run.after.filter((k) => k > 0)).toHaveLength(1);
        expect([run.stages, run.stage]).toEqual([['near'], 'farthest']);
      }).toPass();
      const zoom = await page.evaluate(() => Number(/scale\(([^)]+)\)/.exec((document.querySelector('.react-flow__viewport') as HTMLElement).style.transform)![1]));
      expect(zoom).toBeLessThan(0.15);
      expect(await labelSize(page, 'c0')).toBe('90px');
      expect((await overview(page)).filter((c) => !c.readable).map((c) => c.id)).toEqual([]);
    });

    test('a card out of sight while the zoom crosses a step draws at the new step once a pan brings it into sight', async ({ page }) => {
      test.slow();
      await openCanvas(page, 'overview-pan');
      await seed(page, project());
      await overviewAt(page, 0.3, { key: 'overview-pan' });
      await expect(page.locator('.node-outline')).toHaveCount(30);
      const near = await labelSize(page, 'c0');
      // Further out, with the bottom row still below the canvas.
      await overviewAt(page, 0.2, { key: 'overview-pan', y: 300 });
      const view = (await page.locator('.canvas-wrapper .react-flow__pane').boundingBox())!;
      expect((await card(page, 'c24').boundingBox())!.y).toBeGreaterThan(view.y + view.height);
      const far = await labelSize(page, 'c0');
      expect(far).not.toBe(near);
      // A pan with the middle button, pressed on the empty canvas right of the cards, brings the
      // bottom row up into sight: it draws like the rest.
      const at = { x: view.x + view.width - 120, y: view.y + view.height / 2 + 150 };
      expect(await page.evaluate(({ x, y }) => document.elementFromPoint(x, y)?.classList.contains('react-flow__pane'), at)).toBe(true);
      await page.mouse.move(at.x, at.y);
      await page.mouse.down({ button: 'middle' });
      await page.mouse.move(at.x, at.y - 500, { steps: 10 });
      await page.mouse.up({ button: 'middle' });
      await viewSettled(page);
      const b = (await card(page, 'c24').boundingBox())!;
      expect(b.y + b.height / 2).toBeLessThan(view.y + view.height);
      for (const id of ['c24', 'c25', 'c29']) expect(await labelSize(page, id), id).toBe(far);
    });
  });
});
