import type { Page } from '@playwright/test';
import { expect, test } from './support/fixtures';
import { act, card, openCanvas, seed, state, viewSettled } from './editor-helpers';
import { goToCanvas } from './composer-helpers';
import { boxOf, viewStill } from './menu-helpers';

const pair = [
  { id: 'n1', kind: 'text', x: 0, y: 0 },
  { id: 'n2', kind: 'text', x: 700, y: 0 },
];

async function box(page: Page, selector: string) {
  const b = await page.locator(selector).first().boundingBox();
  if (!b) throw new Error(`no box for ${selector}`);
  return b;
}

/** The view's position (rounded to pixels) and zoom, as drawn. */
const viewport = (page: Page) =>
  page.evaluate(() => {
    const m = new DOMMatrix(getComputedStyle(document.querySelector('.react-flow__viewport')!).transform);
    return { x: Math.round(m.e), y: Math.round(m.f), zoom: Math.round(m.a * 1000) / 1000 };
  });

/** A point on empty canvas: below the seeded row of cards. */
async function emptyPoint(page: Page) {
  const wrap = await box(page, '.canvas-wrapper');
  return { x: wrap.x + wrap.width / 2, y: wrap.y + wrap.height - 120 };
}

test.describe('double press on the canvas', () => {
  const rows = [
    { name: '400 ms and 5 px apart on empty canvas opens the slash menu', gap: 400, dx: 5, onNode: false, opens: true },
    { name: '600 ms apart does not', gap: 600, dx: 0, onNode: false, opens: false },
    { name: '8 px apart does not', gap: 100, dx: 8, onNode: false, opens: false },
    { name: 'two presses on a card never do', gap: 100, dx: 0, onNode: true, opens: false },
  ];
  for (const row of rows) {
    test(row.name, async ({ page }) => {
      await page.clock.install({ time: new Date('2026-01-01T00:00:00Z') });
      await openCanvas(page, 'dbl');
      await seed(page, pair);
      await page.clock.runFor(500);
      await page.clock.pauseAt(new Date('2026-01-02T00:00:00Z'));
      const at = row.onNode ? await box(page, '.react-flow__node[data-id="n1"] .nd-head') : await emptyPoint(page);
      const x = at.x + 4;
      const y = at.y + 4;
      await page.mouse.move(x, y);
      await page.mouse.down();
      await page.mouse.up();
      await page.clock.runFor(row.gap);
      await page.mouse.move(x + row.dx, y);
      await page.mouse.down();
      await page.mouse.up();
      const s = await state(page);
      expect(s.slashOpen).toBe(row.opens);
      if (row.opens) {
        expect(await page.evaluate(() => (window as any).__slashPos)).toEqual({ x: x + row.dx, y });
      }
    });
  }
});

test.describe('right click', () => {
  test('pane, node and edge each set their menu state', async ({ page }) => {
    await openCanvas(page, 'ctx');
    await seed(page, pair, [{ id: 'e12', source: 'n1', target: 'n2' }]);
    await page.keyboard.press('f');
    await expect(card(page, 'n2')).toBeInViewport();
    await viewStill(page);

    // The reopening flag is up for a moment only: every value written to it is kept, so a slow
    // machine cannot miss it.
    await page.evaluate(() => {
      const w = window as any;
      let value = w.__ctxMenuReopening;
      w.__ctxReopeningWrites = [];
      Object.defineProperty(w, '__ctxMenuReopening', {
        configurable: true,
        get: () => value,
        set: (v) => {
          value = v;
          w.__ctxReopeningWrites.push(v);
        },
      });
    });
    const p = await emptyPoint(page);
    await page.mouse.click(p.x, p.y, { button: 'right' });
    const pane = (await state(page)).contextMenu;
    expect(pane).toMatchObject({ type: 'pane', x: p.x, y: p.y });
    expect(typeof pane.flowX).toBe('number');
    await expect.poll(() => page.evaluate(() => (window as any).__ctxReopeningWrites)).toEqual([true, false]);

    // While a menu is shown its overlay takes every press; Escape closes it first.
    await page.keyboard.press('Escape');
    await card(page, 'n1').locator('.nd-head').click({ button: 'right' });
    expect((await state(page)).contextMenu).toMatchObject({ type: 'node', nodeId: 'n1' });

    const left = await box(page, '.react-flow__node[data-id="n1"] .nd-card');
    const right = await box(page, '.react-flow__node[data-id="n2"] .nd-card');
    const shell = await box(page, '.react-flow__node[data-id="n1"] .node-shell');
    await page.keyboard.press('Escape');
    await page.mouse.click((left.x + left.width + right.x) / 2, shell.y + shell.height / 2, { button: 'right' });
    expect((await state(page)).contextMenu).toMatchObject({ type: 'edge', edgeId: 'e12' });

    // A new right click on empty canvas replaces whatever menu is shown.
    await page.mouse.click(p.x - 30, p.y, { button: 'right' });
    expect((await state(page)).contextMenu).toMatchObject({ type: 'pane', x: p.x - 30 });
  });
});

