/** The side panels at the left of the canvas: the rail, adding nodes, characters and the generation history. */
import type { Page } from '@playwright/test';
import { readFixture } from '../fake-ai/server';
import { expect, test } from './support/fixtures';
import { act, card, openCanvas, seed, state, type SeedNode } from './editor-helpers';
import { boxOf, choose, rightClickCard, setView, toFlow } from './menu-helpers';
import { ceiling } from '../../scripts/machine.mjs';

test.setTimeout(ceiling(90_000));

const panel = (page: Page) => page.locator('.lp-panel');
const rail = (page: Page) => page.locator('.lp-rail');

async function open(page: Page, id: string, nodes: SeedNode[] = []) {
  await openCanvas(page, id);
  await seed(page, nodes);
  await setView(page, id, { x: 300, y: 80, zoom: 0.7 });
}

test.describe('rail', () => {
  test('three buttons, each opening its panel; the close button brings the rail back', async ({ page }) => {
    await open(page, 'rail');
    const buttons = rail(page).locator('.lp-rail-btn');
    await expect(buttons).toHaveCount(3);
    expect(await buttons.evaluateAll((bs) => bs.map((b) => b.getAttribute('title')))).toEqual(['添加节点', '角色库', '生成历史']);
    const rows = [
      { title: '添加节点', panel: 'add-node', head: '添加节点' },
      { title: '角色库', panel: 'characters', head: '角色库' },
      { title: '生成历史', panel: 'history', head: '生成历史' },
    ];
    for (const row of rows) {
      await rail(page).getByTitle(row.title).click();
      await expect(panel(page)).toHaveAttribute('data-panel', row.panel);
      await expect(panel(page).locator('.lp-head, .gh-head').first()).toContainText(row.head);
      await expect(rail(page)).toHaveCount(0);
      expect(await act(page, 'return s.activeLeftPanel')).toBe(row.panel);
      await panel(page).getByTitle('关闭').click();
      await expect(rail(page)).toBeVisible();
      expect(await act(page, 'return store.getState().activeLeftPanel')).toBe('');
    }
  });
});

test.describe('add-node panel', () => {
  test('lists seven kinds; a click adds one near the top left, a drag adds one at the drop point', async ({ page }) => {
    await open(page, 'anp-kinds');
    await act(page, `s.setActiveLeftPanel('add-node')`);
    const items = panel(page).locator('.anp-item');
    await expect(items.locator('.anp-item-label')).toHaveText(['文本', '图片', '视频', '音频', '脚本', '视频剪辑', '表格']);
    await expect(items.locator('.anp-item-desc')).toHaveText(['撰写脚本', '管理视觉参考', '生成与加工片段', '处理音效配乐', '承载剧本、分镜与结构化文本', 'AI视频剪辑与字幕生成', '结构化数据表格']);
    await expect(panel(page).locator('.anp-item[data-kind="table"] svg')).toHaveClass(/lucide-plus/);
    await expect(panel(page).locator('.anp-item[data-kind="image"] .anp-item-icon')).toHaveCSS('color', 'rgb(255, 107, 107)');

    await act(page, `const id = s.addNode('text', { x: 0, y: 0 }); store.getState().setEditingNode(id)`);
    await panel(page).locator('.anp-item[data-kind="image"]').click();
    let s = await state(page);
    const image = s.nodes.find((n) => n.type === 'image')!;
    expect(image.position.x).toBeGreaterThanOrEqual(250);
    expect(image.position.x).toBeLessThan(400);
    expect(image.position.y).toBeGreaterThanOrEqual(180);
    expect(image.position.y).toBeLessThan(330);
    // Adding a node closes the edit drawer.
    expect(s.editingNodeId).toBeNull();

    await setView(page, 'anp-kinds', { x: 301, y: 80, zoom: 0.7 });
    const wrap = await boxOf(page, '.canvas-wrapper');
    const target = { x: Math.round(wrap.x + wrap.width - 200), y: Math.round(wrap.y + wrap.height - 200) };
    const at = await toFlow(page, target);
    await panel(page).locator('.anp-item[data-kind="audio"]').dragTo(page.locator('.canvas-wrapper .react-flow__pane'), {
      targetPosition: { x: target.x - wrap.x, y: target.y - wrap.y },
    });
    s = await state(page);
    const audio = s.nodes.find((n) => n.type === 'audio')!;
    expect(Math.round(audio.position.x)).toBe(Math.round(at.x));
    expect(Math.round(audio.position.y)).toBe(Math.round(at.y));
  });

  test('imports pictures, videos and sounds from the chooser and skips anything else', async ({ page }) => {
    await open(page, 'anp-import');
    await act(page, `s.setActiveLeftPanel('add-node')`);
    const chooser = page.waitForEvent('filechooser');
    await panel(page).getByRole('button', { name: '上传本地文件' }).click();
    const files = await chooser;
    expect(files.isMultiple()).toBe(true);
    await files.setFiles([
      { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('不是图片') },
      { name: 'poster.png', mimeType: 'image/png', buffer: readFixture('image.png') },
      { name: 'clip.mp4', mimeType: 'video/mp4', buffer: readFixture('clip.mp4') },
      { name: 'voice.mp3', mimeType: 'audio/mpeg', buffer: readFixture('tone.mp3') },
    ]);
    await expect.poll(async () => (await state(page)).nodes.length).toBe(3);
    await expect(panel(page).getByRole('button', { name: '上传本地文件' })).toBeEnabled();
    const s = await state(page);
    const byKind = Object.fromEntries(s.nodes.map((n) => [n.type, n.data]));
    expect(Object.keys(byKind)).toEqual(['image', 'video', 'audio']);
    expect(byKind.image).toMatchObject({ label: 'poster.png', prompt: 'poster.png', status: 'done', progress: 100 });
    expect(byKind.image.result).toMatch(/^data:image\/png;base64,/);
    expect(byKind.image.thumbnailUrl).toBe(byKind.image.result);
    expect(byKind.video.result).toMatch(/^data:video\/mp4;base64,/);
    expect(byKind.video.thumbnailUrl).toBeUndefined();
    expect(byKind.audio).toMatchObject({ label: 'voice.mp3', status: 'done' });
    // The chooser was emptied: the same file can be chosen again.
    expect(await panel(page).locator('input[type=file]').evaluate((i: HTMLInputElement) => i.value)).toBe('');
  });
});

