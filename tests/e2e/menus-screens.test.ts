/** Screenshots of the canvas menus, the side panels and the node edit drawer, for looking at. */
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { expect, test } from './support/fixtures';
import { act, openCanvas, seed } from './editor-helpers';
import { boxOf, emptyPoint, rightClickCard, setView } from './menu-helpers';
import { ceiling } from '../../scripts/machine.mjs';

const dir = join(process.env.QM_ARTIFACTS ?? 'tests/e2e/.artifacts', 'screens');
const png =
  'data:image/svg+xml;utf8,' +
  encodeURIComponent("<svg xmlns='http://www.w3.org/2000/svg' width='400' height='300'><rect width='400' height='300' fill='#6366f1'/><circle cx='200' cy='150' r='90' fill='#ec4899'/></svg>");

test.setTimeout(ceiling(120_000));

test.describe('menu, panel and drawer screenshots', () => {
  test.beforeAll(() => mkdirSync(dir, { recursive: true }));

  test('menus', async ({ page }) => {
    await openCanvas(page, 'menu-screens');
    await seed(page, [
      { id: 'n1', kind: 'image', x: 0, y: 0, data: { status: 'done', result: png, thumbnailUrl: png, prompt: '海边的灯塔' } },
      { id: 'n2', kind: 'text', x: 480, y: 0, data: { prompt: '写一段旁白' } },
    ]);
    await setView(page, 'menu-screens', { x: 60, y: 60, zoom: 0.8 });

    const p = await emptyPoint(page, -200, -120);
    await page.mouse.dblclick(p.x, p.y);
    await expect(page.locator('.slash-menu.sm-anchor')).toBeFocused();
    await page.keyboard.press('ArrowDown');
    await expect(page.locator('.slash-menu.sm-anchor .sm-item-selected')).toHaveAttribute('data-kind', 'table');
    await page.screenshot({ path: join(dir, 'menu-slash.png') });
    await page.keyboard.press('Escape');

    await page.mouse.click(p.x, p.y, { button: 'right' });
    await expect(page.locator('.ctx-menu')).toBeVisible();
    await page.screenshot({ path: join(dir, 'menu-pane.png') });
    await page.keyboard.press('Escape');

    await act(page, `s.setSelectedNodes(['n1', 'n2'])`);
    await rightClickCard(page, 'n1');
    await expect(page.locator('.ctx-menu')).toBeVisible();
    await page.locator('.ctx-menu [data-command="add-character"]').hover();
    await page.screenshot({ path: join(dir, 'menu-node.png') });
    await page.keyboard.press('Escape');

    await card2Handle(page);
    await expect(page.locator('.slash-menu.cdm-menu')).toBeVisible();
    await page.locator('.slash-menu.cdm-menu .sm-item[data-kind="video"]').hover();
    await page.screenshot({ path: join(dir, 'menu-connection-drop.png') });
  });

  test('side panels and the edit drawer', async ({ page }) => {
    await openCanvas(page, 'panel-screens');
    const at = Date.UTC(2026, 0, 2, 7, 30);
    await seed(page, [
      {
        id: 'n1',
        kind: 'image',
        x: 0,
        y: 0,
        data: {
          status: 'done',
          result: png,
          thumbnailUrl: png,
          prompt: '海边的灯塔，黄昏，电影感',
          history: [
            { at, prompt: '海边的灯塔，黄昏，电影感', params: {}, resultRef: png, thumbnailUrl: png },
            { at: at - 3_600_000, prompt: '', params: {}, resultRef: png },
          ],
        },
      },
      { id: 'n2', kind: 'video', x: 480, y: 0, data: { history: [{ at: at - 60_000, prompt: '镜头缓慢推进，海浪拍岸', params: {}, resultRef: 'x' }] } },
      { id: 'n3', kind: 'script', x: 960, y: 0 },
    ]);
    await setView(page, 'panel-screens', { x: 320, y: 80, zoom: 0.7 });
    await page.screenshot({ path: join(dir, 'panel-rail.png') });

    await page.getByRole('button', { name: '添加节点', exact: true }).click();
    await expect(page.locator('.lp-panel')).toBeVisible();
    await page.locator('.anp-item[data-kind="video"]').hover();
    await page.screenshot({ path: join(dir, 'panel-add-node.png') });

    await page.evaluate(async (png) => {
      const hooks = (window as any).__quillmarkTestHooks;
      const lib = hooks.materials.getState();
      lib.addMaterial({ name: '一段很长很长的开场白素材名称', type: 'prompt', url: '清晨', thumbnail: '', folderId: null, tags: [], size: 2 });
      lib.addMaterial({ name: '配乐', type: 'audio', url: 'data:audio/mpeg;base64,AA', thumbnail: '', folderId: null, tags: [], size: 2 });
      lib.addMaterial({ name: '海报', type: 'image', url: png, thumbnail: png, folderId: null, tags: [], size: 2 });
      await hooks.materialLibrary.idle();
    }, png);
    await page.getByRole('button', { name: '从图库选择' }).click();
    await expect(page.locator('.anp-gallery-item')).toHaveCount(3);
    await page.locator('.anp-gallery-item').first().hover();
    await page.screenshot({ path: join(dir, 'panel-gallery.png') });
    await page.keyboard.press('Escape');

    await act(page, `s.addCharacter('n1'); s.addCharacter('n1', '长名字的角色'); s.setActiveLeftPanel('characters')`);
    await expect(page.locator('.lp-item')).toHaveCount(2);
    await page.screenshot({ path: join(dir, 'panel-characters.png') });

    await act(page, `s.setActiveLeftPanel('history')`);
    await expect(page.locator('.gh-item')).toHaveCount(3);
    await page.locator('.gh-item').first().hover();
    await page.screenshot({ path: join(dir, 'panel-history.png') });

    for (const id of ['n1', 'n2', 'n3']) {
      await act(page, `s.setEditingNode('${id}')`);
      await expect(page.locator('.edit-panel')).toHaveAttribute('data-node-id', id);
      await page.screenshot({ path: join(dir, `drawer-${id}.png`) });
    }
    await act(page, `s.generateShots('n3')`);
    await expect(page.locator('.shot-table .st-row')).toHaveCount(4);
    await page.screenshot({ path: join(dir, 'drawer-script-shots.png') });
  });
});

async function card2Handle(page: import('@playwright/test').Page) {
  await page.locator('.react-flow__node[data-id="n2"] .nd-head').hover();
  const h = await boxOf(page, '.react-flow__node[data-id="n2"] .react-flow__handle-right');
  await page.mouse.move(h.x + h.width / 2, h.y + h.height / 2);
  await page.mouse.down();
  await page.mouse.move(h.x + 60, h.y + 60, { steps: 4 });
  await page.mouse.move(h.x + 90, h.y + 90, { steps: 4 });
  await page.mouse.up();
}