test.describe('connections', () => {
  async function dragFromHandle(page: Page, to: { x: number; y: number }) {
    await card(page, 'n1').locator('.nd-head').hover();
    const h = await box(page, '.react-flow__node[data-id="n1"] .react-flow__handle-right');
    await page.mouse.move(h.x + h.width / 2, h.y + h.height / 2);
    await page.mouse.down();
    await page.mouse.move(to.x - 40, to.y, { steps: 5 });
    await page.mouse.move(to.x, to.y, { steps: 3 });
    await page.mouse.up();
  }

  test('dropped on empty canvas opens the drop list; dropped on a card connects with the new-edge style', async ({ page }) => {
    await openCanvas(page, 'conn');
    await seed(page, pair);
    await page.keyboard.press('f');
    await expect(card(page, 'n2')).toBeInViewport();

    const p = await emptyPoint(page);
    await dragFromHandle(page, p);
    const pending = page.locator('.slash-menu', { hasText: '添加到画布' });
    await expect(pending).toBeVisible();
    expect((await state(page)).edges).toEqual([]);
    // A click on empty canvas clears it.
    await page.mouse.click(p.x - 100, p.y);
    await expect(pending).toHaveCount(0);

    // On the middle of a card, far from its handle: neither a connection nor the drop menu.
    const target = await box(page, '.react-flow__node[data-id="n2"] .nd-card');
    await dragFromHandle(page, { x: target.x + target.width / 2, y: target.y + 30 });
    await expect(pending).toHaveCount(0);
    expect((await state(page)).edges).toEqual([]);
    // On the card near its input handle: connected.
    const shell = await box(page, '.react-flow__node[data-id="n2"] .node-shell');
    await dragFromHandle(page, { x: target.x + 12, y: shell.y + shell.height / 2 + 10 });
    await expect(pending).toHaveCount(0);
    const s = await state(page);
    expect(s.edges).toHaveLength(1);
    expect(s.edges[0]).toMatchObject({
      id: 'flow-edge-n1-n2',
      source: 'n1',
      target: 'n2',
      sourceHandle: null,
      targetHandle: null,
      style: { stroke: '#4da6ff', strokeWidth: 2, strokeDasharray: '5 3' },
    });
  });
});

test.describe('drop from the add-node panel', () => {
  async function drop(page: Page, type: string, value: string, at: { x: number; y: number }) {
    await page.evaluate(
      ({ type, value, at }) => {
        const pane = document.querySelector('.canvas-wrapper .react-flow__pane')!;
        const dt = new DataTransfer();
        dt.setData(type, value);
        const over = new DragEvent('dragover', { dataTransfer: dt, clientX: at.x, clientY: at.y, bubbles: true, cancelable: true });
        pane.dispatchEvent(over);
        pane.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, clientX: at.x, clientY: at.y, bubbles: true, cancelable: true }));
        return over.defaultPrevented && dt.dropEffect;
      },
      { type, value, at },
    );
  }

  test('adds a node of a known kind at the drop point and ignores anything else', async ({ page }) => {
    await openCanvas(page, 'drop');
    const p = await emptyPoint(page);
    for (const [type, value] of [
      ['application/x-canvas-node', 'not-a-kind'],
      ['application/x-canvas-node', '<img src=x onerror=alert(1)>'],
      ['text/plain', 'image'],
    ]) {
      await drop(page, type, value, p);
    }
    expect((await state(page)).nodes).toEqual([]);
    await drop(page, 'application/x-canvas-node', 'image', p);
    const s = await state(page);
    expect(s.nodes.map((n) => n.type)).toEqual(['image']);
    const flowPoint = await page.evaluate(() => {
      const vp = document.querySelector('.react-flow__viewport') as HTMLElement;
      return getComputedStyle(vp).transform;
    });
    expect(flowPoint).toContain('matrix');
    // The dropped node is centred once measured.
    await expect(card(page, s.nodes[0].id)).toBeInViewport();
    await expect.poll(async () => (await page.evaluate(() => (window as any).__debugCanvasStore.getState().pendingCenterNodeId))).toBeNull();
  });
});

