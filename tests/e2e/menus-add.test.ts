/** Adding nodes from the canvas's add-node lists: the slash menu and the list of a dropped connection. */
import type { Page } from '@playwright/test';
import { expect, test } from './support/fixtures';
import { card, openCanvas, seed, state } from './editor-helpers';
import { boxOf, canvasOnly, emptyPoint, setView, toFlow, viewStill, type Point } from './menu-helpers';
import { ceiling } from '../../scripts/machine.mjs';

test.setTimeout(ceiling(90_000));

const slash = (page: Page) => page.locator('.slash-menu.sm-anchor');
const highlighted = (page: Page) => slash(page).locator('.sm-item-selected .sm-item-label');

test.describe('slash menu', () => {
  test('rows, arrows stopping at the ends, Enter adding at the point, rows that do nothing', async ({ page }) => {
    await openCanvas(page, 'slash-keys');
    const p = await emptyPoint(page, -100, -360);
    await page.mouse.dblclick(p.x, p.y);
    await expect(slash(page)).toBeVisible();
    await expect(slash(page).locator('.sm-title')).toHaveText('添加节点');
    await expect(slash(page).locator('.sm-item-label')).toHaveText(['文本', '表格', '图片', '视频', '音频', '视频剪辑', 'ComfyUI 工作流']);
    await expect(slash(page).locator('.sm-submenu-arrow')).toHaveCount(1);
    await expect(slash(page).locator('.sm-item[data-kind="comfyui"] .sm-submenu-arrow')).toHaveCount(1);
    const b = await boxOf(page, '.slash-menu.sm-anchor');
    expect([Math.round(b.x), Math.round(b.y)]).toEqual([p.x, p.y]);
    await expect(slash(page)).toBeFocused();

    await expect(highlighted(page)).toHaveText('文本');
    await page.keyboard.press('ArrowUp');
    await expect(highlighted(page)).toHaveText('文本');
    for (let i = 0; i < 8; i += 1) await page.keyboard.press('ArrowDown');
    await expect(highlighted(page)).toHaveText('ComfyUI 工作流');
    // Only the highlighted row shows its description.
    await expect(slash(page).locator('.sm-item-selected .sm-item-desc')).toHaveCSS('opacity', '1');
    await expect(slash(page).locator('.sm-item[data-kind="text"] .sm-item-desc')).toHaveCSS('opacity', '0');

    // ComfyUI does nothing, by key or by click, and the list stays.
    await page.keyboard.press('Enter');
    await slash(page).locator('.sm-item[data-kind="comfyui"]').click();
    await expect(slash(page)).toBeVisible();
    expect((await state(page)).nodes).toHaveLength(0);

    const at = await toFlow(page, p);
    await slash(page).locator('.sm-item[data-kind="comfyui"]').hover();
    for (let i = 0; i < 3; i += 1) await page.keyboard.press('ArrowUp');
    await expect(highlighted(page)).toHaveText('视频');
    await page.keyboard.press('Enter');
    await expect(slash(page)).toHaveCount(0);
    const s = await state(page);
    expect(s.slashOpen).toBe(false);
    expect(s.nodes).toHaveLength(1);
    expect(s.nodes[0].type).toBe('video');
    expect(s.nodes[0].position.x).toBeCloseTo(at.x, 0);
    expect(s.nodes[0].position.y).toBeCloseTo(at.y, 0);
  });

  test('a click chooses a row; Escape and a press on empty canvas close the list', async ({ page }) => {
    await page.clock.install();
    await openCanvas(page, 'slash-click');
    const p = await emptyPoint(page, -200);
    await page.mouse.dblclick(p.x, p.y);
    await slash(page).locator('.sm-item[data-kind="table"]').click();
    await expect(slash(page)).toHaveCount(0);
    expect((await state(page)).nodes.map((n) => n.type)).toEqual(['table']);
    await viewStill(page);

    const q = await emptyPoint(page, 200);
    await page.mouse.dblclick(q.x, q.y);
    await expect(slash(page)).toBeFocused();
    await page.keyboard.press('Escape');
    await expect(slash(page)).toHaveCount(0);

    // A press within half a second of the opening leaves the list open; a later one closes it.
    // The clock stands still from the opening to the first press, so a slow machine cannot make
    // the press come late.
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
    await page.mouse.dblclick(q.x, q.y);
    await expect(slash(page)).toBeVisible();
    await page.mouse.click(q.x - 150, q.y + 40);
    await expect(slash(page)).toBeVisible();
    await page.clock.runFor(600);
    await page.clock.resume();
    await page.mouse.click(q.x - 150, q.y + 40);
    await expect(slash(page)).toHaveCount(0);
    expect((await state(page)).slashOpen).toBe(false);
  });

  test('opened near the bottom right corner, the list stays inside the window', async ({ page }) => {
    await openCanvas(page, 'slash-corner');
    const wrap = await boxOf(page, '.canvas-wrapper');
    const p = { x: Math.round(wrap.x + wrap.width - 60), y: Math.round(wrap.y + wrap.height - 100) };
    await page.mouse.dblclick(p.x, p.y);
    await expect(slash(page)).toBeVisible();
    const b = await boxOf(page, '.slash-menu.sm-anchor');
    const view = page.viewportSize()!;
    expect(b.x + b.width).toBeLessThanOrEqual(view.width);
    expect(b.y + b.height).toBeLessThanOrEqual(view.height);
    // The node still lands at the point of the double click.
    const at = await toFlow(page, p);
    // The list takes the keys once it has the focus.
    await expect(slash(page)).toBeFocused();
    await expect(highlighted(page)).toHaveText('文本');
    await page.keyboard.press('Enter');
    await expect(slash(page)).toHaveCount(0);
    await expect.poll(async () => (await state(page)).nodes.length).toBe(1);
    const n = (await state(page)).nodes[0];
    expect([n.type, Math.round(n.position.x), Math.round(n.position.y)]).toEqual(['text', Math.round(at.x), Math.round(at.y)]);
  });
});

