/** The task centre: its rows and states, the cap of 30 with the foot's totals, locate, cancel, retry with downstream, run all. */
import { startFakeAi, type FakeAiServer } from '../fake-ai/server';
import { goToCanvas } from './composer-helpers';
import { act, card, openCanvas, seed, state, viewSettled } from './editor-helpers';
import { expectLedgerBalanced, layOut, nodeData, openWithFake } from './engine-helpers';
import { headButton, openTasks, storedCredits, taskPanel, taskRow, taskToggle } from './output-helpers';
import { expect, test } from './support/fixtures';
import { ceiling } from '../../scripts/machine.mjs';

test.describe.configure({ timeout: ceiling(60_000) });

test('rows by state, at most 30 of them, with the full totals at the foot', async ({ page }) => {
  await openCanvas(page, 'tasks-rows');
  await seed(page, [
    ...Array.from({ length: 40 }, (_, i) => ({ id: `done-${i}`, kind: 'text', x: (i % 8) * 420, y: 400 + Math.floor(i / 8) * 400, data: { status: 'done', result: `结果 ${i}`, prompt: `提示 ${i}` } })),
    { id: 'gen-img', kind: 'image', x: 0, y: -400, data: { status: 'generating', progress: 37.6, stageText: '正在生成图片' } },
    { id: 'gen-vid', kind: 'video', x: 420, y: -400, data: { status: 'generating', progress: 61, prompt: '海边' } },
    { id: 'wait', kind: 'audio', x: 840, y: -400, data: { status: 'waiting', label: '配乐' } },
    { id: 'retry', kind: 'script', x: 1260, y: -400, data: { status: 'retrying', label: '' } },
    { id: 'err-text', kind: 'image', x: 1680, y: -400, data: { status: 'error', error: '服务繁忙，请稍后再试', prompt: '猫' } },
    { id: 'err-bare', kind: 'mystery', x: 2100, y: -400, data: { status: 'error', error: '', label: '' } },
    { id: 'idle', kind: 'text', x: 2520, y: -400, data: { status: 'idle' } },
  ]);
  // Running and failed nodes on the toggle.
  await expect(taskToggle(page)).toHaveClass(/tc-toggle-active/);
  await expect(taskToggle(page).locator('.tc-badge')).toHaveText('6');
  await openTasks(page);

  const rows = taskPanel(page).locator('.tc-row');
  await expect(rows).toHaveCount(30);
  await expect(rows.nth(0)).toHaveAttribute('data-node-id', 'gen-img');
  expect(await rows.evaluateAll((els) => els.slice(0, 7).map((e) => e.getAttribute('data-node-id')))).toEqual([
    'gen-img',
    'gen-vid',
    'wait',
    'retry',
    'err-text',
    'err-bare',
    'done-0',
  ]);
  await expect(taskPanel(page).locator('.tc-foot')).toHaveText('运行中 4失败 2完成 40');

  const row = (id: string) => taskRow(page, id);
  const expectRow = async (id: string, kind: string, cls: string, status: string, text: string) => {
    await expect(row(id).locator('.tc-kind')).toHaveText(kind);
    await expect(row(id).locator('.tc-status')).toHaveClass(new RegExp(`tc-status-${cls}\\b`));
    await expect(row(id).locator('.tc-status')).toHaveText(status);
    await expect(row(id).locator('.tc-prompt')).toHaveText(text);
  };
  await expectRow('gen-img', '图片', 'generating', '生成中 38%', '正在生成图片');
  await expectRow('gen-vid', '视频', 'generating', '生成中 61%', '海边');
  await expectRow('wait', '音频', 'waiting', '排队中', '配乐');
  await expectRow('retry', '脚本', 'retrying', '重试中', '未填写提示词');
  await expectRow('err-text', '图片', 'error', '失败', '猫');
  await expectRow('err-bare', 'mystery', 'error', '失败', '未填写提示词');
  await expectRow('done-0', '文本', 'done', '完成', '提示 0');

  // Bars on running rows only, as wide as the rounded progress.
  expect(await row('gen-img').locator('.tc-fill').evaluate((e) => (e as HTMLElement).style.width)).toBe('38%');
  await expect(row('wait').locator('.tc-bar')).toHaveCount(1);
  await expect(row('done-0').locator('.tc-bar')).toHaveCount(0);
  await expect(row('err-text').locator('.tc-bar')).toHaveCount(0);
  // The error line only where there is an error text.
  await expect(row('err-text').locator('.tc-error')).toHaveText('服务繁忙，请稍后再试');
  await expect(row('err-bare').locator('.tc-error')).toHaveCount(0);
  // Cancel on a running video only; retry on failed rows only; locate everywhere.
  await expect(row('gen-vid').getByTitle('取消任务')).toHaveCount(1);
  await expect(row('gen-img').getByTitle('取消任务')).toHaveCount(0);
  await expect(row('wait').getByTitle('取消任务')).toHaveCount(0);
  await expect(row('err-text').getByTitle('重试（含下游）')).toHaveCount(1);
  await expect(row('done-0').getByTitle('重试（含下游）')).toHaveCount(0);
  await expect(rows.getByTitle('定位节点')).toHaveCount(30);

  // The film button knows no finished video yet.
  await expect(headButton(page, '合成成片（暂无视频产物）')).toBeDisabled();

  // The lists follow the page: one more finished node counts at the foot, not in the rows.
  await act(page, `s.updateNodeData('gen-img', { status: 'done', result: 'data:image/png;base64,AA==' })`);
  await expect(taskPanel(page).locator('.tc-foot')).toHaveText('运行中 3失败 2完成 41');
  await expect(taskToggle(page).locator('.tc-badge')).toHaveText('5');

  // Closing by its X; the toggle opens it again.
  await headButton(page, '关闭').click();
  await expect(taskPanel(page)).toHaveCount(0);
  await taskToggle(page).click();
  await expect(taskPanel(page)).toBeVisible();
});