test.describe('toolbar', () => {
  test('buttons and their states', async ({ page }) => {
    await openCanvas(page, 'tools');
    const layout = page.getByRole('button', { name: '整理画布' });
    await expect(layout).toBeDisabled();
    await expect(layout).toHaveAttribute('title', '自动整理画布：按连线分层排列，可 Ctrl+Z 撤销');
    await expect(page.getByRole('button', { name: '运行中' })).toHaveCount(0);

    await seed(page, [...pair, { id: 'n3', kind: 'image', x: 100, y: 50 }], [{ id: 'e12', source: 'n1', target: 'n2' }]);
    await expect(layout).toBeEnabled();
    const before = await state(page);
    await layout.click();
    const after = await state(page);
    expect(after.nodes.map((n) => n.position)).not.toEqual(before.nodes.map((n) => n.position));
    expect(after.pastLength).toBe(before.pastLength + 1);

    const edgesBtn = page.getByRole('button', { name: '隐藏连线' });
    await expect(edgesBtn).toHaveAttribute('title', '隐藏节点连线 (Shift+E)');
    await expect(page.locator('.react-flow__edge')).toHaveCount(1);
    await edgesBtn.click();
    const shown = page.getByRole('button', { name: '显示连线' });
    await expect(shown).toHaveClass(/is-active/);
    await expect(shown).toHaveAttribute('aria-pressed', 'true');
    await expect(shown).toHaveAttribute('title', '显示节点连线 (Shift+E)');
    await expect(page.locator('.react-flow__edge')).toHaveCount(0);
    await shown.click();

    const snap = page.getByRole('button', { name: '网格吸附' });
    await expect(snap).toHaveAttribute('title', '开启网格吸附：拖动节点时对齐网格 (Shift+G)');
    await snap.click();
    await expect(snap).toHaveClass(/is-active/);
    await expect(snap).toHaveAttribute('title', '关闭网格吸附 (Shift+G)');
    expect((await state(page)).gridSnap).toBe(true);

    await act(page, `s.setNodeStatus('n3', 'waiting')`);
    const running = page.getByRole('button', { name: '运行中' });
    await expect(running).toHaveClass(/cv-tool-running/);
    await running.click();
    expect((await state(page)).selectedNodeIds).toEqual(['n3']);
    await expect(card(page, 'n3')).toBeInViewport();

    await page.getByRole('button', { name: '快捷键' }).click();
    await expect(page.locator('.canvas-wrapper')).toHaveAttribute('data-help-open', 'true');
  });
});

