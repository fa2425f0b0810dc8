import type { Page } from '@playwright/test';
import { expect, test } from './support/fixtures';
import { act, card, openCanvas, seed, state, viewStill } from './editor-helpers';
import { ceiling } from '../../scripts/machine.mjs';

const zoom = (page: Page) =>
  page.evaluate(() => {
    const t = (document.querySelector('.canvas-wrapper .react-flow__viewport') as HTMLElement).style.transform;
    return Number(/scale\(([^)]+)\)/.exec(t)![1]);
  });
const outline = (page: Page, id: string) => card(page, id).locator('.node-shell.node-outline');
const composer = (page: Page, id: string) => card(page, id).locator('textarea.nd-composer-ta');
const cardHeight = (page: Page, id: string) => card(page, id).locator('.nd-card').evaluate((el) => (el as HTMLElement).offsetHeight);
/** The canvas x that lies `px` screen pixels past the right edge of the canvas's view (`y`: past its bottom edge, the canvas y). */
const canvasPastView = (page: Page, px: number, axis: 'x' | 'y' = 'x') =>
  page.evaluate(
    ([px, axis]) => {
      const pane = document.querySelector('.canvas-wrapper .react-flow')!.getBoundingClientRect();
      const m = /translate\(([-\d.e]+)px, ?([-\d.e]+)px\) scale\(([\d.e-]+)\)/.exec((document.querySelector('.canvas-wrapper .react-flow__viewport') as HTMLElement).style.transform)!;
      return axis === 'x' ? (pane.width + px - Number(m[1])) / Number(m[3]) : (pane.height + px - Number(m[2])) / Number(m[3]);
    },
    [px, axis] as const,
  );
const move = (page: Page, id: string, x: number) =>
  act(page, `store.setState({ nodes: s.nodes.map((n) => n.id === ${JSON.stringify(id)} ? { ...n, position: { x: ${x}, y: 0 } } : n) })`);

/** Opens a canvas with two cards side by side and fits the view: both draw their composers. */
async function twoCardsInView(page: Page, canvas: string, [a, kindA]: [string, string], [b, kindB]: [string, string]) {
  await openCanvas(page, canvas);
  await seed(page, [
    { id: a, kind: kindA, x: 0, y: 0 },
    { id: b, kind: kindB, x: 420, y: 0 },
  ]);
  await page.keyboard.press('f');
  await expect(composer(page, a)).toBeVisible();
  await expect(composer(page, b)).toBeVisible();
}

