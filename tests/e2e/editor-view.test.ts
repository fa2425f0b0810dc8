import type { Page } from '@playwright/test';
import { expect, test } from './support/fixtures';
import { act, openCanvas, seed, viewSettled, viewTransform } from './editor-helpers';

const zoom = (page: Page) =>
  page.evaluate(() => {
    const t = (document.querySelector('.canvas-wrapper .react-flow__viewport') as HTMLElement).style.transform;
    return Number(/scale\(([^)]+)\)/.exec(t)![1]);
  });

const row = [
  { id: 'a', kind: 'text', x: 0, y: 0 },
  { id: 'b', kind: 'image', x: 520, y: 0 },
  { id: 'c', kind: 'video', x: 1040, y: 0 },
];

test.describe('zoom controls and minimap', () => {
  test('the zoom controls stand at the bottom left, where the help says, and zoom and fit the view', async ({ page }) => {
    await openCanvas(page, 'controls');
    await seed(page, row);
    await page.getByRole('button', { name: '快捷键' }).click();
    const dialog = page.getByRole('dialog', { name: '画布帮助' });
    await dialog.locator('.sc-tab', { hasText: '常见问题' }).click();
    await expect(dialog.locator('.sc-faq-a', { hasText: '缩放控制按钮' })).toHaveText('滚动滚轮缩放，或使用左下角的缩放控制按钮');
    await page.keyboard.press('Escape');

    const controls = page.locator('.react-flow__controls');
    await expect(controls).toBeVisible();
    const view = (await page.locator('.canvas-wrapper').boundingBox())!;
    const box = (await controls.boundingBox())!;
    expect(box.x - view.x).toBeLessThan(40);
    expect(view.y + view.height - (box.y + box.height)).toBeLessThan(40);
    await expect(controls.locator('button')).toHaveCount(3);
    // The dark look: card-surface buttons, secondary-text icons.
    const look = await controls.locator('button').first().evaluate((el) => {
      const s = getComputedStyle(el);
      return [s.backgroundColor, s.color];
    });
    expect(look).toEqual(['rgb(26, 26, 26)', 'rgb(176, 176, 176)']);

    await viewSettled(page);
    const before = await zoom(page);
    await controls.locator('.react-flow__controls-zoomin').click();
    await expect.poll(() => zoom(page)).toBeGreaterThan(before * 1.1);
    await controls.locator('.react-flow__controls-zoomout').click();
    await controls.locator('.react-flow__controls-zoomout').click();
    await expect.poll(() => zoom(page)).toBeLessThan(before);
    // The fit button fits the whole graph with the margin every fit keeps.
    await controls.locator('.react-flow__controls-fitview').click();
    await viewSettled(page);
    const nodes = await page.locator('.react-flow__node').evaluateAll((els) => els.map((el) => el.getBoundingClientRect()).map((r) => [r.left, r.right]));
    const left = Math.min(...nodes.map((n) => n[0]!)) - view.x;
    const right = view.x + view.width - Math.max(...nodes.map((n) => n[1]!));
    expect(left / view.width).toBeCloseTo(0.1, 1);
    expect(right / view.width).toBeCloseTo(0.1, 1);
  });

  test('the minimap is dark and shows the view as a rectangle through its mask', async ({ page }) => {
    await openCanvas(page, 'minimap');
    await seed(page, row);
    await act(page, `store.setState({ showMinimap: true })`);
    const map = page.locator('.react-flow__minimap');
    await expect(map).toBeVisible();
    const colours = await map.evaluate((el) => ({
      background: getComputedStyle(el).backgroundColor,
      mask: getComputedStyle(el.querySelector('.react-flow__minimap-mask')!).fill,
      node: getComputedStyle(el.querySelector('.react-flow__minimap-node')!).fill,
    }));
    expect(colours).toEqual({ background: 'rgb(26, 26, 26)', mask: 'rgba(255, 255, 255, 0.06)', node: 'rgb(102, 102, 102)' });
    // It stands clear of the zoom controls.
    const m = (await map.boundingBox())!;
    const c = (await page.locator('.react-flow__controls').boundingBox())!;
    expect(m.x).toBeGreaterThanOrEqual(c.x + c.width);

    // Dragging in the minimap pans the view.
    const t0 = await page.locator('.react-flow__viewport').getAttribute('style');
    await page.mouse.move(m.x + m.width / 2, m.y + m.height / 2);
    await page.mouse.down();
    await page.mouse.move(m.x + m.width / 2 + 30, m.y + m.height / 2 + 10, { steps: 5 });
    await page.mouse.up();
    await expect.poll(() => page.locator('.react-flow__viewport').getAttribute('style')).not.toBe(t0);
  });
});