test.describe('character library', () => {
  test('lists the characters taken from image nodes; a click opens the node, the bin removes one', async ({ page }) => {
    const long = '一位身穿银色盔甲的女骑士，黑色长发，站在燃烧的城堡前，夕阳，电影感，超高清';
    await open(page, 'characters', [
      { id: 'img', kind: 'image', x: 0, y: 0, data: { prompt: long } },
      { id: 'gone', kind: 'image', x: 480, y: 0, data: { prompt: '' } },
    ]);
    await act(page, `s.setActiveLeftPanel('characters')`);
    await expect(panel(page).locator('.clp-empty')).toContainText('暂无角色');
    await expect(panel(page).locator('.clp-empty-hint')).toHaveText('右键图片节点可添加至角色库');

    await rightClickCard(page, 'img');
    await choose(page, '添加至角色库');
    await rightClickCard(page, 'gone');
    await choose(page, '添加至角色库');
    const rows = panel(page).locator('.lp-item');
    await expect(rows.locator('.lp-item-name')).toHaveText(['角色 1', '角色 2']);
    await expect(rows.locator('.lp-item-prompt')).toHaveText([`${long.slice(0, 30)}...`, '未设置提示词']);

    await rows.first().click();
    await expect(page.locator('.edit-panel')).toHaveAttribute('data-node-id', 'img');
    await page.locator('.edit-panel .ep-close').click();

    // A character whose node was deleted stays listed and opens nothing.
    await act(page, `s.deleteNode('gone')`);
    await rows.nth(1).click();
    await expect(page.locator('.edit-panel')).toHaveCount(0);
    await act(page, `s.setEditingNode(null)`);
    await rows.nth(1).getByTitle('删除角色').click();
    await expect(rows).toHaveCount(1);
    expect(await act(page, 'return store.getState().characters.map((c) => c.name)')).toEqual(['角色 1']);
    // The bin's click does not open the row's node.
    expect((await state(page)).editingNodeId).toBeNull();
  });
});

