import type { Page } from '@playwright/test';
import { startFakeAi, type FakeAiServer } from '../fake-ai/server';
import { expect, test } from './support/fixtures';
import { act, calls, card, fitInDetail, openCanvas, seed, state, stubEngine, viewSettled, viewTransform } from './editor-helpers';
import { boxOf, viewStill } from './menu-helpers';

const update = (page: Page, id: string, patch: Record<string, unknown>) =>
  act(page, `s.updateNodeData(${JSON.stringify(id)}, ${JSON.stringify(patch)})`);


test.describe('node card', () => {
  test('status badge texts', async ({ page }) => {
    await openCanvas(page, 'badges');
    await seed(page, [{ id: 'n', kind: 'text', x: 0, y: 0 }]);
    const badge = card(page, 'n').locator('.nd-status-badge');
    const rows: [Record<string, unknown>, string | null, string | null][] = [
      [{ status: 'idle' }, null, null],
      [{ status: 'waiting' }, 'b-waiting', '等待中'],
      [{ status: 'generating', progress: 37.6 }, 'b-generating', '38%'],
      [{ status: 'generating', progress: 'n/a' }, 'b-generating', '运行中'],
      [{ status: 'retrying', retryCount: 2 }, 'b-retrying', '重试·2'],
      [{ status: 'retrying', retryCount: 0 }, 'b-retrying', '重试中'],
      [{ status: 'error', error: 'x' }, 'b-error', '失败'],
      [{ status: 'done', result: 'r', stale: false }, 'b-done', '完成'],
      [{ status: 'done', result: 'r', stale: true }, 'b-stale', '结果已过期'],
    ];
    for (const [patch, modifier, text] of rows) {
      await act(page, `const n = s.nodes[0]; store.setState({ nodes: [{ ...n, data: { kind: 'text', label: '文本', ...${JSON.stringify(patch)} } }] })`);
      if (modifier === null) {
        await expect(badge).toHaveCount(0);
      } else {
        await expect(badge).toHaveText(text!);
        await expect(badge).toHaveClass(new RegExp(`\\b${modifier}\\b`));
      }
      await expect(card(page, 'n').locator('.node-shell')).toHaveClass(new RegExp(`node-state-${String(patch.status)}`));
    }
  });

  test('the stale badge re-runs only this node; selection shows toolbar and delete and hides the badge', async ({ page }) => {
    await openCanvas(page, 'stale');
    const before = await viewTransform(page);
    await seed(page, [{ id: 'n', kind: 'text', x: 0, y: 0, data: { status: 'done', result: 'old', stale: true } }]);
    // The page's first fit takes the card once it is drawn: the badge is pressed where the fit puts it.
    await expect.poll(() => viewTransform(page)).not.toBe(before);
    await viewSettled(page);
    await stubEngine(page);
    const stale = card(page, 'n').locator('.nd-status-badge.b-stale');
    await expect(stale).toHaveAttribute('title', '上游或本节点内容已变化，当前结果可能过期。点击按最新内容重新生成');
    await stale.click();
    expect(await calls(page)).toEqual([['regenerateNode', 'n']]);

    await act(page, `s.setSelectedNodes(['n']); s.updateNodeData('n', { status: 'generating', progress: 10 })`);
    const shell = card(page, 'n').locator('.node-shell');
    await expect(shell).toHaveClass(/node-selected/);
    await expect(shell).toHaveClass(/node-state-generating/);
    await expect(card(page, 'n').locator('.nd-status-badge')).toBeHidden();
    await expect(card(page, 'n').locator('.nd-ftb')).toContainText('文本编辑');
    await card(page, 'n').getByRole('button', { name: '编辑节点' }).click();
    expect((await state(page)).editingNodeId).toBe('n');
    await card(page, 'n').getByRole('button', { name: '复制节点' }).click();
    expect((await state(page)).nodes).toHaveLength(2);
    await card(page, 'n').getByRole('button', { name: '删除节点' }).click();
    expect((await state(page)).nodes.map((n) => n.id)).not.toContain('n');
  });

  test('progress overlay: rounded progress, empty bar without a number, cancel only on video', async ({ page }) => {
    await openCanvas(page, 'overlay');
    await seed(page, [
      { id: 't', kind: 'text', x: 0, y: 0, data: { status: 'generating', progress: 37.6, stageText: '正在生成' } },
      { id: 'v', kind: 'video', x: 500, y: 0, data: { status: 'generating', progress: 'x' } },
    ]);
    const t = card(page, 't').locator('.node-generating-overlay');
    await expect(t.locator('.ngo-stage')).toHaveText('正在生成');
    await expect(t.locator('.ngo-pill')).toHaveText('38%');
    await expect(card(page, 't').locator('.nd-status-badge')).toHaveText('38%');
    await expect(t.getByRole('button', { name: '取消任务' })).toHaveCount(0);
    const v = card(page, 'v').locator('.node-generating-overlay');
    await expect(v.locator('.ngo-stage')).toHaveText('生成中…');
    await expect(v.locator('.ngo-pill')).toHaveCount(0);
    await expect(v.locator('.ngo-fill')).toHaveAttribute('style', /width: 0%/);
    await expect(v.getByRole('button', { name: '取消任务' })).toBeVisible();
  });

  test('compliance badge', async ({ page }) => {
    await openCanvas(page, 'compliance');
    await seed(page, [{ id: 'n', kind: 'image', x: 0, y: 0 }]);
    for (const [value, text] of [
      ['checking', '初筛中'],
      ['pass', '初筛通过'],
      ['warning', '初筛有风险'],
      ['blocked', '初筛不合规'],
    ]) {
      await update(page, 'n', { complianceResult: value });
      await expect(card(page, 'n').locator('.compliance-badge')).toHaveText(text);
    }
  });
});

