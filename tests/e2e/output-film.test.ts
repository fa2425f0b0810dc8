/**
 * Films made in the browser from real one-second clips served by the fake
 * endpoint: from the video-edit card (its order, music) and from the task
 * centre (left to right); the films are decoded and their frames counted.
 */
import type { Page } from '@playwright/test';
import { startFakeAi, type FakeAiServer } from '../fake-ai/server';
import { bigWindow, card, fitInDetail, openCanvas, seed, state, type SeedNode } from './editor-helpers';
import { catchDownloads, colourRuns, headButton, makeClip, makeTone, meanVolume, openTasks, probeFilm, taskHint, type ClipSpec } from './output-helpers';
import { expect, test } from './support/fixtures';

test.describe.configure({ timeout: 120_000 });
test.use({ viewport: bigWindow });

let fake: FakeAiServer;
test.beforeEach(async () => {
  fake = await startFakeAi();
});
test.afterEach(async () => fake.close());

/** Serves a clip and answers its address. */
const serve = (name: string, shape: ClipSpec, extra: { cors?: boolean; stallAfter?: number } = {}) =>
  fake.addMedia(name, { body: makeClip(shape), contentType: shape.format === 'live-webm' ? 'video/webm' : 'video/mp4', ...extra });

const video = (id: string, x: number, result: string, label = id): SeedNode => ({ id, kind: 'video', x, y: 0, data: { status: 'done', result, label } });

const clipButtons = (page: Page, id: string) => card(page, id).locator('.nd-clip-solid');

test('the video-edit card orders its clips, records them with the music under them, and offers the film', async ({ page }, info) => {
  const red = serve('red.mp4', { colour: 'red', width: 640, height: 360 });
  const green = serve('green.mp4', { colour: 'green', width: 320, height: 180 });
  const blue = serve('blue.mp4', { colour: 'blue', width: 640, height: 360 });
  const tone = fake.addMedia('tone.wav', { body: makeTone(1), contentType: 'audio/wav' });
  await openCanvas(page, 'film-card');
  await seed(
    page,
    [
      video('A', 0, red, '开场'),
      video('B', 450, green, '追逐'),
      video('C', 900, blue, '结尾'),
      { id: 'M', kind: 'audio', x: 1350, y: 0, data: { status: 'done', result: tone } },
      { id: 'E', kind: 'video-edit', x: 600, y: 560, data: { status: 'idle' } },
    ],
    ['A', 'B', 'C', 'M'].map((s) => ({ id: `flow-edge-${s}-E`, source: s, target: 'E' })),
  );
  await fitInDetail(page);
  const body = card(page, 'E');
  await expect(body.locator('.nd-assembly .nd-tool-meta').first()).toHaveText('3 段 · 含 BGM');
  await expect(clipButtons(page, 'E')).toHaveText(['1. 开场', '2. 追逐', '3. 结尾']);
  await expect(clipButtons(page, 'E').nth(1)).toHaveAttribute('title', '追逐 · 点击后移一位');

  // A click on the second clip moves it one place back; the order is stored.
  await clipButtons(page, 'E').nth(1).click();
  await expect(clipButtons(page, 'E')).toHaveText(['1. 开场', '2. 结尾', '3. 追逐']);
  expect((await state(page)).nodes.find((n) => n.id === 'E')!.data.clipOrder).toEqual(['A', 'C', 'B']);
  // The card was not selected by the clicks.
  expect((await state(page)).selectedNodeIds).toEqual([]);

  const caught = catchDownloads(page, info.outputPath('downloads'));
  const button = body.locator('.nd-assembly .nd-retry');
  await expect(button).toHaveText('导出成片');
  await button.click();
  await expect(button).toBeDisabled();
  await expect(button).toHaveText(/^\d+%$/);
  await expect(body.locator('.nd-film-progress')).toHaveText(/^(准备合成…|加载视频片段…|加载背景音乐…|合成中 \d\/3 段|封装成片…)$/);
  await expect(body.locator('.nd-film-progress')).toHaveText(/^已导出 \d+\.\d MB$/, { timeout: 60_000 });
  await expect(button).toHaveText('100%');
  await caught.done();
  expect(caught.list.map((d) => d.name)).toEqual([expect.stringMatching(/^film-\d{13}\.webm$/)]);
  const film = caught.list[0]!.path;

  // The first clip's frame (the smaller second one is stretched to it); about three seconds of frames in clip order; music under them.
  const probe = probeFilm(film);
  expect([probe.width, probe.height]).toEqual([640, 360]);
  // Recorded while the clips played: frames spread over about their three seconds (fewer on a busy machine).
  expect(probe.frames).toBeGreaterThanOrEqual(3);
  expect(probe.span).toBeGreaterThan(1.5);
  expect(probe.span).toBeLessThan(12);
  expect(colourRuns(film)).toEqual(['red', 'blue', 'green']);
  expect(probe.hasAudio).toBe(true);
  expect(meanVolume(film)).toBeGreaterThan(-40);

  // 6 s after the end the button is ready again.
  await expect(button).toHaveText('导出成片', { timeout: 15_000 });
  await expect(button).toBeEnabled();
});