test.describe('cards off screen or too small to read draw their frame only', () => {
  test('a card that leaves the view draws its frame at its drawn height, is set aside further out, and draws its content again when it returns', async ({ page }) => {
    await twoCardsInView(page, 'detail-far', ['near', 'text'], ['far', 'script']);
    const drawn = await cardHeight(page, 'far');
    // The component measures the frame at the height it was drawn at (the head row sits above it).
    const measured = () => page.evaluate(() => (window as any).__debugCanvasStore.getState().nodes.find((n: any) => n.id === 'far').measured?.height);
    await expect.poll(measured).toBe(drawn + 22);

    // Far out: set aside, not laid out at all, while the graph keeps its size for edges and fits;
    // its content is dropped for its frame.
    await move(page, 'far', 20_000);
    await expect(card(page, 'far')).toHaveAttribute('data-aside', '');
    await expect(card(page, 'far')).toBeHidden();
    await expect(composer(page, 'far')).toHaveCount(0);
    await expect(card(page, 'far').locator('.react-flow__handle-left')).toHaveCount(1);
    expect(await measured()).toBe(drawn + 22);

    // Back a little way past the right edge: laid out again, as its frame at the height it was drawn at.
    await move(page, 'far', await canvasPastView(page, 400));
    await expect(card(page, 'far')).not.toHaveAttribute('data-aside', '');
    await expect(outline(page, 'far')).toHaveCount(1);
    expect(await cardHeight(page, 'far')).toBe(drawn);
    // Its handles stay in place for the edges.
    await expect(card(page, 'far').locator('.react-flow__handle-left')).toHaveCount(1);
    await expect.poll(measured).toBe(drawn + 22);

    await move(page, 'far', 420);
    await expect(composer(page, 'far')).toBeVisible();
    await expect(outline(page, 'far')).toHaveCount(0);
    await expect(card(page, 'far')).not.toHaveAttribute('data-aside', '');
  });

  test('a card drawn in full keeps its content a little way off the view, and a card holding the focus is never set aside', async ({ page }) => {
    await twoCardsInView(page, 'detail-keep', ['a', 'text'], ['b', 'text']);
    // Past the margin where cards come to be drawn, but not far: a card already drawn keeps its content.
    await move(page, 'b', await canvasPastView(page, 400));
    await expect
      .poll(() => card(page, 'b').evaluate((el) => el.getBoundingClientRect().left - document.querySelector('.canvas-wrapper .react-flow')!.getBoundingClientRect().right))
      .toBeGreaterThan(240);
    await expect(composer(page, 'b')).toHaveCount(1);
    await expect(outline(page, 'b')).toHaveCount(0);

    // The focus in a card's composer keeps the card laid out, and what is typed there, wherever it goes.
    await composer(page, 'a').click();
    await page.keyboard.type('一座山');
    await move(page, 'a', 30_000);
    await expect(card(page, 'a')).not.toHaveAttribute('data-aside', '');
    await expect(composer(page, 'a')).toBeFocused();
    await page.keyboard.type('和一条河');
    await expect(composer(page, 'a')).toHaveValue('一座山和一条河');
    // Once the focus leaves, the far card is set aside; brought back, it still holds the text.
    await page.locator('.canvas-wrapper .react-flow__pane').click({ position: { x: 20, y: 20 } });
    await expect(card(page, 'a')).toHaveAttribute('data-aside', '');
    await move(page, 'a', 0);
    await expect(composer(page, 'a')).toHaveValue('一座山和一条河');
  });

  test('a card goes aside only well past the margin it comes back within: a view moving back and forth lays no card out again', async ({ page }) => {
    await openCanvas(page, 'detail-leave');
    await seed(page, [
      { id: 'a', kind: 'text', x: 0, y: 0 },
      { id: 'b', kind: 'text', x: 420, y: 0 },
      { id: 'c', kind: 'text', x: 840, y: 0 },
    ]);
    await page.keyboard.press('f');
    await expect(composer(page, 'b')).toBeVisible();
    const place = (moves: Record<string, number>) =>
      act(page, `const m = ${JSON.stringify(moves)}; store.setState({ nodes: s.nodes.map((n) => n.id in m ? { ...n, position: { x: m[n.id], y: 0 } } : n) })`);
    const drawnAt = (id: string, x: number) =>
      expect.poll(() => card(page, id).evaluate((el) => (el as HTMLElement).style.transform)).toContain(`translate(${x}px`);
    // b past the margin within which a card set aside comes back, but not twice as far; c far out.
    // Once c has gone aside, b, in the same pass, has stayed laid out, in full, as it was.
    const between = Math.round(await canvasPastView(page, 1300));
    await place({ b: between, c: 30_000 });
    await expect(card(page, 'c')).toHaveAttribute('data-aside', '');
    expect(await card(page, 'b').getAttribute('data-aside')).toBeNull();
    await expect(composer(page, 'b')).toHaveCount(1);
    // Further out it goes aside and drops its content.
    await place({ b: Math.round(await canvasPastView(page, 2200)) });
    await expect(card(page, 'b')).toHaveAttribute('data-aside', '');
    await expect(composer(page, 'b')).toHaveCount(0);
    // Back where it stayed laid out before, it stays aside; nearer, it comes back, as its frame.
    await place({ b: between });
    await drawnAt('b', between);
    await expect(card(page, 'b')).toHaveAttribute('data-aside', '');
    await place({ b: Math.round(await canvasPastView(page, 600)) });
    await expect(card(page, 'b')).not.toHaveAttribute('data-aside', '');
    await expect(outline(page, 'b')).toHaveCount(1);
  });

  test('a large page opened with no view of its own sets no card aside on the way to its fit; a wheel into the reading zoom then sets every far card aside within two frames', async ({ page }) => {
    test.setTimeout(ceiling(90_000));
    await openCanvas(page, 'detail-aside-pass');
    // 600 cards in a chain, 30 to a row.
    const cols = 30;
    const nodes = Array.from({ length: 600 }, (_, i) => ({ id: `g${i}`, kind: i % 3 === 0 ? 'script' : 'text', x: (i % cols) * 460, y: Math.floor(i / cols) * 620 }));
    const edges = nodes.slice(1).map((n, i) => ({ id: `e${i}`, source: nodes[i]!.id, target: n.id }));
    await seed(page, nodes, edges);
    await expect
      .poll(() => page.evaluate(() => JSON.parse(localStorage.getItem('varnel-canvas-state-v1') ?? '{}').pages?.['detail-aside-pass']?.nodes?.length))
      .toBe(600);
    // Opened again without the view it was left at: the page draws its cards at the first view, then
    // fits them all, gliding out to the overview. Every card set aside from then on is noted.
    await page.addInitScript(() => {
      const key = 'varnel-canvas-state-v1';
      const stored = JSON.parse(localStorage.getItem(key) ?? '{}');
      if (stored.pages?.['detail-aside-pass']) delete stored.pages['detail-aside-pass'].viewport;
      localStorage.setItem(key, JSON.stringify(stored));
      const w = window as unknown as { __asides: number };
      w.__asides = 0;
      new MutationObserver((records) => {
        for (const r of records) if ((r.target as Element).classList.contains('react-flow__node') && (r.target as Element).hasAttribute('data-aside')) w.__asides += 1;
      }).observe(document, { subtree: true, attributes: true, attributeFilter: ['data-aside'] });
    });
    await page.reload();
    await page.locator('.canvas-wrapper .react-flow__pane').waitFor();
    await page.waitForFunction(() => (window as any).__debugCanvasStore.getState().nodes.every((n: any) => n.measured?.width && n.measured?.height));
    await expect.poll(() => zoom(page)).toBeLessThan(0.4);
    await viewStill(page);
    expect(await page.evaluate(() => (window as unknown as { __asides: number }).__asides)).toBe(0);

    // One wheel step into the reading zoom, over the middle of the view. In every frame: the zoom, and
    // how many cards are aside.
    await page.evaluate(() => {
      const w = window as unknown as { __frames: [number, number][]; __watch: boolean };
      w.__frames = [];
      w.__watch = true;
      const viewport = document.querySelector('.canvas-wrapper .react-flow__viewport') as HTMLElement;
      const tick = () => {
        w.__frames.push([Number(/scale\(([^)]+)\)/.exec(viewport.style.transform)![1]), document.querySelectorAll('.react-flow__node[data-aside]').length]);
        if (w.__watch) requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });
    const pane = (await page.locator('.canvas-wrapper .react-flow__pane').boundingBox())!;
    await page.mouse.move(pane.x + pane.width / 2, pane.y + pane.height / 2);
    await page.mouse.wheel(0, -1500);
    await expect.poll(() => zoom(page)).toBeGreaterThanOrEqual(0.4);
    await viewStill(page);
    // Whatever is left to set aside has had time to go.
    await page.waitForFunction(() => new Promise((resolve) => setTimeout(() => requestAnimationFrame(() => resolve(true)), 500)));
    const frames = await page.evaluate(() => {
      const w = window as unknown as { __frames: [number, number][]; __watch: boolean };
      w.__watch = false;
      return w.__frames;
    });
    const reached = frames.findIndex(([z]) => z >= 0.4);
    const last = frames[frames.length - 1]!;
    expect(reached).toBeGreaterThanOrEqual(0);
    // One step: the view went from the overview to its last zoom at once.
    expect(frames[reached]![0]).toBe(last[0]);
    expect(last[1]).toBeGreaterThan(400);
    expect(frames[Math.min(reached + 2, frames.length - 1)]![1]).toBe(last[1]);
  });

  test('an edge drawn in detail keeps its glow off the view, with its dash held, and the dash moves again in sight', async ({ page }) => {
    await openCanvas(page, 'detail-edge-keep');
    await seed(
      page,
      [
        { id: 'a', kind: 'text', x: 0, y: 0 },
        { id: 'b', kind: 'text', x: 420, y: 0 },
        { id: 'c', kind: 'text', x: 0, y: 3000 },
      ],
      [{ id: 'e', source: 'a', target: 'b', animated: true } as never],
    );
    await act(page, `s.setPageViewport({ x: 40, y: 60, zoom: 1 }, 'detail-edge-keep'); store.setState({ hydratedAt: Date.now() })`);
    const edge = page.locator('.react-flow__edge[data-id="e"]');
    const dash = () => edge.locator('.react-flow__edge-path').first().evaluate((p) => getComputedStyle(p).animationPlayState);
    await expect(edge.locator('.edge-halo')).toHaveCount(2);
    await expect.poll(dash).toBe('running');
    await expect(outline(page, 'c')).toHaveCount(1);
    // a and b, and the edge between them, a little way past the right edge; c just below the view,
    // near enough to be drawn in full in a pass between frames: once it is, the edge has been
    // through that pass too.
    const x = Math.round(await canvasPastView(page, 500));
    const below = Math.round(await canvasPastView(page, 100, 'y'));
    await act(page, `store.setState({ nodes: s.nodes.map((n) => ({ ...n, position: n.id === 'c' ? { x: 0, y: ${below} } : { x: n.id === 'a' ? ${x} : ${x + 420}, y: 0 } })) })`);
    await expect(edge.locator('[data-unseen]')).toHaveCount(1);
    await expect.poll(dash).toBe('paused');
    await expect(composer(page, 'c')).toHaveCount(1);
    await expect(edge.locator('.edge-halo')).toHaveCount(2);
    await expect(edge.locator('.edge-still')).toHaveCount(0);
    // Back in sight the dash moves again.
    await act(page, `store.setState({ nodes: s.nodes.map((n) => n.id === 'c' ? n : { ...n, position: { x: n.id === 'a' ? 0 : 420, y: 0 } }) })`);
    await expect(edge.locator('[data-unseen]')).toHaveCount(0);
    await expect.poll(dash).toBe('running');
  });

  test('below the reading zoom a card goes aside past a narrower margin than at reading zoom, and comes back as it comes near', async ({ page }) => {
    await openCanvas(page, 'detail-overview');
    await seed(page, [
      { id: 'a', kind: 'text', x: 0, y: 0 },
      { id: 'b', kind: 'text', x: 420, y: 0 },
    ]);
    const view = (zoom: number) => act(page, `s.setPageViewport({ x: 120, y: 150, zoom: ${zoom} }, 'detail-overview'); store.setState({ hydratedAt: Date.now() })`);
    const drawnAt = (id: string, x: number) =>
      expect.poll(() => card(page, id).evaluate((el) => (el as HTMLElement).style.transform)).toContain(`translate(${x}px`);
    await view(0.3);
    await expect.poll(() => zoom(page)).toBe(0.3);
    // 1,000 screen pixels past the right edge: within the margin a card keeps at reading zoom, past
    // the overview's. It goes aside, and the graph keeps its size and handles.
    const past = Math.round(await canvasPastView(page, 1000));
    await move(page, 'b', past);
    await drawnAt('b', past);
    await expect(card(page, 'b')).toHaveAttribute('data-aside', '');
    await expect(card(page, 'b').locator('.react-flow__handle-left')).toHaveCount(1);
    // Brought near the view at the overview, it comes back as its frame.
    const near = Math.round(await canvasPastView(page, 100));
    await move(page, 'b', near);
    await drawnAt('b', near);
    await expect(card(page, 'b')).not.toHaveAttribute('data-aside', '');
    await expect(outline(page, 'b')).toBeVisible();
    // At reading zoom the same distance on screen keeps it laid out.
    await view(1);
    await expect.poll(() => zoom(page)).toBe(1);
    const readingNear = Math.round(await canvasPastView(page, 100));
    await move(page, 'b', readingNear);
    await drawnAt('b', readingNear);
    await expect(card(page, 'b')).not.toHaveAttribute('data-aside', '');
    const readingPast = Math.round(await canvasPastView(page, 1000));
    await move(page, 'b', readingPast);
    await drawnAt('b', readingPast);
    await page.evaluate(async () => {
      for (let i = 0; i < 10; i += 1) await new Promise((r) => requestAnimationFrame(r));
    });
    expect(await card(page, 'b').getAttribute('data-aside')).toBeNull();
  });

  test('a zoom in past the reading zoom sets the far cards aside all together, and one brought near comes back', async ({ page }) => {
    await openCanvas(page, 'detail-many');
    // 600 cards in a grid, 20 × 30; the view at the overview shows them all.
    await seed(
      page,
      Array.from({ length: 600 }, (_, i) => ({ id: `c${i}`, kind: 'table', x: (i % 20) * 460, y: Math.floor(i / 20) * 400 })),
    );
    const view = (x: number, y: number, zoom: number) =>
      act(page, `s.setPageViewport({ x: ${x}, y: ${y}, zoom: ${zoom} }, 'detail-many'); store.setState({ hydratedAt: Date.now() })`);
    await view(20, 20, 0.1);
    await expect.poll(() => zoom(page)).toBe(0.1);
    await expect(page.locator('.react-flow__node[data-aside]')).toHaveCount(0);
    // Every batch of changes the page sees at once: how many cards went aside in it.
    await page.evaluate(() => {
      const w = window as any;
      w.__asideBatches = [];
      new MutationObserver((records) => {
        const n = records.filter((r) => (r.target as Element).hasAttribute('data-aside') && r.oldValue === null).length;
        if (n > 0) w.__asideBatches.push(n);
      }).observe(document.querySelector('.react-flow__nodes')!, { subtree: true, attributes: true, attributeFilter: ['data-aside'], attributeOldValue: true });
    });
    // Close in on the top left corner: all but the cards near it go aside.
    await view(20, 20, 1);
    await expect.poll(() => page.locator('.react-flow__node[data-aside]').count()).toBeGreaterThan(550);
    // In one pass: a page with some of them aside and the rest still laid out costs every frame far more.
    const batches: number[] = await page.evaluate(() => (window as any).__asideBatches);
    expect(batches).toEqual([await page.locator('.react-flow__node[data-aside]').count()]);
    // One brought near the view comes back.
    await move(page, 'c599', 460);
    await expect(card(page, 'c599')).not.toHaveAttribute('data-aside', '');
  });

  test('cards that a move of the view brings near are drawn a couple a frame, before they come into sight', async ({ page }) => {
    await openCanvas(page, 'detail-warm');
    const setView = (x: number) => act(page, `s.setPageViewport({ x: ${x}, y: 0, zoom: 0.5 }, 'detail-warm'); store.setState({ hydratedAt: Date.now() })`);
    await seed(page, [{ id: 'anchor', kind: 'text', x: 0, y: 0 }]);
    await setView(0);
    await expect.poll(() => zoom(page)).toBe(0.5);
    // Eight cards in a column 600 px past the right edge: laid out, but as frames.
    const x = await canvasPastView(page, 600);
    const ids = Array.from({ length: 8 }, (_, i) => `w${i}`);
    await seed(page, [{ id: 'anchor', kind: 'text', x: 0, y: 0 }, ...ids.map((id, i) => ({ id, kind: 'text', x, y: i * 220 }))]);
    await setView(0);
    await viewStill(page);
    for (const id of ids) await expect(outline(page, id)).toHaveCount(1);
    // How many of them are drawn in full, frame by frame.
    await page.evaluate((ids) => {
      const w = window as any;
      w.__fullByFrame = [];
      const tick = () => {
        w.__fullByFrame.push(ids.filter((id) => document.querySelector(`.react-flow__node[data-id="${id}"] .node-shell:not(.node-outline)`)).length);
        if (w.__fullByFrame.at(-1) < ids.length) requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    }, ids);
    // 450 px to the left: the column stands 150 px past the edge, near the view but out of sight.
    await setView(-450);
    await expect.poll(() => page.evaluate(() => (window as any).__fullByFrame.at(-1))).toBe(ids.length);
    const byFrame: number[] = await page.evaluate(() => (window as any).__fullByFrame);
    const steps = byFrame.slice(1).map((n, i) => n - byFrame[i]);
    expect(Math.max(...steps)).toBeLessThanOrEqual(2);
    expect(steps.filter((n) => n > 0).length).toBeGreaterThanOrEqual(4);
    expect(await canvasPastView(page, 0)).toBeLessThan(x);
  });

  test('an edge far outside the view is set aside with its cards, and comes back with them', async ({ page }) => {
    await openCanvas(page, 'detail-edge-aside');
    await seed(
      page,
      [
        { id: 'a', kind: 'text', x: 0, y: 0 },
        { id: 'b', kind: 'text', x: 420, y: 0 },
        { id: 'c', kind: 'text', x: 840, y: 0 },
      ],
      [
        { id: 'ab', source: 'a', target: 'b' },
        { id: 'bc', source: 'b', target: 'c' },
      ],
    );
    await act(page, `s.setPageViewport({ x: 40, y: 60, zoom: 1 }, 'detail-edge-aside'); store.setState({ hydratedAt: Date.now() })`);
    const svgOf = (id: string) => page.locator(`.react-flow__edges > svg:has(> .react-flow__edge[data-id="${id}"])`);
    await expect(svgOf('bc')).not.toHaveAttribute('data-aside', '');
    // b and c far off: the edge between them goes aside; a's edge to b still crosses the view.
    const place = (x: number) =>
      act(page, `store.setState({ nodes: s.nodes.map((n) => n.id === 'a' ? n : { ...n, position: { x: n.id === 'b' ? ${x} : ${x} + 420, y: 0 } }) })`);
    await place(30_000);
    await expect(svgOf('bc')).toHaveAttribute('data-aside', '');
    await expect(svgOf('bc')).toBeHidden();
    await expect(svgOf('ab')).not.toHaveAttribute('data-aside', '');
    await expect(svgOf('ab')).toBeVisible();
    // Brought back, it is drawn again, between its cards.
    await place(420);
    await expect(svgOf('bc')).not.toHaveAttribute('data-aside', '');
    await expect(svgOf('bc')).toBeVisible();
    const line = page.locator('.react-flow__edge[data-id="bc"] .react-flow__edge-path');
    const from = (await card(page, 'b').boundingBox())!;
    const to = (await card(page, 'c').boundingBox())!;
    await expect.poll(async () => (await line.boundingBox())?.width ?? 0).toBeGreaterThan(0);
    const drawn = (await line.boundingBox())!;
    expect(drawn.x).toBeGreaterThanOrEqual(from.x);
    expect(drawn.x + drawn.width).toBeLessThanOrEqual(to.x + 1);
  });

  test('a card drawn in full runs no motions out of sight and runs them again in sight', async ({ page }) => {
    await openCanvas(page, 'detail-motion');
    await seed(page, [
      { id: 'a', kind: 'text', x: 0, y: 0 },
      { id: 'run', kind: 'text', x: 420, y: 0, data: { status: 'generating', progress: 30 } },
    ]);
    await act(page, `s.setPageViewport({ x: 40, y: 60, zoom: 1 }, 'detail-motion'); store.setState({ hydratedAt: Date.now() })`);
    await expect(card(page, 'run').locator('.nd-skel').first()).toBeVisible();
    await expect(card(page, 'run').locator('.node-generating-overlay')).toBeVisible();
    // The motions that go on for ever (not a fade that ends), what each is doing now, and how many
    // move the skeleton's bars.
    const motions = () =>
      card(page, 'run').evaluate((el) => {
        const endless = document
          .getAnimations()
          .filter((a) => el.contains((a.effect as KeyframeEffect).target) && a.effect!.getComputedTiming().iterations === Infinity);
        const states = endless.map((a) => a.playState);
        const bars = endless.filter((a) => ((a.effect as KeyframeEffect).target as Element).matches('.nd-skel')).length;
        return { count: states.length, running: states.filter((s) => s === 'running').length, bars };
      });
    const inSight = await motions();
    // The two spinners (badge and overlay) turn; the bars under the overlay stand still.
    expect(inSight.count).toBeGreaterThanOrEqual(2);
    expect(inSight.running).toBe(inSight.count);
    expect(inSight.bars).toBe(0);
    // 100 px past the right edge: still drawn in full, with no motion left (a held one would still
    // take a layer of its own).
    await move(page, 'run', await canvasPastView(page, 100));
    await expect(card(page, 'run').locator('.node-shell')).toHaveAttribute('data-unseen', '');
    await expect(outline(page, 'run')).toHaveCount(0);
    await expect.poll(async () => (await motions()).count).toBe(0);
    // Back in sight, they go on.
    await move(page, 'run', 420);
    await expect(card(page, 'run').locator('.node-shell')).not.toHaveAttribute('data-unseen', '');
    await expect.poll(async () => (await motions()).running).toBe(inSight.count);
  });

  test('below the reading zoom every card draws its frame and the dashes of the edges stand still', async ({ page }) => {
    await openCanvas(page, 'detail-zoom');
    await seed(
      page,
      [
        { id: 'a', kind: 'text', x: 0, y: 0 },
        { id: 'b', kind: 'image', x: 600, y: 0 },
      ],
      [{ id: 'e', source: 'a', target: 'b', animated: true } as never],
    );
    const path = page.locator('.react-flow__edge[data-id="e"] .react-flow__edge-path');
    await page.keyboard.press('f');
    await expect(composer(page, 'b')).toBeVisible();
    await expect(path).not.toHaveClass(/edge-still/);

    await move(page, 'b', 6000);
    await page.keyboard.press('f');
    await expect.poll(() => zoom(page)).toBeLessThan(0.4);
    await expect(outline(page, 'a')).toHaveCount(1);
    await expect(outline(page, 'b')).toHaveCount(1);
    // Now long, the edge is drawn in pieces: every one of them stands still.
    await expect
      .poll(() => path.evaluateAll((ps) => ps.length > 1 && ps.every((p) => p.classList.contains('edge-still') && getComputedStyle(p).animationName === 'none')))
      .toBe(true);
  });

  test('below the reading zoom a card shows its handles under the pointer, and they still start and take connections', async ({ page }) => {
    await openCanvas(page, 'detail-connect');
    await seed(page, [
      { id: 'a', kind: 'text', x: 0, y: 0 },
      { id: 'b', kind: 'image', x: 900, y: 0 },
    ]);
    await act(page, `s.setPageViewport({ x: 120, y: 150, zoom: 0.3 }, 'detail-connect'); store.setState({ hydratedAt: Date.now() })`);
    await expect(outline(page, 'a')).toHaveCount(1);
    await expect(outline(page, 'b')).toHaveCount(1);
    const handle = (id: string, side: string) => card(page, id).locator(`.react-flow__handle-${side}`);
    const centre = (id: string, side: string) =>
      handle(id, side).evaluate((el) => {
        const r = el.getBoundingClientRect();
        return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
      });
    // At rest no handle shows; the pointer on a card shows its two.
    await expect(handle('a', 'right')).toHaveCSS('visibility', 'hidden');
    const frame = (await card(page, 'a').locator('.nd-card').boundingBox())!;
    await page.mouse.move(frame.x + frame.width / 2, frame.y + frame.height / 2);
    await expect(handle('a', 'right')).toHaveCSS('visibility', 'visible');
    await expect(handle('b', 'left')).toHaveCSS('visibility', 'hidden');

    // A drag from a's right handle onto b's left one connects them, though b's handles are hidden.
    const from = await centre('a', 'right');
    const to = await centre('b', 'left');
    await page.mouse.move(from.x, from.y, { steps: 4 });
    await page.mouse.down();
    await page.mouse.move((from.x + to.x) / 2, to.y, { steps: 5 });
    await page.mouse.move(to.x, to.y, { steps: 5 });
    await page.mouse.up();
    await expect.poll(async () => (await state(page)).edges.map((e: { source: string; target: string }) => [e.source, e.target])).toEqual([['a', 'b']]);
  });

  test('below the reading zoom a selected card shows the discs of its handles, as under the pointer', async ({ page }) => {
    await openCanvas(page, 'detail-discs');
    await seed(page, [
      { id: 'a', kind: 'text', x: 0, y: 0 },
      { id: 'b', kind: 'text', x: 900, y: 0 },
    ]);
    await act(page, `s.setPageViewport({ x: 120, y: 150, zoom: 0.35 }, 'detail-discs'); store.setState({ hydratedAt: Date.now() })`);
    await expect(outline(page, 'a')).toHaveCount(1);
    // The brightest grey on the page just right of the frame's right edge, level with its handle
    // (no part of the frame itself): the disc's ring and plus sign are, the canvas and the
    // selected frame's faint glow are not.
    const brightest = async () => {
      const edge = (await card(page, 'a').locator('.nd-card').boundingBox())!;
      const h = (await card(page, 'a').locator('.react-flow__handle-right').boundingBox())!;
      const clip = { x: edge.x + edge.width + 1, y: h.y + h.height / 2 - 6, width: 9, height: 12 };
      const png = (await page.screenshot({ clip, animations: 'disabled' })).toString('base64');
      return page.evaluate(async (png) => {
        const img = new Image();
        img.src = `data:image/png;base64,${png}`;
        await img.decode();
        const c = document.createElement('canvas');
        [c.width, c.height] = [img.width, img.height];
        const g = c.getContext('2d')!;
        g.drawImage(img, 0, 0);
        const d = g.getImageData(0, 0, c.width, c.height).data;
        let max = 0;
        for (let i = 0; i < d.length; i += 4) max = Math.max(max, Math.min(d[i], d[i + 1], d[i + 2]));
        return max;
      }, png);
    };
    expect(await brightest()).toBeLessThan(60);
    // Selected, and then hovered instead: a disc with its plus sign where the handle stands.
    await act(page, `s.setSelectedNodes(['a'])`);
    await expect.poll(brightest).toBeGreaterThan(80);
    await act(page, `s.setSelectedNodes([])`);
    await expect.poll(brightest).toBeLessThan(60);
    const frame = (await card(page, 'a').locator('.nd-card').boundingBox())!;
    await page.mouse.move(frame.x + frame.width / 2, frame.y + frame.height / 2);
    await expect.poll(brightest).toBeGreaterThan(80);
  });

  test('a card with the focus keeps its content while the view zooms away from it', async ({ page }) => {
    await openCanvas(page, 'detail-focus');
    await seed(page, [
      { id: 'typed', kind: 'text', x: 0, y: 0 },
      { id: 'other', kind: 'text', x: 420, y: 0 },
    ]);
    const field = composer(page, 'typed');
    await field.click();
    await field.pressSequentially('远景');
    const pane = await page.locator('.canvas-wrapper .react-flow__pane').boundingBox();
    await page.mouse.move(pane!.x + pane!.width - 40, pane!.y + pane!.height - 120);
    while ((await zoom(page)) >= 0.4) await page.mouse.wheel(0, 400);
    await expect(outline(page, 'other')).toHaveCount(1);
    await expect(outline(page, 'typed')).toHaveCount(0);
    await expect(field).toBeFocused();
    await field.pressSequentially('图');
    await expect(field).toHaveValue('远景图');

    await field.blur();
    await expect(outline(page, 'typed')).toHaveCount(1);
  });

  test('a new card of every kind, never drawn yet, draws its frame at the height it has when drawn in full', async ({ page }) => {
    const kinds = ['text', 'image', 'video', 'audio', 'script', 'table', 'director', 'video-edit'];
    await openCanvas(page, 'detail-idle');
    // Far apart, the first fit shows them all well below the reading zoom: frames only, never drawn.
    await seed(page, kinds.map((kind, i) => ({ id: kind, kind, x: i * 1200, y: 0 })));
    expect(await zoom(page)).toBeLessThan(0.4);
    const heights = async () => Object.fromEntries(await Promise.all(kinds.map(async (k) => [k, await cardHeight(page, k)] as const)));
    for (const k of kinds) await expect(outline(page, k)).toHaveCount(1);
    const framed = await heights();

    // Two rows of four, fitted: every card in sight at reading zoom, drawn in full.
    await act(page, `store.setState({ nodes: s.nodes.map((n, i) => ({ ...n, position: { x: (i % 4) * 420, y: Math.floor(i / 4) * 900 } })) })`);
    await page.keyboard.press('f');
    await expect.poll(() => zoom(page)).toBeGreaterThanOrEqual(0.4);
    for (const k of kinds) await expect(outline(page, k)).toHaveCount(0);
    expect(await heights()).toEqual(framed);
  });

  test('opened again at the overview, a card drawn before keeps the height it was drawn at', async ({ page }) => {
    await openCanvas(page, 'detail-reopen');
    await seed(page, [
      { id: 'done', kind: 'text', x: 0, y: 0, data: { status: 'done', result: '第一段结果\n两行文字' } },
      { id: 'next', kind: 'script', x: 420, y: 0 },
    ]);
    await page.keyboard.press('f');
    await expect(outline(page, 'done')).toHaveCount(0);
    const drawn = await cardHeight(page, 'done');

    // A text card far off joins, never drawn; a fit of all three shows the overview.
    await act(page, `const id = s.addNode('text', { x: 9000, y: 0 }); store.setState({ nodes: store.getState().nodes.map((n) => (n.id === id ? { ...n, id: 'far' } : n)) })`);
    await page.keyboard.press('f');
    await expect.poll(() => zoom(page)).toBeLessThan(0.4);
    // Both drawn as frames in the view (the far card, set aside while it lay far off, comes back with the fit).
    await expect(outline(page, 'done')).toBeVisible();
    await expect(outline(page, 'far')).toBeVisible();
    expect(await cardHeight(page, 'done')).toBe(drawn);
    const idle = await cardHeight(page, 'far');
    expect(idle).not.toBe(drawn);

    // Saved with the far card and the overview's view.
    const saved = () =>
      page.evaluate(() => {
        const page = JSON.parse(localStorage.getItem('varnel-canvas-state-v1') ?? '{}').pages?.['detail-reopen'];
        return Boolean(page?.nodes?.some((n: { id: string }) => n.id === 'far') && page.viewport?.zoom < 0.4);
      });
    await expect.poll(saved).toBe(true);
    await page.reload();
    await page.locator('.canvas-wrapper .react-flow__pane').waitFor();
    await expect.poll(() => zoom(page)).toBeLessThan(0.4);
    await expect(outline(page, 'done')).toBeVisible();
    await expect(outline(page, 'far')).toBeVisible();
    expect(await cardHeight(page, 'done')).toBe(drawn);
    expect(await cardHeight(page, 'far')).toBe(idle);
  });
  test('below the reading zoom, the cards a zoom in keeps in sight get their content ready under their frames; a wheel step into the reading zoom shows it in that frame, built before', async ({ page }) => {
    await openCanvas(page, 'detail-ready');
    // A card of every kind, in two rows of four: a picture with its result, one running, one with a
    // compliance badge, and one selected (toolbar, delete button and resize corners).
    const kinds = ['text', 'image', 'video', 'audio', 'script', 'table', 'director', 'video-edit'];
    const data: Record<string, Record<string, unknown>> = {
      text: { complianceResult: 'pass' },
      image: { status: 'done', result: 'data:image/svg+xml,<svg xmlns="http://www.w3.org/2000/svg" width="4" height="3"/>' },
      audio: { status: 'generating', progress: 40 },
    };
    const ids = kinds.map((k) => `r-${k}`);
    await seed(
      page,
      kinds.map((kind, i) => ({ id: `r-${kind}`, kind, x: (i % 4) * 380, y: Math.floor(i / 4) * 800, data: data[kind] })),
    );
    await act(page, `s.setSelectedNodes(['r-script'])`);
    // The cards in the middle of the view at zoom 0.3.
    const pane = (await page.locator('.canvas-wrapper .react-flow__pane').boundingBox())!;
    const [x, y] = [pane.width / 2 - 740 * 0.3, pane.height / 2 - 780 * 0.3];
    await act(page, `s.setPageViewport({ x: ${x}, y: ${y}, zoom: 0.3 }, 'detail-ready'); store.setState({ hydratedAt: Date.now() })`);
    await expect.poll(() => zoom(page)).toBe(0.3);
    // Each draws its frame alone, as every card at this zoom; its content is in the page, taking no room.
    const shownParts = (id: string) =>
      card(page, id).evaluate((el) =>
        [...el.querySelectorAll('.node-shell > *, .nd-card > *')]
          .filter((c) => c.getClientRects().length > 0 && !c.matches('.nd-card, .react-flow__handle, .nd-ov-thumb, .nd-ov'))
          .map((c) => c.className),
      );
    for (const id of ids) {
      await expect(outline(page, id)).toBeVisible();
      await expect(card(page, id).locator('.nd-body')).toHaveCount(1);
      expect(await shownParts(id), id).toEqual([]);
    }
    await expect(card(page, 'r-script').locator('.nd-ftb')).toHaveCount(1);
    await expect(card(page, 'r-image').locator('.nd-ov-thumb')).toBeVisible();
    // Each body marked: one built again would come without the mark.
    await page.evaluate(() => document.querySelectorAll<HTMLElement>('.react-flow__node .nd-body').forEach((el) => (el.dataset.ready = 'yes')));
    // In the first frame at the reading zoom: which cards show their content, and with the body built before.
    await page.evaluate((ids) => {
      const w = window as any;
      w.__atReading = null;
      const tick = () => {
        const t = (document.querySelector('.canvas-wrapper .react-flow__viewport') as HTMLElement).style.transform;
        if (Number(/scale\(([^)]+)\)/.exec(t)![1]) < 0.4) return requestAnimationFrame(tick);
        w.__atReading = ids.map((id) => {
          const body = document.querySelector<HTMLElement>(`.react-flow__node[data-id="${id}"] .nd-body`);
          return `${id}:${document.querySelector(`.react-flow__node[data-id="${id}"] .node-shell.node-outline`) ? 'frame' : 'full'}:${body && body.getClientRects().length > 0 ? body.dataset.ready : 'no body'}`;
        });
      };
      requestAnimationFrame(tick);
    }, ids);
    // One wheel step about the middle of the view: 0.3 to about 0.42.
    await page.mouse.move(pane.x + pane.width / 2, pane.y + pane.height / 2);
    await page.mouse.wheel(0, -250);
    await expect.poll(() => page.evaluate(() => (window as any).__atReading)).toEqual(ids.map((id) => `${id}:full:yes`));
  });
});