test.describe('generation history', () => {
  test('lists the 100 newest entries of every node; 定位 selects and centres, 回填 restores', async ({ page }) => {
    const t0 = Date.UTC(2026, 0, 1);
    const entries = (n: number, from: number, prompt: string) =>
      Array.from({ length: n }, (_, i) => ({ at: from - i * 60_000, prompt: `${prompt} ${i}`, params: {}, resultRef: `r${i}`, model: 'M' }));
    await open(page, 'history', [
      { id: 'a', kind: 'text', x: 0, y: 0, data: { label: '开场文案', history: entries(80, t0, 'A') } },
      { id: 'b', kind: 'image', x: 3000, y: 2000, data: { label: '', history: entries(70, t0 - 30_000, 'B') } },
    ]);
    await act(page, `s.setActiveLeftPanel('history')`);
    await expect(panel(page).locator('.gh-count')).toHaveText('100');
    const items = panel(page).locator('.gh-item');
    await expect(items).toHaveCount(100);
    await expect(items.nth(0).locator('.gh-prompt')).toHaveText('A 0');
    await expect(items.nth(1).locator('.gh-prompt')).toHaveText('B 0');
    await expect(items.nth(1).locator('.gh-node')).toHaveText('未命名节点');
    await expect(items.nth(1).locator('.gh-thumb-kind')).toHaveText('图片');
    await expect(items.nth(0).locator('.gh-time')).toHaveText(new Date(t0).toLocaleString('zh-CN', { hour12: false }));

    await expect(card(page, 'b')).not.toBeInViewport();
    await items.nth(1).getByRole('button', { name: '定位' }).click();
    await expect(card(page, 'b')).toBeInViewport();
    expect((await state(page)).selectedNodeIds).toEqual(['b']);

    await act(page, `window.__restored = []; store.setState({ restoreNodeHistory: (id, e) => window.__restored.push([id, e.prompt]) })`);
    await items.nth(2).getByRole('button', { name: '回填' }).click();
    expect(await page.evaluate(() => (window as any).__restored)).toEqual([['a', 'A 1']]);
  });

  test('an empty page says so', async ({ page }) => {
    await open(page, 'history-empty', [{ id: 'a', kind: 'text', x: 0, y: 0 }]);
    await rail(page).getByTitle('生成历史').click();
    await expect(panel(page).locator('.gh-empty')).toHaveText('画布上还没有生成记录。完成一次生成后，这里会按时间汇总所有节点的历史。');
    await expect(panel(page).locator('.gh-count')).toHaveText('0');
  });
});

test.describe('gallery', () => {
  const png = readFixture('image.png').toString('base64');

  test('an empty library says so', async ({ page }) => {
    await open(page, 'gallery-empty');
    await act(page, `s.setActiveLeftPanel('add-node')`);
    await panel(page).getByRole('button', { name: '从图库选择' }).click();
    const dialog = page.getByRole('dialog', { name: '从图库选择' });
    await expect(dialog.locator('.anp-gallery-empty')).toHaveText('图库还是空的，先到「资产中心」导入素材。');
    await page.keyboard.press('Escape');
    await expect(dialog).toHaveCount(0);
  });

  test('a prompt material becomes a text node; media still held by reference is read back before it becomes a result', async ({ page }) => {
    await open(page, 'gallery');
    const url = `data:image/png;base64,${png}`;
    await page.evaluate(async (url) => {
      const hooks = (window as any).__quillmarkTestHooks;
      const lib = hooks.materials.getState();
      lib.addMaterial({ name: '海报', type: 'image', url, thumbnail: url, folderId: null, tags: [], size: 3 });
      lib.addMaterial({ name: '开场白', type: 'prompt', url: '清晨，海边的小镇醒来', thumbnail: '', folderId: null, tags: [], size: 10 });
      await hooks.materialLibrary.idle();
      // As right after a start, before the stored media has been read back.
      const stored = JSON.parse(localStorage.getItem('varnel-materials')!);
      hooks.materials.setState({ materials: hooks.materials.getState().materials.map((m: any) => ({ ...m, url: stored.find((x: any) => x.id === m.id).url, thumbnail: stored.find((x: any) => x.id === m.id).thumbnail })) });
    }, url);
    expect(await page.evaluate(() => (window as any).__quillmarkTestHooks.materials.getState().materials[1].url)).toMatch(/^asset:/);

    await act(page, `s.setActiveLeftPanel('add-node')`);
    await panel(page).getByRole('button', { name: '从图库选择' }).click();
    const dialog = page.getByRole('dialog', { name: '从图库选择' });
    const items = dialog.locator('.anp-gallery-item');
    await expect(items.locator('.anp-gallery-name')).toHaveText(['开场白', '海报']);
    await expect(items.nth(0)).toHaveAttribute('title', '添加「开场白」到画布');
    // The unread picture shows its type's icon, not a broken picture.
    await expect(items.nth(1).locator('.anp-gallery-thumb')).toHaveAttribute('data-preview', 'icon');

    await items.nth(0).click();
    await expect(dialog).toHaveCount(0);
    let s = await state(page);
    expect(s.nodes.map((n) => [n.type, n.data.prompt, n.data.label, n.data.result])).toEqual([['text', '清晨，海边的小镇醒来', '开场白', undefined]]);

    await panel(page).getByRole('button', { name: '从图库选择' }).click();
    await items.nth(1).click();
    await expect(dialog).toHaveCount(0);
    s = await state(page);
    expect(s.nodes[1].type).toBe('image');
    expect(s.nodes[1].data).toMatchObject({ result: url, thumbnailUrl: url, status: 'done', progress: 100, label: '海报', prompt: '海报' });
  });
});