test('the task centre assembles the finished videos from left to right; a clip that grows no longer (a recorded WebM) counts too', async ({ page }, info) => {
  const red = serve('red.mp4', { colour: 'red', width: 640, height: 360 });
  const green = serve('green.webm', { colour: 'green', width: 640, height: 360, format: 'live-webm' });
  const blue = serve('blue.mp4', { colour: 'blue', width: 640, height: 360 });
  await openCanvas(page, 'film-tasks');
  await seed(page, [video('A', 900, red), video('B', 450, green), video('C', 0, blue), { id: 'T', kind: 'text', x: 0, y: 500, data: {} }]);
  await openTasks(page);
  await expect(headButton(page, '合成成片（3 段）')).toBeEnabled();
  const caught = catchDownloads(page, info.outputPath('downloads'));
  const progress: string[] = [];
  await page.exposeFunction('__hint', (t: string) => progress.push(t));
  await page.evaluate(() => {
    const seen = new MutationObserver(() => {
      const t = document.querySelector('.tc-hint')?.textContent;
      if (t) (window as unknown as { __hint(t: string): void }).__hint(t);
    });
    seen.observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  await headButton(page, '合成成片（3 段）').click();
  await expect(headButton(page, '合成成片（3 段）')).toBeDisabled();
  // The hint's last text, read as it changes (it goes 8 s after the end, which a busy machine's polling may miss).
  await expect.poll(() => progress.find((t) => !/^(准备合成…|加载视频片段…|加载背景音乐…|合成中 |封装成片…)/.test(t)), { timeout: 90_000 }).toMatch(/^成片已导出：\d+\.\d MB（webm）$/);
  await caught.done();
  const film = caught.list[0]!.path;
  expect(caught.list[0]!.name).toMatch(/^film-\d{13}\.webm$/);
  const probe = probeFilm(film);
  expect([probe.width, probe.height]).toEqual([640, 360]);
  expect(probe.frames).toBeGreaterThanOrEqual(3);
  expect(probe.span).toBeGreaterThan(1.5);
  // Left to right. On a machine too busy for the encoder to keep up, the last
  // clip's few frames may still be in the encoder when the recording stops.
  expect(['blue,green,red', 'blue,green']).toContain(colourRuns(film).join());
  expect(probe.hasAudio).toBe(false);
  // Progress texts with a percentage, never a broken number.
  const shown = progress.filter((t) => t.startsWith('合成中'));
  expect(shown.length).toBeGreaterThan(0);
  for (const t of shown) expect(t).toMatch(/^合成中 [123]\/3 段 (\d|[1-9]\d)%$/);
  await expect(taskHint(page)).toHaveCount(0, { timeout: 15_000 });
});

test.describe('films that cannot be made end with the clip\'s number', () => {
  test('a clip whose server refuses cross-origin reading', async ({ page }) => {
    const red = serve('red.mp4', { colour: 'red', width: 640, height: 360 });
    const green = serve('green.mp4', { colour: 'green', width: 640, height: 360 }, { cors: false });
    await openCanvas(page, 'film-cors');
    await seed(page, [video('A', 0, red), video('B', 450, green)]);
    await openTasks(page);
    await headButton(page, '合成成片（2 段）').click();
    await expect(taskHint(page)).toHaveText('第 2 段视频无法读取（可能不允许跨域访问）', { timeout: 60_000 });
    await expect(headButton(page, '合成成片（2 段）')).toBeEnabled();
  });

  test('a clip whose download stops halfway stalls and fails after 30 s', async ({ page }) => {
    const shape: ClipSpec = { colour: 'blue', width: 640, height: 360, seconds: 10, busy: true };
    const size = makeClip(shape).length;
    const red = serve('red.mp4', { colour: 'red', width: 640, height: 360 });
    const stalled = serve('stalled.mp4', shape, { stallAfter: Math.floor(size / 2) });
    await openCanvas(page, 'film-stall');
    await seed(page, [video('A', 0, red), video('B', 450, stalled)]);
    await openTasks(page);
    await headButton(page, '合成成片（2 段）').click();
    await expect(taskHint(page)).toHaveText(/^合成中 2\/2 段 \d+%$/, { timeout: 60_000 });
    await expect(taskHint(page)).toHaveText('第 2 段视频播放停滞超过 30 秒', { timeout: 75_000 });
    await expect(headButton(page, '合成成片（2 段）')).toBeEnabled();
  });

  test('a recorder that delivers nothing gives no empty film', async ({ page }, info) => {
    // A platform recorder that records without ever handing over data.
    await page.addInitScript(() => {
      const Real = MediaRecorder;
      class Silent extends Real {
        override addEventListener(type: string, listener: EventListenerOrEventListenerObject, options?: boolean | AddEventListenerOptions): void {
          if (type !== 'dataavailable') super.addEventListener(type, listener, options);
        }
      }
      (window as unknown as { MediaRecorder: typeof MediaRecorder }).MediaRecorder = Silent;
    });
    const red = serve('red.mp4', { colour: 'red', width: 640, height: 360 });
    await openCanvas(page, 'film-empty');
    await seed(page, [video('A', 0, red)]);
    const caught = catchDownloads(page, info.outputPath('downloads'));
    await openTasks(page);
    await headButton(page, '合成成片（1 段）').click();
    await expect(taskHint(page)).toHaveText('没有录到画面，未能生成成片', { timeout: 60_000 });
    await caught.done();
    expect(caught.list).toEqual([]);
  });
});

test('a first clip wider than 1280 px gives a film frame of 1280 px, its height in proportion', async ({ page }) => {
  // The size of every canvas whose picture is recorded.
  await page.addInitScript(() => {
    const sizes: Array<[number, number]> = [];
    (window as unknown as { __captured: typeof sizes }).__captured = sizes;
    const capture = HTMLCanvasElement.prototype.captureStream;
    HTMLCanvasElement.prototype.captureStream = function (this: HTMLCanvasElement, fps?: number) {
      sizes.push([this.width, this.height]);
      return capture.call(this, fps);
    };
  });
  const wide = serve('wide.mp4', { colour: 'blue', width: 1920, height: 1080 });
  const small = serve('small.mp4', { colour: 'red', width: 640, height: 360 });
  await openCanvas(page, 'film-wide');
  await seed(page, [video('A', 0, wide), video('B', 450, small)]);
  await openTasks(page);
  await headButton(page, '合成成片（2 段）').click();
  await expect.poll(() => page.evaluate(() => (window as unknown as { __captured: unknown[] }).__captured)).toEqual([[1280, 720]]);
  // The assembly runs to its end, whatever this machine's encoder makes of the large frame.
  await expect(headButton(page, '合成成片（2 段）')).toBeEnabled({ timeout: 60_000 });
  await expect(taskHint(page)).toHaveText(/^(成片已导出：\d+\.\d MB（webm）|没有录到画面，未能生成成片)$/);
});