test.describe('the advanced panel', () => {
  test('reaching the bottom of the canvas, it lies over the canvas toolbar: its 恢复 takes the press, not 快捷键', async ({ page }) => {
    await openCanvas(page, 'panel-over-tools');
    await seed(page, [
      {
        id: 't',
        kind: 'text',
        x: 0,
        y: 0,
        data: { prompt: '现在', history: [{ at: Date.now(), prompt: '上一版', params: {}, resultRef: '旧结果' }] },
      },
    ]);
    await page.keyboard.press('f');
    await viewSettled(page);
    await page.locator('.react-flow__node[data-id="t"] .nfp-adv-btn').click();
    const panel = page.locator('.nfp-float[data-node-id="t"] .nfp');
    await expect(panel).toBeVisible();
    await panel.locator('.nfp-history-head').click();
    const restore = panel.getByRole('button', { name: '恢复' });
    await expect(restore).toBeVisible();

    // Move the view so that 恢复 stands right over the toolbar's 快捷键.
    const from = (await restore.boundingBox())!;
    const to = (await page.getByRole('button', { name: '快捷键' }).boundingBox())!;
    const [dx, dy] = [to.x + to.width / 2 - (from.x + from.width / 2), to.y + to.height / 2 - (from.y + from.height / 2)];
    await act(
      page,
      `const v = s.pageViewports['panel-over-tools']; s.setPageViewport({ x: v.x + ${dx}, y: v.y + ${dy}, zoom: v.zoom }, 'panel-over-tools'); store.setState({ hydratedAt: Date.now() })`,
    );
    await expect.poll(async () => Math.abs((await restore.boundingBox())!.y - (to.y + to.height / 2 - from.height / 2))).toBeLessThan(2);
    await page.mouse.click(to.x + to.width / 2, to.y + to.height / 2);
    await expect(panel.locator('textarea.nfp-ta')).toHaveValue('上一版');
    await expect(page.getByRole('dialog', { name: '画布帮助' })).toHaveCount(0);
  });
});

test.describe('a video result', () => {
  test('its frame keeps inside the card\'s rounded corners', async ({ page }) => {
    await openCanvas(page, 'video-corners');
    await seed(page, [{ id: 'v', kind: 'video', x: 0, y: 0, data: { status: 'done', result: 'data:video/mp4;base64,' } }]);
    await act(page, `s.setPageViewport({ x: 100, y: 100, zoom: 2 }, 'video-corners'); store.setState({ hydratedAt: Date.now() })`);
    await viewSettled(page);
    const wrap = (await page.locator('.react-flow__node[data-id="v"] .nd-vid-wrap').boundingBox())!;
    // 3 canvas px in from the frame's top corners: inside a 10 px rounding, outside the card's 14 px one.
    const hits = await page.evaluate(
      (points) => points.map(([x, y]) => !!document.elementFromPoint(x!, y!)?.closest('.nd-vid-wrap')),
      [
        [wrap.x + 6, wrap.y + 6],
        [wrap.x + wrap.width - 6, wrap.y + 6],
        [wrap.x + wrap.width / 2, wrap.y + 6],
      ],
    );
    expect(hits).toEqual([false, false, true]);
  });
});

