/** The canvas's right-click menus: entries by state, what each entry does, and the keys around them. */
import type { Page } from '@playwright/test';
import { readFixture } from '../fake-ai/server';
import { expect, test } from './support/fixtures';
import { act, calls, card, openCanvas, seed, state, stubEngine, type SeedNode } from './editor-helpers';
import { goToCanvas } from './composer-helpers';
import { boxOf, choose, contextMenu, emptyPoint, menuEntries, rightClickCard, setView, toFlow } from './menu-helpers';
import { ceiling } from '../../scripts/machine.mjs';

test.setTimeout(ceiling(90_000));

const row3 = (kinds: string[] = ['text', 'text', 'text'], data: Record<string, unknown>[] = []): SeedNode[] =>
  kinds.map((kind, i) => ({ id: `n${i + 1}`, kind, x: i * 420, y: 0, data: data[i] ?? {} }));

async function open(page: Page, id: string, nodes: SeedNode[], edges: { id: string; source: string; target: string }[] = []) {
  await openCanvas(page, id);
  await seed(page, nodes, edges);
  await setView(page, id, { x: 40, y: 80, zoom: 0.7 });
}

test.describe('pane menu', () => {
  const cases = [
    { name: 'of an empty page', nodes: [] as SeedNode[], selected: [] as string[], labels: ['添加图片节点', '添加节点', '撤销', '重做', '粘贴'] },
    { name: 'of a page with one node', nodes: row3(['text']), selected: [], labels: ['添加图片节点', '添加节点', '运行全部', '强制全部重跑', '撤销', '重做', '粘贴'] },
    {
      name: 'with two of three nodes selected',
      nodes: row3(),
      selected: ['n1', 'n2'],
      labels: ['添加图片节点', '添加节点', '运行全部', '强制全部重跑', '自动整理画布', '分组 2 个节点', '撤销', '重做', '粘贴'],
    },
  ];
  for (const c of cases) {
    test(`entries ${c.name}`, async ({ page }) => {
      await open(page, 'pane-entries', c.nodes);
      await act(page, `s.setSelectedNodes(${JSON.stringify(c.selected)})`);
      const p = await emptyPoint(page, 0, -300);
      await page.mouse.click(p.x, p.y, { button: 'right' });
      expect(await menuEntries(page)).toEqual(c.labels);
      await expect(contextMenu(page).locator('.ctx-shortcut')).toHaveText(
        c.nodes.length ? ['Ctrl+Enter', 'Ctrl+Z', 'Ctrl+Shift+Z', 'Ctrl+V'] : ['Ctrl+Z', 'Ctrl+Shift+Z', 'Ctrl+V'],
      );
      const b = await boxOf(page, '.ctx-menu');
      expect([Math.round(b.x), Math.round(b.y)]).toEqual([p.x, p.y]);
    });
  }

  test('entries act at the pointer and close the menu', async ({ page }) => {
    await open(page, 'pane-acts', row3());
    await act(page, `window.__runs = []; store.setState({ runAllNodes: (o) => { window.__runs.push(o ?? null); } })`);
    const p = await emptyPoint(page, -150);
    const rightClick = async () => page.mouse.click(p.x, p.y, { button: 'right' });
    const at = await toFlow(page, p);

    await rightClick();
    await choose(page, '添加图片节点');
    let s = await state(page);
    const image = s.nodes[3];
    expect([image.type, Math.round(image.position.x), Math.round(image.position.y)]).toEqual(['image', Math.round(at.x), Math.round(at.y)]);
    await setView(page, 'pane-acts', { x: 41, y: 80, zoom: 0.7 });

    await rightClick();
    await choose(page, '运行全部');
    await rightClick();
    await choose(page, '强制全部重跑');
    expect(await page.evaluate(() => (window as any).__runs)).toEqual([null, { force: true }]);

    await rightClick();
    await choose(page, '撤销');
    expect((await state(page)).nodes).toHaveLength(3);
    await rightClick();
    await choose(page, '重做');
    expect((await state(page)).nodes).toHaveLength(4);

    // With nothing copied, 粘贴 is offered and does nothing.
    await rightClick();
    await choose(page, '粘贴');
    expect((await state(page)).nodes).toHaveLength(4);

    await setView(page, 'pane-acts', { x: 42, y: 80, zoom: 0.7 });
    await rightClick();
    await choose(page, '添加节点');
    await expect(page.locator('.slash-menu.sm-anchor')).toBeVisible();
    expect(await page.evaluate(() => (window as any).__slashPos)).toEqual(p);
    s = await state(page);
    expect(s.slashOpen).toBe(true);
    await page.keyboard.press('Escape');
    await expect(page.locator('.slash-menu.sm-anchor')).toHaveCount(0);

    await act(page, `s.setSelectedNodes(['n1', 'n3'])`);
    await rightClick();
    await choose(page, '分组 2 个节点');
    expect((await state(page)).groups.map((g: { nodeIds: string[] }) => g.nodeIds)).toEqual([['n1', 'n3']]);

    const before = (await state(page)).nodes.map((n) => n.position);
    await rightClick();
    await choose(page, '自动整理画布');
    await expect.poll(async () => (await state(page)).nodes.map((n) => n.position)).not.toEqual(before);

  });

  test('a right click while a menu is shown moves it; a click on the overlay closes it', async ({ page }) => {
    await page.clock.install({ time: new Date('2026-01-01T00:00:00Z') });
    await open(page, 'pane-move', row3(['text']));
    await page.clock.pauseAt(new Date('2026-01-02T00:00:00Z'));
    const p = await emptyPoint(page, 0, -300);
    await page.mouse.click(p.x, p.y, { button: 'right' });
    await expect(contextMenu(page)).toBeVisible();
    await page.mouse.click(p.x - 150, p.y - 60, { button: 'right' });
    await expect.poll(async () => (await state(page)).contextMenu).toMatchObject({ type: 'pane', x: p.x - 150, y: p.y - 60 });
    // the drawn menu follows its state once the move has settled
    await expect
      .poll(async () => {
        const b = await boxOf(page, '.ctx-menu');
        return [Math.round(b.x), Math.round(b.y)];
      })
      .toEqual([p.x - 150, p.y - 60]);
    // Within 300 ms of the right click the overlay keeps the menu; later a click closes it.
    await page.mouse.click(p.x - 200, p.y);
    await expect(contextMenu(page)).toBeVisible();
    await page.clock.runFor(400);
    await page.mouse.click(p.x - 200, p.y);
    await expect(contextMenu(page)).toHaveCount(0);
    expect((await state(page)).contextMenu).toBeNull();
  });

  test('opened near the bottom right corner, the menu stays inside the window', async ({ page }) => {
    await open(page, 'pane-corner', row3());
    const wrap = await boxOf(page, '.canvas-wrapper');
    await page.mouse.click(wrap.x + wrap.width - 40, wrap.y + wrap.height - 80, { button: 'right' });
    const b = await boxOf(page, '.ctx-menu');
    const view = page.viewportSize()!;
    expect(b.x + b.width).toBeLessThanOrEqual(view.width);
    expect(b.y + b.height).toBeLessThanOrEqual(view.height);
    expect(b.x).toBeGreaterThanOrEqual(0);
    expect(b.y).toBeGreaterThanOrEqual(0);
  });
});