test.describe('magnetic handles', () => {
  test('a hovered card pulls the nearer handle toward the pointer and lets it go when the pointer leaves', async ({ page }) => {
    await openCanvas(page, 'magnet');
    await seed(page, [{ id: 'm', kind: 'text', x: 0, y: 0 }]);
    await fitInDetail(page);
    const right = card(page, 'm').locator('.react-flow__handle-right');
    const left = card(page, 'm').locator('.react-flow__handle-left');
    await expect(card(page, 'm').locator('textarea.nd-composer-ta')).toBeVisible();
    const rest = (await right.boundingBox())!;
    const leftRest = (await left.boundingBox())!;
    const shell = (await card(page, 'm').locator('.node-shell').boundingBox())!;
    // 30 px inside the right edge, 20 px above its middle: within the pull of the right handle only.
    const midY = shell.y + shell.height / 2;
    await page.mouse.move(shell.x + shell.width / 2, midY);
    await page.mouse.move(shell.x + shell.width - 30, midY - 20, { steps: 4 });
    await expect.poll(async () => (await right.boundingBox())!.x).toBeLessThan(rest.x - 2);
    await expect.poll(async () => (await right.boundingBox())!.y).toBeLessThan(rest.y - 1);
    expect(await left.boundingBox()).toEqual(leftRest);

    // Out of the card the springs bring the handle back, and it has no transform of its own again.
    await page.mouse.move(shell.x + shell.width / 2, shell.y + shell.height + 200);
    await expect.poll(async () => (await right.boundingBox())!).toEqual(rest);
    await expect.poll(() => right.evaluate((el) => (el as HTMLElement).style.transform)).toBe('');
  });

  test('a card at rest has no handle discs in the page; the pointer fades them in, and they fade out before they go', async ({ page }) => {
    await openCanvas(page, 'discs');
    await seed(page, [{ id: 'd', kind: 'text', x: 0, y: 0 }]);
    await fitInDetail(page);
    const handle = card(page, 'd').locator('.react-flow__handle-right');
    const disc = () =>
      handle.evaluate((el) => {
        const style = getComputedStyle(el, '::after');
        // An opaque colour reads rgb(…), a see-through one rgba(…, alpha).
        const alpha = /rgba\([^)]*,\s*([\d.]+)\)$/.exec(style.backgroundColor);
        return { display: style.display, alpha: alpha ? Number(alpha[1]) : 1 };
      });
    await expect(card(page, 'd').locator('textarea.nd-composer-ta')).toBeVisible();
    expect((await disc()).display).toBe('none');

    // The fades slowed down, so that each is seen under way.
    await page.addStyleTag({ content: '.custom-handle::after { transition-duration: 60s !important; animation-duration: 60s !important; }' });
    const shell = (await card(page, 'd').locator('.node-shell').boundingBox())!;
    await page.mouse.move(shell.x + shell.width / 2, shell.y + shell.height / 2);
    await expect(card(page, 'd').locator('.node-shell')).toHaveClass(/node-hovered/);
    await expect.poll(async () => (await disc()).display).toBe('block');
    // It starts from transparent: its fill is nowhere near the hovered card's opaque one.
    expect((await disc()).alpha).toBeLessThan(0.5);

    await page.mouse.move(shell.x + shell.width / 2, shell.y + shell.height + 200);
    await expect(card(page, 'd').locator('.node-shell')).not.toHaveClass(/node-hovered/);
    // Still in the page while it fades out.
    expect((await disc()).display).toBe('block');
    // Its fade cut short, it leaves the page.
    await page.addStyleTag({ content: '.custom-handle::after { transition: none !important; animation: none !important; }' });
    await expect.poll(async () => (await disc()).display).toBe('none');
  });
});