test.describe('edges and tables', () => {
  test.slow();
  test('a hovered edge is 2.25 px wide, over the 2 px every edge carries', async ({ page }) => {
    await openCanvas(page, 'edge-hover');
    await seed(page, [
      { id: 'a', kind: 'text', x: 0, y: 0 },
      { id: 'b', kind: 'text', x: 700, y: 0 },
    ], [{ id: 'e', source: 'a', target: 'b' }]);
    await page.keyboard.press('f');
    await viewSettled(page);
    const path = page.locator('.react-flow__edge[data-id="e"] .react-flow__edge-path');
    const width = () => path.evaluate((el) => getComputedStyle(el).strokeWidth);
    expect(await width()).toBe('2px');
    const left = (await page.locator('.react-flow__node[data-id="a"] .nd-card').boundingBox())!;
    const right = (await page.locator('.react-flow__node[data-id="b"] .nd-card').boundingBox())!;
    // The edge joins the handles at the middle of the shell, whose head row stands 22 px over the frame.
    await page.mouse.move((left.x + left.width + right.x) / 2, left.y + left.height / 2 - 11);
    await expect.poll(width).toBe('2.25px');
  });

  test('a table result: the header row on its tint, two-character headers on one line', async ({ page }) => {
    await openCanvas(page, 'table-head');
    const heads = ['镜头', '时长', '景别', '运镜', '画面', '台词', '音效', '备注'];
    const result = [`| ${heads.join(' | ')} |`, `|${heads.map(() => '---').join('|')}|`, `| ${heads.map((_, i) => `第${i}格的一段较长的说明文字`).join(' | ')} |`].join('\n');
    await seed(page, [{ id: 't', kind: 'table', x: 0, y: 0, data: { status: 'done', result } }]);
    await page.keyboard.press('f');
    await viewSettled(page);
    const th = page.locator('.react-flow__node[data-id="t"] th');
    await expect(th).toHaveText(heads);
    const look = await th.evaluateAll((cells) =>
      cells.map((cell) => {
        const range = document.createRange();
        range.selectNodeContents(cell);
        const look = getComputedStyle(cell);
        return { lines: new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size, background: [look.backgroundImage, look.backgroundColor] };
      }),
    );
    expect(look.map((l) => l.lines)).toEqual(heads.map(() => 1));
    // #4b3fe31a over the card's own colour.
    expect(look[0]!.background).toEqual(['linear-gradient(rgba(75, 63, 227, 0.1), rgba(75, 63, 227, 0.1)), none', 'rgb(22, 22, 22)']);
  });
});

test.describe('a replaced canvas', () => {
  test('shows its stored view, even while a card added just before still waits to be centred', async ({ page }) => {
    await openCanvas(page, 'replaced');
    await seed(page, row);
    await viewSettled(page);
    const stored = { x: 41, y: 80, zoom: 0.7 };
    // The card is added and the canvas replaced in one go, before the view has measured the card.
    await page.evaluate((vp) => {
      const store = (window as any).__debugCanvasStore;
      store.getState().addNode('image', { x: 3000, y: 1600 });
      store.setState({ pageViewports: { ...store.getState().pageViewports, replaced: vp }, hydratedAt: Date.now() });
    }, stored);
    const added = page.locator('.react-flow__node').nth(3);
    await expect(added).toHaveCount(1);
    await expect.poll(() => page.evaluate(() => (window as any).__debugCanvasStore.getState().pendingCenterNodeId)).toBeNull();
    // The view has measured the card (far from the stored view, it is then set aside).
    await expect
      .poll(() => page.evaluate(() => (window as any).__debugCanvasStore.getState().nodes.at(-1)?.measured?.height ?? 0))
      .toBeGreaterThan(0);
    await viewSettled(page);
    expect(await viewTransform(page)).toBe(`translate(${stored.x}px, ${stored.y}px) scale(${stored.zoom})`);
  });
});