test.describe('edge menu', () => {
  test('删除连线 removes the edge right-clicked', async ({ page }) => {
    await open(page, 'edge-menu', row3(['text', 'image']), [{ id: 'e12', source: 'n1', target: 'n2' }]);
    const left = await boxOf(page, '.react-flow__node[data-id="n1"] .nd-card');
    const right = await boxOf(page, '.react-flow__node[data-id="n2"] .nd-card');
    const shell = await boxOf(page, '.react-flow__node[data-id="n1"] .node-shell');
    await page.mouse.click((left.x + left.width + right.x) / 2, shell.y + shell.height / 2, { button: 'right' });
    expect(await menuEntries(page)).toEqual(['删除连线']);
    await choose(page, '删除连线');
    expect((await state(page)).edges).toEqual([]);
  });
});

test.describe('node menu', () => {
  const base = ['编辑节点', '保存到素材库(off)', '复制节点', '创建副本', '粘贴(off)'];
  const cases = [
    { kind: 'text', data: {}, labels: [...base, '删除'] },
    { kind: 'text', data: { prompt: '写一首诗' }, labels: [...base, '优化提示词', '删除'] },
    {
      kind: 'image',
      data: { status: 'done', result: 'data:image/png;base64,iVBORw0KGgo=' },
      labels: ['编辑节点', '保存到素材库', '复制节点', '创建副本', '粘贴(off)', '重新生成', '合规检验', '添加至角色库', '删除'],
    },
    { kind: 'video', data: { status: 'error' }, labels: [...base, '重新生成', '合规检验', '删除'] },
    { kind: 'audio', data: {}, labels: [...base, '合规检验', '删除'] },
    { kind: 'script', data: {}, labels: [...base, '生成分镜', '删除'] },
    { kind: 'table', data: {}, labels: [...base, '删除'] },
  ];
  for (const c of cases) {
    test(`entries of a ${c.kind} node ${JSON.stringify(c.data)}`, async ({ page }) => {
      await open(page, 'node-entries', [{ id: 'n1', kind: c.kind, x: 0, y: 0, data: c.data }]);
      await rightClickCard(page, 'n1');
      expect(await menuEntries(page)).toEqual(c.labels);
      await expect(contextMenu(page).locator('.ctx-shortcut')).toHaveText(['Ctrl+C', 'Ctrl+D', 'Ctrl+V', 'Del']);
    });
  }

  test('each entry acts on the right-clicked node alone', async ({ page }) => {
    await open(
      page,
      'node-acts',
      row3(['image', 'script', 'text'], [{ status: 'done', prompt: '一场赌博', result: 'data:image/png;base64,iVBORw0KGgo=' }, {}, { prompt: 'p3' }]),
    );
    await stubEngine(page);
    await act(page, `store.setState({ groups: [{ id: 'g1', name: '分组 1', nodeIds: ['n2', 'n3'], color: '#00d4ff' }] })`);

    await rightClickCard(page, 'n1');
    await choose(page, '编辑节点');
    expect((await state(page)).editingNodeId).toBe('n1');
    await act(page, `s.setEditingNode(null)`);

    await rightClickCard(page, 'n1');
    await choose(page, '重新生成');
    expect(await calls(page)).toEqual([['regenerateNode', 'n1']]);

    await rightClickCard(page, 'n1');
    await choose(page, '合规检验');
    await expect(card(page, 'n1').locator('.compliance-badge')).toHaveText('初筛有风险');

    await rightClickCard(page, 'n1');
    await choose(page, '添加至角色库');
    const chars = await act(page, `return { list: s.characters.map((c) => c.nodeId), panel: store.getState().activeLeftPanel }`);
    expect(chars).toEqual({ list: ['n1'], panel: 'characters' });
    await act(page, `s.setActiveLeftPanel('')`);

    await rightClickCard(page, 'n2');
    await choose(page, '生成分镜');
    expect((await state(page)).editingNodeId).toBe('n2');
    await act(page, `s.setEditingNode(null)`);

    // Copy, then paste from the node's menu: the copy lands 80 px right of and below it.
    await rightClickCard(page, 'n2');
    await choose(page, '复制节点');
    await rightClickCard(page, 'n3');
    expect(await menuEntries(page)).toContain('粘贴');
    await choose(page, '粘贴');
    let s = await state(page);
    expect(s.nodes).toHaveLength(4);
    expect([s.nodes[3].type, s.nodes[3].position]).toEqual(['script', { x: 840 + 80, y: 80 }]);

    await rightClickCard(page, 'n3');
    await choose(page, '创建副本');
    s = await state(page);
    expect([s.nodes[4].type, s.nodes[4].position]).toEqual(['text', { x: 840 + 60, y: 60 }]);

    await rightClickCard(page, 'n3');
    await choose(page, '取消分组');
    expect((await state(page)).groups).toEqual([]);
  });

  test('保存到素材库 files the result in the material library, its media by reference', async ({ page }) => {
    const url = `data:image/png;base64,${readFixture('image.png').toString('base64')}`;
    await open(page, 'node-save', row3(['image', 'text'], [{ status: 'done', result: url, label: '灯塔', model: 'Flux Pro' }, { status: 'done', result: '旁白：夜深了', label: '' }]));
    await rightClickCard(page, 'n1');
    await choose(page, '保存到素材库');
    await rightClickCard(page, 'n2');
    await choose(page, '保存到素材库');
    const stored = await page.evaluate(async () => {
      const hooks = (window as any).__quillmarkTestHooks;
      await hooks.materialLibrary.idle();
      return { memory: hooks.materials.getState().materials, stored: JSON.parse(localStorage.getItem('varnel-materials')!) };
    });
    expect(stored.memory.map((m: any) => [m.type, m.url === url || m.url])).toEqual([['prompt', '旁白：夜深了'], ['image', true]]);
    const [text, image] = stored.stored;
    expect(image).toMatchObject({ type: 'image', folderId: null, tags: ['画布', '灯塔'], size: url.length, meta: { model: 'Flux Pro' } });
    expect(image.url).toMatch(/^asset:[0-9a-f-]{36}$/);
    expect(image.thumbnail).toBe(image.url);
    expect(image.name).toMatch(/^灯塔 \d{4}\/\d{1,2}\/\d{1,2} \d{2}:\d{2}:\d{2}$/);
    expect(text).toMatchObject({ type: 'prompt', url: '旁白：夜深了', thumbnail: '', tags: ['画布', 'text'] });
    expect(text.name).toMatch(/^text /);
    // No notice follows a save.
    await expect(page.locator('.nc-item')).toHaveCount(0);
  });

  test('删除 on one of three selected nodes removes only that node', async ({ page }) => {
    await open(page, 'node-delete', row3(['text', 'text', 'text'], [{ prompt: 'a' }, { prompt: 'b' }, { prompt: 'c' }]));
    await act(page, `s.setSelectedNodes(['n1', 'n2', 'n3'])`);
    await rightClickCard(page, 'n2');
    expect(await menuEntries(page)).toContain('优化 3 个提示词');
    await choose(page, '删除');
    expect((await state(page)).nodes.map((n) => n.id)).toEqual(['n1', 'n3']);
  });
});