test.describe('running a video node against the fake endpoint', () => {
  let fake: FakeAiServer;
  test.beforeAll(async () => {
    fake = await startFakeAi();
  });
  test.afterAll(async () => fake.close());

  test('shows the progress overlay and cancels the job', async ({ page }) => {
    fake.reset();
    // The job never finishes on its own.
    fake.nextJob({ steps: [{ status: 'processing', progress: 40 }] });
    await openCanvas(page, 'video-run', {});
    await page.waitForFunction(() => Boolean((window as any).__quillmarkTestHooks.settings));
    await page.evaluate((base) => {
      const settings = (window as any).__quillmarkTestHooks.settings;
      settings.getState().updateModelConfig('video', 'video-default', { useGlobal: false, baseUrl: base, apiKey: 'sk-test', modelId: 'fake-video', enabled: true });
    }, fake.baseUrl);
    await seed(page, [{ id: 'v', kind: 'video', x: 0, y: 0, data: { prompt: '海边日落，镜头缓慢推进' } }]);
    await act(page, `s.simulateNodeGeneration('v', '海边日落，镜头缓慢推进')`);
    const overlay = card(page, 'v').locator('.node-generating-overlay');
    await expect(overlay).toBeVisible();
    await expect.poll(() => fake.requestsOf('video.submit').length).toBe(1);
    await overlay.getByRole('button', { name: '取消任务' }).click();
    await expect(overlay).toHaveCount(0);
    await expect.poll(async () => (await state(page)).nodes[0].data.status).toBe('idle');
    await expect(card(page, 'v').locator('.nd-status-badge')).toHaveCount(0);
  });
});

test.describe('upload', () => {
  const png = Buffer.from(
    'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==',
    'base64',
  );

  test('an image node takes a picture as its result; a file of the wrong type changes nothing', async ({ page }) => {
    await openCanvas(page, 'upload');
    await seed(page, [
      { id: 'i', kind: 'image', x: 0, y: 0, data: { status: 'error', error: 'old', stageText: 'x', candidates: ['c1', 'c2'] } },
      { id: 'a', kind: 'audio', x: 500, y: 0 },
    ]);
    const input = card(page, 'i').locator('input[type=file]');
    await expect(card(page, 'i').locator('.nd-up-btn')).toHaveText('上传图片');
    await expect(input).toHaveAttribute('accept', 'image/*');
    await input.setInputFiles({ name: 'song.mp3', mimeType: 'audio/mpeg', buffer: Buffer.from('ID3') });
    const unchanged = (await state(page)).nodes[0].data;
    expect(unchanged.status).toBe('error');

    await input.setInputFiles({ name: 'pic.png', mimeType: 'image/png', buffer: png });
    await expect.poll(async () => (await state(page)).nodes[0].data.status).toBe('done');
    const data = (await state(page)).nodes[0].data;
    expect(data.result).toMatch(/^data:image\/png;base64,/);
    expect(data.thumbnailUrl).toBe(data.result);
    expect([data.progress, data.stageText, data.error, data.candidates, data.history]).toEqual([100, undefined, undefined, ['c1', 'c2'], undefined]);
    // The same file can be picked again.
    expect(await input.inputValue()).toBe('');

    const audioInput = card(page, 'a').locator('input[type=file]');
    await expect(audioInput).toHaveAttribute('accept', 'audio/*');
    await audioInput.setInputFiles({ name: 'song.mp3', mimeType: 'audio/mpeg', buffer: Buffer.from('ID3') });
    await expect.poll(async () => (await state(page)).nodes[1].data.result).toMatch(/^data:audio\/mpeg;base64,/);
    expect((await state(page)).nodes[1].data.thumbnailUrl).toBeUndefined();
  });
});