test('an empty page says so; locate selects the node and brings it into view', async ({ page }) => {
  await openCanvas(page, 'tasks-locate');
  await openTasks(page);
  await expect(taskPanel(page).locator('.tc-empty')).toHaveText('还没有任务运行节点后，这里会显示进度、失败原因和产物');
  await expect(taskToggle(page).locator('.tc-badge')).toHaveCount(0);

  await seed(page, [
    { id: 'near', kind: 'text', x: 0, y: 0, data: { status: 'done', result: '近处' } },
    { id: 'far', kind: 'text', x: 6000, y: 4000, data: { status: 'error', error: '失败了' } },
  ]);
  await act(page, `s.setSelectedNodes(['near'])`);
  // The view on the near node at zoom 1 (restored as after a reload of the canvas).
  await viewSettled(page);
  await act(page, `s.setPageViewport({ x: 100, y: 100, zoom: 1 }, 'tasks-locate'); store.setState({ hydratedAt: Date.now() })`);
  await expect
    .poll(() => page.evaluate(() => (document.querySelector('.canvas-wrapper .react-flow__viewport') as HTMLElement).style.transform))
    .toBe('translate(100px, 100px) scale(1)');
  const wrapper = (await page.locator('.canvas-wrapper').boundingBox())!;
  // The far card lies so far outside the view that it is set aside.
  await expect(card(page, 'far')).toHaveAttribute('data-aside', '');
  // A press on the row's main part locates.
  await taskRow(page, 'far').locator('.tc-prompt').click();
  await viewSettled(page);
  expect((await state(page)).selectedNodeIds).toEqual(['far']);
  const box = (await card(page, 'far').boundingBox())!;
  // In full view with room around it, not above zoom 1.
  expect(box.x).toBeGreaterThan(wrapper.x + wrapper.width * 0.1);
  expect(box.x + box.width).toBeLessThan(wrapper.x + wrapper.width * 0.9);
  expect(box.y).toBeGreaterThan(wrapper.y + wrapper.height * 0.1);
  expect(box.y + box.height).toBeLessThan(wrapper.y + wrapper.height * 0.9);
  const zoom = await page.evaluate(() => Number(/scale\(([\d.]+)\)/.exec((document.querySelector('.canvas-wrapper .react-flow__viewport') as HTMLElement).style.transform)![1]));
  expect(zoom).toBeLessThanOrEqual(1);

  // The locate button does the same for the other node.
  await taskRow(page, 'near').getByTitle('定位节点').click();
  await viewSettled(page);
  expect((await state(page)).selectedNodeIds).toEqual(['near']);
});