test.describe('keys around the menus', () => {
  const two = row3(['text', 'image']);

  test('the open menu keeps its keys; right after it closes, arrows and Escape act on the canvas', async ({ page }) => {
    await open(page, 'menu-keys', two);
    await act(page, `s.setSelectedNodes(['n1'])`);
    const start = (await state(page)).nodes[0].position;

    // Node menu: ArrowDown moves through the entries, Escape closes the menu and nothing else.
    await rightClickCard(page, 'n2');
    await page.keyboard.press('ArrowDown');
    await expect(contextMenu(page).locator('[data-command="edit-node"]')).toBeFocused();
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Escape');
    await expect(contextMenu(page)).toHaveCount(0);
    let s = await state(page);
    expect([s.nodes[0].position, s.selectedNodeIds, s.contextMenu]).toEqual([start, ['n1'], null]);
    await page.keyboard.press('ArrowRight');
    await expect.poll(async () => (await state(page)).nodes[0].position).toEqual({ x: start.x + 1, y: start.y });

    // Pane menu closed by choosing an entry.
    const p = await emptyPoint(page);
    await page.mouse.click(p.x, p.y, { button: 'right' });
    await page.keyboard.press('ArrowUp');
    await choose(page, '撤销');
    await page.keyboard.press('Shift+ArrowDown');
    await expect.poll(async () => (await state(page)).nodes[0].position).toEqual({ x: start.x, y: start.y + 10 });

    // Slash menu closed by Escape: the next Escape clears the selection.
    await page.mouse.dblclick(p.x, p.y);
    await expect(page.locator('.slash-menu.sm-anchor')).toBeFocused();
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Escape');
    await expect(page.locator('.slash-menu.sm-anchor')).toHaveCount(0);
    // The double click on empty canvas took the selection away; select again.
    await act(page, `s.setSelectedNodes(['n1'])`);
    await page.keyboard.press('ArrowDown');
    await expect.poll(async () => (await state(page)).nodes[0].position).toEqual({ x: start.x, y: start.y + 11 });
    await act(page, `window.__runAll = 0; store.setState({ runAllNodes: () => { window.__runAll += 1; } })`);
    await page.keyboard.press('Control+Enter');
    await expect.poll(() => page.evaluate(() => (window as any).__runAll)).toBe(1);
    await page.keyboard.press('Escape');
    await expect.poll(async () => (await state(page)).selectedNodeIds).toEqual([]);
  });

  test('a menu that goes away with the canvas leaves no menu state behind', async ({ page }) => {
    await open(page, 'menu-gone', two);
    await act(page, `s.setSelectedNodes(['n1'])`);
    await rightClickCard(page, 'n2');
    await expect(contextMenu(page)).toBeVisible();
    // Another page opens (as a key or the address bar would open it): the canvas and its menus leave.
    await page.evaluate(() => {
      history.pushState({}, '', '/discover');
      dispatchEvent(new PopStateEvent('popstate'));
    });
    await expect(page.locator('.canvas-wrapper')).toHaveCount(0);
    expect((await state(page)).contextMenu).toBeNull();
    await goToCanvas(page, 'menu-gone');
    await expect(contextMenu(page)).toHaveCount(0);
    const before = (await state(page)).nodes[0].position;
    await page.keyboard.press('ArrowLeft');
    await expect.poll(async () => (await state(page)).nodes[0].position).toEqual({ x: before.x - 1, y: before.y });
  });
});