test.describe('resize', () => {
  async function dragCorner(page: Page, corner: string, dx: number, dy: number) {
    const h = await card(page, 'n').locator(`.nd-ctl.${corner}`).boundingBox();
    const x = h!.x + h!.width / 2;
    const y = h!.y + h!.height / 2;
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + dx / 2, y + dy / 2, { steps: 3 });
    await page.mouse.move(x + dx, y + dy, { steps: 3 });
    await page.mouse.up();
  }

  test('corners keep the opposite corner, stop at 280 by 220, scale with zoom, and make one undo step', async ({ page }) => {
    await openCanvas(page, 'resize');
    await seed(page, [{ id: 'n', kind: 'text', x: 100, y: 100, data: { width: 400, height: 300 } }]);
    await act(page, `s.setSelectedNodes(['n'])`);
    // Zoom 0.5, applied the way a stored viewport is restored.
    await act(page, `store.setState({ pageViewports: { ...s.pageViewports, resize: { x: 200, y: 100, zoom: 0.5 } }, hydratedAt: Date.now() })`);
    await expect
      .poll(() => page.evaluate(() => new DOMMatrix(getComputedStyle(document.querySelector('.react-flow__viewport')!).transform).a))
      .toBe(0.5);
    const zoom = await page.evaluate(() => new DOMMatrix(getComputedStyle(document.querySelector('.react-flow__viewport')!).transform).a);
    const before = await state(page);

    await dragCorner(page, 'br', 100, 100);
    let n = (await state(page)).nodes[0];
    expect(zoom).toBe(0.5);
    expect([n.data.width, n.data.height]).toEqual([600, 500]);
    expect(n.position).toEqual({ x: 100, y: 100 });
    expect((await state(page)).pastLength).toBe(before.pastLength + 1);

    await act(page, `s.undo()`);
    n = (await state(page)).nodes[0];
    expect([n.data.width, n.data.height]).toEqual([400, 300]);

    // Top-left dragged far right and down: bottom-right stays, size stops at the minimum.
    await act(page, `s.setSelectedNodes(['n'])`);
    await dragCorner(page, 'tl', 600, 600);
    n = (await state(page)).nodes[0];
    expect([n.data.width, n.data.height]).toEqual([280, 220]);
    expect(n.position.x + 280).toBeCloseTo(100 + 400, 5);
    expect(n.position.y + 220).toBeCloseTo(100 + 300, 5);
    expect((await state(page)).pastLength).toBe(before.pastLength + 1);
  });

  test('a resize ends when the window loses focus: later pointer moves change nothing', async ({ page }) => {
    await openCanvas(page, 'resize-blur');
    await seed(page, [{ id: 'n', kind: 'text', x: 0, y: 0, data: { width: 400, height: 300 } }]);
    await act(page, `s.setSelectedNodes(['n'])`);
    const before = await state(page);
    // Measure the corner once the view has settled (a fit may still be moving the card).
    await viewStill(page);
    const h = await boxOf(page, '.react-flow__node[data-id="n"] .nd-ctl.br');
    const x = h.x + h.width / 2;
    const y = h.y + h.height / 2;
    await page.mouse.move(x, y);
    await page.mouse.down();
    // One move, so once its resize shows no other move of the gesture is still on its way
    // (the browser hands pointer moves over at the next frame).
    await page.mouse.move(x + 40, y + 40);
    await expect.poll(async () => (await state(page)).nodes[0].data.width).toBeGreaterThan(400);
    await page.evaluate(() => window.dispatchEvent(new Event('blur')));
    const ended = (await state(page)).nodes[0].data;
    await page.mouse.move(x + 200, y + 200, { steps: 2 });
    await page.mouse.up();
    const after = await state(page);
    expect([after.nodes[0].data.width, after.nodes[0].data.height]).toEqual([ended.width, ended.height]);
    expect(after.pastLength).toBe(before.pastLength + 1);
  });
});