test.describe('panning', () => {
  /** Drags from `from` by (dx, dy) with `button`, Space held when asked. */
  async function drag(page: Page, from: { x: number; y: number }, dx: number, dy: number, button: 'left' | 'middle', space = false) {
    await page.mouse.move(from.x, from.y);
    if (space) await page.keyboard.down('Space');
    await page.mouse.down({ button });
    await page.mouse.move(from.x + dx, from.y + dy, { steps: 6 });
    await page.mouse.up({ button });
    if (space) await page.keyboard.up('Space');
  }
  const middleOf = async (page: Page, selector: string) => {
    const b = await box(page, selector);
    return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
  };

  test('the middle button pans from anywhere on the canvas: empty canvas, a card, an edge; not from a text field', async ({ page }) => {
    await openCanvas(page, 'pan-anywhere');
    await seed(page, pair, [{ id: 'e1', source: 'n1', target: 'n2' }]);
    // The page's first fit takes the cards once they are drawn; the pans start from where it ends.
    await viewSettled(page);
    const before = await state(page);
    const spots = {
      'empty canvas': await emptyPoint(page),
      'a card': await middleOf(page, '.react-flow__node[data-id="n1"] .nd-head'),
      'an edge': await page.evaluate(() => {
        const path = document.querySelector('.react-flow__edge[data-id="e1"] .react-flow__edge-path') as SVGPathElement;
        const p = path.getPointAtLength(path.getTotalLength() / 2);
        const m = path.getScreenCTM()!;
        return { x: p.x * m.a + m.e, y: p.y * m.d + m.f };
      }),
    };
    for (const [where, at] of Object.entries(spots)) {
      const view = await viewport(page);
      await drag(page, at, -120, 40, 'middle');
      await expect.poll(() => viewport(page), where).toEqual({ ...view, x: view.x - 120, y: view.y + 40 });
    }
    // Nothing was dragged, selected or connected on the way.
    const after = await state(page);
    expect(after.nodes.map((n) => n.position)).toEqual(before.nodes.map((n) => n.position));
    expect([after.selectedNodeIds, after.edges.length]).toEqual([[], 1]);

    const view = await viewport(page);
    await drag(page, await middleOf(page, '.react-flow__node[data-id="n1"] textarea'), -120, 40, 'middle');
    expect(await viewport(page)).toEqual(view);
  });

  test('a pan by drag holds the pointer on the pane until the button is let go', async ({ page }) => {
    await openCanvas(page, 'pan-hold');
    await seed(page, pair);
    await viewSettled(page);
    await page.evaluate(() => addEventListener('pointerdown', (e) => ((window as any).__press = e.pointerId), true));
    const held = () => page.evaluate(() => document.querySelector('.canvas-wrapper .react-flow__pane')!.hasPointerCapture((window as any).__press));
    const view = await viewport(page);

    // The middle button from a card: the press alone holds nothing (the card under it still takes
    // it), the drag does, and letting go frees it.
    const at = await middleOf(page, '.react-flow__node[data-id="n1"] .nd-head');
    await page.mouse.move(at.x, at.y);
    await page.mouse.down({ button: 'middle' });
    expect(await held()).toBe(false);
    await page.mouse.move(at.x - 60, at.y + 20, { steps: 4 });
    expect(await held()).toBe(true);
    await page.mouse.up({ button: 'middle' });
    expect(await held()).toBe(false);

    // A left drag on empty canvas with Space held pans, and holds the pointer as it does.
    const from = await emptyPoint(page);
    await page.keyboard.down('Space');
    await expect(page.locator('.canvas-wrapper .react-flow.space-pan-active')).toHaveCount(1);
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(from.x - 60, from.y + 20, { steps: 4 });
    expect(await held()).toBe(true);
    await page.mouse.up();
    await page.keyboard.up('Space');
    expect(await held()).toBe(false);
    await expect.poll(() => viewport(page)).toEqual({ ...view, x: view.x - 120, y: view.y + 40 });
  });

  test('while Space is held a left drag on a card pans instead of dragging it, and leaves the selection as it was', async ({ page }) => {
    await openCanvas(page, 'pan-space');
    await seed(page, pair);
    await page.locator('.react-flow__node[data-id="n2"] .nd-head').click();
    await expect.poll(async () => (await state(page)).selectedNodeIds).toEqual(['n2']);
    const before = await state(page);
    const view = await viewport(page);
    await drag(page, await middleOf(page, '.react-flow__node[data-id="n1"] .nd-head'), 90, -30, 'left', true);
    await expect.poll(() => viewport(page)).toEqual({ ...view, x: view.x + 90, y: view.y - 30 });
    const after = await state(page);
    expect(after.nodes.map((n) => n.position)).toEqual(before.nodes.map((n) => n.position));
    expect(after.selectedNodeIds).toEqual(['n2']);
    // Without Space the same drag moves the card, as before.
    await drag(page, await middleOf(page, '.react-flow__node[data-id="n1"] .nd-head'), 90, 0, 'left');
    await expect.poll(async () => (await state(page)).nodes.find((n) => n.id === 'n1')!.position.x).toBeGreaterThan(before.nodes.find((n) => n.id === 'n1')!.position.x);
    expect(await viewport(page)).toEqual({ ...view, x: view.x + 90, y: view.y - 30 });
  });
});