test.describe('with the fake endpoint', () => {
  let fake: FakeAiServer;
  test.beforeEach(async () => {
    fake = await startFakeAi();
  });
  test.afterEach(async () => fake.close());

  test('cancel ends a running video job and gives its hold back', async ({ page }) => {
    await openWithFake(page, fake);
    await goToCanvas(page, 'tasks-cancel');
    fake.nextJob({ id: 'job-long', steps: [{ status: 'processing', progress: 30 }] });
    await layOut(page, [{ id: 'V', kind: 'video', prompt: '慢镜头' }]);
    await act(page, `void s.simulateNodeGeneration('V', '慢镜头')`);
    await expect.poll(async () => (await nodeData(page, 'V')).jobId, { timeout: ceiling(30_000) }).toBe('job-long');
    expect((await storedCredits(page)).pending).toHaveLength(1);
    await openTasks(page);
    await expect(taskRow(page, 'V').locator('.tc-status')).toHaveClass(/tc-status-generating/);
    await taskRow(page, 'V').getByTitle('取消任务').click();
    await expect.poll(async () => (await nodeData(page, 'V')).status, { timeout: ceiling(30_000) }).toBe('idle');
    expect(await nodeData(page, 'V')).toMatchObject({ stageText: '已取消' });
    await expect(taskToggle(page).locator('.tc-badge')).toHaveCount(0);
    await expect(taskPanel(page).locator('.tc-empty')).toBeVisible();
    expect(await storedCredits(page)).toMatchObject({ balance: 20_000, pending: [], records: [] });
    await expectLedgerBalanced(page);
  });

  test('retry on a failed node runs it and everything below it; run all runs the rest', async ({ page }) => {
    await openWithFake(page, fake);
    await goToCanvas(page, 'tasks-retry');
    await layOut(
      page,
      [
        { id: 'A', kind: 'text', prompt: '开头', status: 'error', extra: { error: '请求超时' } },
        { id: 'B', kind: 'text', prompt: '中段', status: 'done', result: '旧中段' },
        { id: 'C', kind: 'text', prompt: '结尾', status: 'done', result: '旧结尾' },
        { id: 'D', kind: 'text', prompt: '旁支' },
      ],
      ['A>B', 'B>C'],
    );
    await openTasks(page);
    await taskRow(page, 'A').getByTitle('重试（含下游）').click();
    for (const id of ['A', 'B', 'C']) await expect.poll(async () => (await nodeData(page, id)).status, { timeout: ceiling(20_000) }).toBe('done');
    expect(fake.requestsOf('chat').map((r) => (r.json as { messages: Array<{ content: string }> }).messages.at(-1)!.content.split('\n').at(-1))).toEqual(['开头', '中段', '结尾']);
    expect((await nodeData(page, 'D')).status).toBe('idle');
    await expect(taskPanel(page).locator('.tc-foot')).toHaveText('运行中 0失败 0完成 3');
    expect(await storedCredits(page)).toMatchObject({ balance: 20_000 - 30, pending: [] });

    await headButton(page, '运行全部 (Ctrl+Enter)').click();
    await expect.poll(async () => (await nodeData(page, 'D')).status, { timeout: ceiling(20_000) }).toBe('done');
    await expect(taskPanel(page).locator('.tc-foot')).toHaveText('运行中 0失败 0完成 4');
    await expectLedgerBalanced(page);
  });
});
