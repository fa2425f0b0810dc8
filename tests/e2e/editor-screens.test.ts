import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { expect, test } from './support/fixtures';
import { act, bigWindow, card, fitInDetail, openCanvas, seed, viewSettled } from './editor-helpers';

const dir = join(process.env.QM_ARTIFACTS ?? 'tests/e2e/.artifacts', 'screens');

test.describe('canvas screenshots', () => {
  test.beforeAll(() => mkdirSync(dir, { recursive: true }));
  // All eight cards in view at a reading zoom.
  test.use({ viewport: bigWindow });

  test('one node of each kind in different states', async ({ page }) => {
    // Eight full cards in the big window and four screenshots take long on a busy machine.
    test.slow();
    await openCanvas(page, 'screens');
    await page.screenshot({ path: join(dir, 'canvas-empty.png') });
    const png = 'data:image/svg+xml;utf8,' + encodeURIComponent(
      "<svg xmlns='http://www.w3.org/2000/svg' width='400' height='300'><defs><linearGradient id='g'><stop offset='0' stop-color='%236366f1'/><stop offset='1' stop-color='%23ec4899'/></linearGradient></defs><rect width='400' height='300' fill='url(%23g)'/></svg>".replace(/%23/g, '#'),
    );
    await seed(page, [
      { id: 'text-1', kind: 'text', x: 0, y: 0, data: { status: 'done', result: '第一幕：清晨的小镇。\n主角推开窗，看见远处的灯塔。' } },
      { id: 'script-1', kind: 'script', x: 520, y: 0, data: { status: 'generating', progress: 37.6, stageText: '正在拆分脚本' } },
      { id: 'image-1', kind: 'image', x: 1040, y: 0, data: { status: 'done', result: png, thumbnailUrl: png, candidates: [png, png, png] } },
      { id: 'audio-1', kind: 'audio', x: 1560, y: 0, data: { status: 'idle' } },
      { id: 'video-1', kind: 'video', x: 0, y: 760, data: { status: 'error', error: '请求超时：服务器没有响应' } },
      { id: 'director-1', kind: 'director', x: 520, y: 760, data: { status: 'done', result: '镜头1：远景，小镇全貌\n镜头2：近景，窗前的主角\nShot #3 - close-up on the lighthouse' } },
      { id: 'table-1', kind: 'table', x: 1040, y: 760, data: { status: 'done', result: '| 镜头 | 时长 | 画面 |\n|---|---|---|\n| 1 | 3s | 远景 |\n| 2 | 5s | 近景 |' } },
      { id: 'video-edit-1', kind: 'video-edit', x: 1560, y: 760, data: { status: 'waiting' } },
    ], [{ id: 'e1', source: 'text-1', target: 'script-1' }]);
    await page.evaluate(() => (window as any).__debugCanvasStore.getState().setActiveRunningEdgeId('e1'));
    await expect(card(page, 'video-edit-1')).toBeVisible();
    await fitInDetail(page);
    await expect(page.locator('.nd-status-badge.b-generating')).toHaveText('38%');
    await page.mouse.move(5, 400);
    await page.screenshot({ path: join(dir, 'canvas-kinds.png') });
    // A selected text card with its toolbar, resize corners and delete button, and a hovered card's handles.
    await page.evaluate(() => (window as any).__debugCanvasStore.getState().setSelectedNodes(['text-1']));
    await page.evaluate(() => (window as any).__debugCanvasStore.getState().setPageViewport({ x: 300, y: 150, zoom: 1 }, 'screens'));
    await page.evaluate(() => (window as any).__debugCanvasStore.setState({ hydratedAt: Date.now() }));
    await expect(page.locator('.node-selected .nd-ftb')).toBeVisible();
    await card(page, 'script-1').locator('.nd-head').hover();
    await page.screenshot({ path: join(dir, 'canvas-selected.png') });
  });

  test.describe('in the usual window', () => {
    test.use({ viewport: { width: 1440, height: 900 } });

    test('a fitted page of eight kinds, a box selection, the minimap, a table and a video result', async ({ page }) => {
      test.slow();
      await openCanvas(page, 'screens-fit');
      const table = '| 镜头 | 时长 | 景别 | 运镜 | 画面 | 台词 |\n|---|---|---|---|---|---|\n| 1 | 3s | 远景 | 推 | 清晨的小镇全貌 | 无 |\n| 2 | 5s | 近景 | 摇 | 窗前的主角 | 早安 |';
      const video = 'data:image/svg+xml;utf8,' + encodeURIComponent("<svg xmlns='http://www.w3.org/2000/svg' width='640' height='360'><rect width='640' height='360' fill='#ec4899'/></svg>");
      await seed(page, [
        { id: 'text-1', kind: 'text', x: 0, y: 0, data: { status: 'done', result: '第一幕：清晨的小镇。' } },
        { id: 'script-1', kind: 'script', x: 420, y: 0 },
        { id: 'image-1', kind: 'image', x: 840, y: 0 },
        { id: 'audio-1', kind: 'audio', x: 1260, y: 0 },
        { id: 'video-1', kind: 'video', x: 0, y: 700, data: { status: 'done', result: video } },
        { id: 'director-1', kind: 'director', x: 420, y: 700 },
        { id: 'table-1', kind: 'table', x: 840, y: 700, data: { status: 'done', result: table } },
        { id: 'video-edit-1', kind: 'video-edit', x: 1260, y: 700 },
      ]);
      await page.keyboard.press('f');
      await viewSettled(page);
      await page.mouse.move(5, 500);
      await page.screenshot({ path: join(dir, 'canvas-fitted.png') });

      // A box around the two cards of the first column.
      const from = (await card(page, 'text-1').boundingBox())!;
      const to = (await card(page, 'video-1').boundingBox())!;
      await page.mouse.move(from.x - 20, from.y - 20);
      await page.mouse.down();
      await page.mouse.move(to.x + 40, to.y + 40, { steps: 6 });
      await page.mouse.up();
      await page.mouse.move(5, 500);
      await page.screenshot({ path: join(dir, 'canvas-box-selection.png') });

      await act(page, `s.setSelectedNodes([]); store.setState({ showMinimap: true })`);
      await expect(page.locator('.react-flow__minimap')).toBeVisible();
      await page.screenshot({ path: join(dir, 'canvas-minimap.png') });
      await act(page, `store.setState({ showMinimap: false })`);

      for (const [id, name] of [['table-1', 'canvas-table.png'], ['video-1', 'canvas-video.png']] as const) {
        await act(page, `s.setSelectedNodes(['${id}'])`);
        await page.keyboard.press('f');
        await viewSettled(page);
        await act(page, `s.setSelectedNodes([])`);
        await page.mouse.move(5, 500);
        await page.screenshot({ path: join(dir, name) });
      }
    });
  });
});