test.describe('page viewports', () => {

  test('each page keeps its own viewport; a new page is fitted at zoom 1 at most', async ({ page }) => {
    await openCanvas(page, 'pa');
    await seed(page, [{ id: 'a1', kind: 'text', x: 0, y: 0 }]);
    const wrap = await box(page, '.canvas-wrapper');
    await page.mouse.move(wrap.x + 300, wrap.y + 300);
    await page.mouse.wheel(0, 400);
    await expect.poll(async () => (await state(page)).pageViewports.pa?.zoom ?? 1).toBeLessThan(0.9);
    await expect.poll(async () => (await state(page)).pageViewports.pa).toEqual(await viewport(page).then((v) => expect.objectContaining({ zoom: expect.closeTo(v.zoom, 2) })));
    const saved = (await state(page)).pageViewports.pa;

    await goToCanvas(page, 'pb');
    await seed(page, [{ id: 'b1', kind: 'text', x: 5000, y: 5000 }]);
    await goToCanvas(page, 'pa');
    await goToCanvas(page, 'pb');
    // Never seen before with a viewport: the graph is fitted, zoom capped at 1.
    await expect(card(page, 'b1')).toBeInViewport();
    expect((await viewport(page)).zoom).toBeLessThanOrEqual(1);

    await goToCanvas(page, 'pa');
    await expect.poll(async () => (await viewport(page)).zoom).toBeCloseTo(saved.zoom, 2);
    const v = await viewport(page);
    expect(Math.abs(v.x - saved.x)).toBeLessThanOrEqual(1);
    expect(Math.abs(v.y - saved.y)).toBeLessThanOrEqual(1);
  });

  test('a page with a view of its own is drawn at that view from its first frame: on coming back to it and on opening it', async ({ page }) => {
    await openCanvas(page, 'va');
    const row = Array.from({ length: 12 }, (_, i) => ({ id: `a${i}`, kind: 'text', x: (i % 6) * 460, y: Math.floor(i / 6) * 620 }));
    await seed(page, row);
    const saved = { x: -600, y: -350, zoom: 0.6 };
    await act(page, `s.setPageViewport(${JSON.stringify(saved)}, 'va'); store.setState({ hydratedAt: Date.now() })`);
    await expect.poll(() => viewport(page)).toEqual(saved);
    await goToCanvas(page, 'vb');
    await seed(page, [{ id: 'b1', kind: 'text', x: 5000, y: 5000 }]);
    await expect(card(page, 'b1')).toBeInViewport();

    // Every frame that shows the page's cards, with the view it shows them at.
    const record = () => {
      const w = window as unknown as { __views: string[] };
      w.__views = [];
      const tick = () => {
        const shown = document.querySelector<HTMLElement>('.react-flow__node[data-id="a0"]');
        if (shown && shown.style.visibility !== 'hidden') {
          const m = new DOMMatrix(getComputedStyle(document.querySelector('.react-flow__viewport')!).transform);
          w.__views.push(`${Math.round(m.e)},${Math.round(m.f)},${Math.round(m.a * 1000) / 1000}`);
        }
        requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    };
    const views = () => page.evaluate(() => [...new Set((window as unknown as { __views: string[] }).__views)]);
    const frames = () => page.evaluate(() => (window as unknown as { __views: string[] }).__views.length);
    const at = `${saved.x},${saved.y},${saved.zoom}`;

    await page.evaluate(record);
    await goToCanvas(page, 'va');
    await expect.poll(frames).toBeGreaterThan(10);
    expect(await views()).toEqual([at]);

    // Opened afresh from what was saved.
    await expect.poll(() => page.evaluate(() => localStorage.getItem('varnel-canvas-state-v1')?.includes('"vb"') ?? false)).toBe(true);
    await page.addInitScript(record);
    await page.reload();
    await expect.poll(frames).toBeGreaterThan(10);
    expect(await views()).toEqual([at]);
  });

  /** Page `a` with one card and the saved view `saved`, shown; then page `b` with one card at `bAt`, shown. */
  const savedThenOther = async (page: Page, a: string, b: string, bAt: { x: number; y: number }) => {
    const saved = { x: 100, y: 80, zoom: 0.6 };
    await openCanvas(page, a);
    await seed(page, [{ id: 'a1', kind: 'text', x: 0, y: 0 }]);
    await act(page, `s.setPageViewport(${JSON.stringify(saved)}, '${a}'); store.setState({ hydratedAt: Date.now() })`);
    await expect.poll(() => viewport(page)).toEqual(saved);
    await goToCanvas(page, b);
    await seed(page, [{ id: 'b1', kind: 'text', ...bAt }]);
    return saved;
  };

  /**
   * A wheel step on the canvas and, as soon as its zoom is drawn (well inside the quarter second the
   * view's write waits), the page left: another page opened at `next`, or the page reloaded (`null`).
   * Answers the view drawn.
   */
  const zoomThenLeave = (page: Page, next: string | null) =>
    page.evaluate(async (next) => {
      const pane = document.querySelector('.canvas-wrapper .react-flow__pane')!;
      const r = pane.getBoundingClientRect();
      const drawn = () => new DOMMatrix(getComputedStyle(document.querySelector('.react-flow__viewport')!).transform);
      const before = drawn().a;
      pane.dispatchEvent(new WheelEvent('wheel', { deltaY: -200, clientX: r.x + r.width / 2, clientY: r.y + r.height / 2, bubbles: true, cancelable: true }));
      // The zoom is drawn with the next render, which a busy machine may put a few frames later.
      for (let i = 0; i < 60 && drawn().a === before; i++) await new Promise((f) => requestAnimationFrame(f));
      const m = drawn();
      if (next === null) setTimeout(() => location.reload(), 0);
      else {
        history.pushState({}, '', next);
        dispatchEvent(new PopStateEvent('popstate'));
      }
      return { x: Math.round(m.e), y: Math.round(m.f), zoom: Math.round(m.a * 1000) / 1000 };
    }, next);

  test('a page left right after a zoom keeps that zoom', async ({ page }) => {
    const saved = await savedThenOther(page, 'wa', 'wb', { x: 0, y: 0 });
    await goToCanvas(page, 'wa');
    await expect.poll(() => viewport(page)).toEqual(saved);

    const zoomed = await zoomThenLeave(page, '/canvas/wb');
    expect(zoomed.zoom).toBeGreaterThan(saved.zoom);
    await expect.poll(async () => (await state(page)).activePageId).toBe('wb');
    await goToCanvas(page, 'wa');
    await expect.poll(() => viewport(page)).toEqual(zoomed);
    expect((await state(page)).pageViewports.wa).toEqual(expect.objectContaining({ zoom: expect.closeTo(zoomed.zoom, 2) }));
  });

  test('a zoom right before the window closes is the view the page opens at next', async ({ page }) => {
    const saved = await savedThenOther(page, 'za', 'zb', { x: 0, y: 0 });
    await goToCanvas(page, 'za');
    await expect.poll(() => viewport(page)).toEqual(saved);

    const reloaded = page.waitForEvent('load');
    const zoomed = await zoomThenLeave(page, null);
    expect(zoomed.zoom).toBeGreaterThan(saved.zoom);
    await reloaded;
    await expect(card(page, 'a1')).toBeVisible();
    await expect.poll(() => viewport(page)).toEqual(zoomed);
  });

  test('a wheel step in the first moments of a page is kept: the page does not go back to its saved view', async ({ page }) => {
    const saved = await savedThenOther(page, 'xa', 'xb', { x: 5000, y: 5000 });
    await expect(card(page, 'b1')).toBeInViewport();

    // Back to the page, and a wheel step in the first frame that shows it.
    const zoomed = await page.evaluate(async (saved) => {
      const drawn = () => new DOMMatrix(getComputedStyle(document.querySelector('.react-flow__viewport')!).transform);
      const atSaved = () => Math.abs(drawn().a - saved.zoom) < 1e-3 && Math.round(drawn().e) === saved.x;
      history.pushState({}, '', '/canvas/xa');
      dispatchEvent(new PopStateEvent('popstate'));
      for (let i = 0; i < 120 && !atSaved(); i++) await new Promise((f) => requestAnimationFrame(f));
      const pane = document.querySelector('.canvas-wrapper .react-flow__pane')!;
      const r = pane.getBoundingClientRect();
      pane.dispatchEvent(new WheelEvent('wheel', { deltaY: -200, clientX: r.x + r.width / 2, clientY: r.y + r.height / 2, bubbles: true, cancelable: true }));
      for (let i = 0; i < 60 && atSaved(); i++) await new Promise((f) => requestAnimationFrame(f));
      const m = drawn();
      return { x: Math.round(m.e), y: Math.round(m.f), zoom: Math.round(m.a * 1000) / 1000 };
    }, saved);
    expect(zoomed.zoom).toBeGreaterThan(saved.zoom);
    // The view is written a quarter second after the step: the page's delayed restore has had its turn by then.
    await expect.poll(async () => (await state(page)).pageViewports.xa?.zoom).toBeCloseTo(zoomed.zoom, 2);
    expect(await viewport(page)).toEqual(zoomed);
  });

  test('a page left while its first fit still glides is fitted again when it shows next', async ({ page }) => {
    const saved = await savedThenOther(page, 'ga', 'gb', { x: 5000, y: 5000 });
    await expect(card(page, 'b1')).toBeInViewport();
    // The page forgets the view its fit gave it, as a page never fitted yet.
    await expect.poll(async () => (await state(page)).pageViewports.gb).toBeDefined();
    await act(page, `store.setState({ pageViewports: { ga: store.getState().pageViewports.ga } })`);
    await goToCanvas(page, 'ga');
    await expect.poll(() => viewport(page)).toEqual(saved);

    // To the page, and away again in the first frame its fit glides through.
    const glided = await page.evaluate(async (saved) => {
      const drawn = () => new DOMMatrix(getComputedStyle(document.querySelector('.react-flow__viewport')!).transform);
      const atSaved = () => Math.abs(drawn().a - saved.zoom) < 1e-3 && Math.round(drawn().e) === saved.x;
      history.pushState({}, '', '/canvas/gb');
      dispatchEvent(new PopStateEvent('popstate'));
      for (let i = 0; i < 120 && atSaved(); i++) await new Promise((f) => requestAnimationFrame(f));
      const moved = !atSaved();
      history.pushState({}, '', '/canvas/ga');
      dispatchEvent(new PopStateEvent('popstate'));
      return moved;
    }, saved);
    expect(glided).toBe(true);
    await expect.poll(async () => (await state(page)).activePageId).toBe('ga');

    await goToCanvas(page, 'gb');
    await expect(card(page, 'b1')).toBeInViewport();
    expect((await viewport(page)).zoom).toBeLessThanOrEqual(1);
  });
});

test.describe('groups', () => {
  test('dragging one member moves the others by the same amount', async ({ page }) => {
    await openCanvas(page, 'group');
    await seed(page, [...pair, { id: 'n3', kind: 'text', x: 0, y: 600 }]);
    await act(page, `s.setSelectedNodes(['n1', 'n2']); s.groupSelected(); s.setSelectedNodes([]);`);
    await page.keyboard.press('f');
    await expect(card(page, 'n2')).toBeInViewport();
    // The fit glides: the head is measured once the view stands still, or the press misses it.
    await viewStill(page);
    const before = await state(page);
    const head = await boxOf(page, '.react-flow__node[data-id="n1"] .nd-head');
    await page.mouse.move(head.x + 10, head.y + 8);
    await page.mouse.down();
    await page.mouse.move(head.x + 60, head.y + 40, { steps: 4 });
    await page.mouse.move(head.x + 130, head.y + 95, { steps: 6 });
    await page.mouse.up();
    await expect.poll(async () => {
      const s = await state(page);
      const d = (id: string) => {
        const a = s.nodes.find((n) => n.id === id)!.position;
        const b = before.nodes.find((n) => n.id === id)!.position;
        return [Math.round(a.x - b.x), Math.round(a.y - b.y)];
      };
      return { moved: d('n1')[0] !== 0, same: JSON.stringify(d('n1')) === JSON.stringify(d('n2')), n3: d('n3') };
    }).toEqual({ moved: true, same: true, n3: [0, 0] });
  });
});