test.describe('connection dropped on empty canvas', () => {
  const one = [{ id: 'n1', kind: 'text', x: 0, y: 0 }];

  async function dragFrom(page: Page, side: 'left' | 'right', to: Point) {
    await card(page, 'n1').locator('.nd-head').hover();
    const h = await boxOf(page, `.react-flow__node[data-id="n1"] .react-flow__handle-${side}`);
    await page.mouse.move(h.x + h.width / 2, h.y + h.height / 2);
    await page.mouse.down();
    await page.mouse.move((h.x + to.x) / 2, (h.y + to.y) / 2, { steps: 4 });
    await page.mouse.move(to.x, to.y, { steps: 4 });
    await page.mouse.up();
  }

  const dropList = (page: Page) => page.locator('.slash-menu.cdm-menu');

  const rows = [
    { from: 'right' as const, kind: '图片', type: 'image', edge: (id: string) => ({ source: 'n1', target: id, targetHandle: 'left' }) },
    { from: 'left' as const, kind: '音频', type: 'audio', edge: (id: string) => ({ source: id, sourceHandle: 'right', target: 'n1' }) },
  ];
  for (const row of rows) {
    test(`from the ${row.from} handle: the list opens at the release point and the new node is linked`, async ({ page }) => {
      await openCanvas(page, `drop-${row.from}`);
      await seed(page, one);
      await setView(page, `drop-${row.from}`, { x: row.from === 'right' ? 100 : 450, y: 150, zoom: 1 });
      const n1 = await boxOf(page, '.react-flow__node[data-id="n1"] .node-shell');
      const p = { x: Math.round(row.from === 'right' ? n1.x + n1.width + 120 : n1.x - 200), y: Math.round(n1.y + n1.height / 2 + 30) };
      await dragFrom(page, row.from, p);
      await expect(dropList(page)).toBeVisible();
      await expect(dropList(page).locator('.sm-title')).toHaveText('添加到画布');
      await expect(dropList(page).locator('.sm-item-label')).toHaveText(['文本', '图片', '视频', '音频', '表格', '视频剪辑']);
      await expect(dropList(page).locator('.sm-item-selected')).toHaveCount(0);
      const b = await boxOf(page, '.slash-menu.cdm-menu');
      expect([Math.round(b.x), Math.round(b.y)]).toEqual([p.x, p.y]);

      const at = await toFlow(page, p);
      await dropList(page).getByText(row.kind, { exact: true }).click();
      await expect(dropList(page)).toHaveCount(0);
      const s = await state(page);
      const made = s.nodes.find((n) => n.id !== 'n1')!;
      expect(made.type).toBe(row.type);
      expect(made.position.x).toBeCloseTo(at.x - 24, 0);
      expect(made.position.y).toBeCloseTo(at.y - 32, 0);
      expect(s.edges).toHaveLength(1);
      expect(s.edges[0]).toMatchObject(row.edge(made.id));
    });
  }

  test('near the right and bottom edges the list keeps 260 and 400 px inside; Escape and a press outside close it', async ({ page }) => {
    await openCanvas(page, 'drop-edges');
    await seed(page, one);
    // The chat panel stands at the right; the canvas alone reaches the window's edge.
    await canvasOnly(page);
    await setView(page, 'drop-edges', { x: 400, y: 150, zoom: 1 });
    const view = page.viewportSize()!;
    const p = { x: view.width - 100, y: view.height - 40 };
    await dragFrom(page, 'right', p);
    await expect(dropList(page)).toBeVisible();
    const b = await boxOf(page, '.slash-menu.cdm-menu');
    expect([Math.round(b.x), Math.round(b.y)]).toEqual([view.width - 260, view.height - 400]);
    await page.keyboard.press('Escape');
    await expect(dropList(page)).toHaveCount(0);

    // A drag near the window's edge pans the view; show the node again.
    await setView(page, 'drop-edges', { x: 401, y: 150, zoom: 1 });
    const q = await emptyPoint(page, -300);
    await dragFrom(page, 'right', q);
    await expect(dropList(page)).toBeVisible();
    await page.mouse.click(q.x - 200, q.y);
    await expect(dropList(page)).toHaveCount(0);
    expect((await state(page)).nodes).toHaveLength(1);
  });
});
