/** Pictures of the task centre, the credit panel, the save badge and the video-edit card, for a look by eye. */
import { act, bigWindow, card, fitInDetail, openCanvas, seed, viewSettled } from './editor-helpers';
import { creditToggle, openTasks } from './output-helpers';
import { fullStorage, setCanvasWritesRefused } from './persist-helpers';
import { expect, test } from './support/fixtures';
import { ceiling } from '../../scripts/machine.mjs';

const dir = process.env.QM_ARTIFACTS ?? 'tests/e2e/.artifacts';
test.setTimeout(ceiling(90_000));

test('task centre and credit panel', async ({ page }) => {
  await openCanvas(page, 'screens-tasks');
  // Set in this session: a hold stored by an earlier one would go back to the balance at start-up.
  await page.evaluate(() => {
    const credits = (window as unknown as { __quillmarkTestHooks: { credits: { setState(p: object): void } } }).__quillmarkTestHooks.credits;
    const now = Date.now();
    credits.setState({
      balance: 17_651,
      pending: [{ id: 'v-1', at: now, kind: 'video', cost: 1169, label: '雨夜追逐' }],
      records: [
        { at: now - 60_000, kind: 'image', cost: 80, label: '霓虹街头海报' },
        { at: now - 120_000, kind: 'text', cost: 10, label: '开场旁白' },
        { at: now - 180_000, kind: 'video', cost: 1169, label: '天台对峙，镜头缓慢推近人物面部特写' },
      ],
    });
  });
  await seed(page, [
    { id: 'n1', kind: 'video', x: 0, y: 0, data: { status: 'generating', progress: 42, stageText: '视频生成中（约 2 分钟）' } },
    { id: 'n2', kind: 'image', x: 420, y: 0, data: { status: 'waiting', prompt: '雨夜霓虹街头，赛博朋克风格' } },
    { id: 'n3', kind: 'text', x: 840, y: 0, data: { status: 'error', error: '请求超时（60 秒），请检查网络或稍后重试', prompt: '写一段开场旁白' } },
    { id: 'n4', kind: 'audio', x: 0, y: 420, data: { status: 'done', result: 'data:audio/mpeg;base64,AA==', prompt: '低沉的电子配乐' } },
    { id: 'n5', kind: 'image', x: 420, y: 420, data: { status: 'done', result: 'data:image/png;base64,AA==', prompt: '落魄赘婿被丈母娘当众羞辱，转身亮出隐藏的亿万富豪身份，全场震惊' } },
  ]);
  await openTasks(page);
  await page.screenshot({ path: `${dir}/output-task-centre.png` });
  await creditToggle(page).click();
  await expect(page.locator('.cr-panel')).toContainText('在途预扣');
  await page.screenshot({ path: `${dir}/output-credit-panel.png` });
});

test('video-edit card with its clips and timeline, and the failed save badge', async ({ page }) => {
  await page.setViewportSize(bigWindow);
  await fullStorage(page, 'refuse-all');
  await page.addInitScript(() => ((window as unknown as { __canvasWritesRefused: boolean }).__canvasWritesRefused = false));
  await openCanvas(page, 'screens-edit');
  await seed(
    page,
    [
      { id: 'a', kind: 'video', x: 0, y: 0, data: { status: 'done', result: 'https://cdn.example/a.mp4', label: '开场' } },
      { id: 'b', kind: 'video', x: 0, y: 460, data: { status: 'done', result: 'https://cdn.example/b.mp4', label: '追逐' } },
      { id: 'm', kind: 'audio', x: 0, y: 920, data: { status: 'done', result: 'https://cdn.example/m.mp3', label: '配乐' } },
      {
        id: 'e',
        kind: 'video-edit',
        x: 520,
        y: 300,
        data: { status: 'done', result: 'V1: 开场 雨夜街头\nA1: 配乐 低沉电子\nT1: 标题 亿万赘婿\nV2: 追逐 天台\n结尾画面 定格' },
      },
      { id: 'f', kind: 'video-edit', x: 1100, y: 300, data: { status: 'idle' } },
    ],
    [
      { id: 'flow-edge-a-e', source: 'a', target: 'e' },
      { id: 'flow-edge-b-e', source: 'b', target: 'e' },
      { id: 'flow-edge-m-e', source: 'm', target: 'e' },
    ],
  );
  await fitInDetail(page);
  await expect(card(page, 'e').locator('.nd-timeline')).toBeVisible();
  // A save that fails: the badge stays red.
  await setCanvasWritesRefused(page, true);
  await act(page, `s.updateNodeData('f', { prompt: '把两段拼起来' })`);
  await expect(page.locator('.cv-save-failed')).toHaveText('保存失败');
  await page.screenshot({ path: `${dir}/output-video-edit.png` });
  // The two video-edit cards at zoom 1.25, as the user reads them.
  await act(page, `s.setPageViewport({ x: -520 * 1.25 + 120, y: -300 * 1.25 + 80, zoom: 1.25 }, 'screens-edit'); store.setState({ hydratedAt: Date.now() })`);
  await viewSettled(page);
  await page.screenshot({ path: `${dir}/output-video-edit-zoom.png`, clip: { x: 100, y: 40, width: 1500, height: 700 } });
});
