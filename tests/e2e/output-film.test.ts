/**
 * Films made in the browser from real one-second clips served by the fake
 * endpoint: from the video-edit card (its order, music) and from the task
 * centre (left to right). The films are decoded frame by frame: every clip is
 * there, in order, each with its length to the frame, also while the page is
 * kept busy. Where the browser can only record, a recording that lost a clip
 * is never offered.
 */
import type { Page } from '@playwright/test';
import { startFakeAi, type FakeAiServer } from '../fake-ai/server';
import { bigWindow, card, fitInDetail, openCanvas, seed, state, type SeedNode } from './editor-helpers';
import { catchDownloads, colourRuns, colourSpans, headButton, makeClip, makeTone, meanVolume, openTasks, probeFilm, recordHints, taskHint, type ClipColour, type ClipSpec } from './output-helpers';
import { expect, test } from './support/fixtures';
import { ceiling } from '../../scripts/machine.mjs';

test.describe.configure({ timeout: ceiling(120_000) });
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

/** Film frames of a one-second clip. */
const SECOND = 30;

/**
 * The film holds exactly these clips in this order, each its number of frames
 * give or take one (where two clips meet), and no other frames.
 */
function expectClips(film: string, clips: Array<[ClipColour, number]>): void {
  const spans = colourSpans(film);
  expect(spans.map((s) => s.colour)).toEqual(clips.map(([colour]) => colour));
  for (const [k, [, frames]] of clips.entries()) expect(Math.abs(spans[k]!.frames - frames), `frames of clip ${k + 1}`).toBeLessThanOrEqual(1);
  expect(probeFilm(film).frames).toBe(clips.reduce((sum, [, frames]) => sum + frames, 0));
}

/** The task centre's film of the page, from the press on its button to the file (or the failure). */
async function filmFromTasks(page: Page, n: number, downloads: string): Promise<{ hint: string; films: string[] }> {
  await openTasks(page);
  const button = headButton(page, `合成成片（${n} 段）`);
  await expect(button).toBeEnabled();
  const caught = catchDownloads(page, downloads);
  const hints = await recordHints(page);
  await button.click();
  // The hint's last text, read as it changes (it goes 8 s after the end).
  await expect.poll(() => hints.find((t) => !/^(准备合成…|加载视频片段…|加载背景音乐…|合成中 |封装成片…)/.test(t)), { timeout: ceiling(100_000) }).toBeTruthy();
  await expect(button).toBeEnabled();
  await caught.done();
  return { hint: hints.find((t) => !/^(准备合成…|加载视频片段…|加载背景音乐…|合成中 |封装成片…)/.test(t))!, films: caught.list.map((d) => d.path) };
}

/** A decoder that takes no H.264: MP4 clips are read through their video elements instead. */
const denyDecoder = (page: Page) =>
  page.addInitScript(() => {
    const supported = VideoDecoder.isConfigSupported.bind(VideoDecoder);
    VideoDecoder.isConfigSupported = (config: VideoDecoderConfig) =>
      config.codec.startsWith('avc1') ? Promise.resolve({ supported: false, config }) : supported(config);
  });

/** A browser without media encoders: films can only be recorded. */
const recordOnly = (page: Page) =>
  page.addInitScript(() => {
    for (const name of ['VideoEncoder', 'VideoDecoder', 'VideoFrame', 'AudioEncoder']) delete (window as unknown as Record<string, unknown>)[name];
  });

test('the video-edit card orders its clips, joins them frame by frame with the music under them, and offers the film', async ({ page }, info) => {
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
  await expect(body.locator('.nd-film-progress')).toHaveText(/^已导出 \d+\.\d MB$/, { timeout: ceiling(60_000) });
  await expect(button).toHaveText('100%');
  await caught.done();
  expect(caught.list.map((d) => d.name)).toEqual([expect.stringMatching(/^film-\d{13}\.webm$/)]);
  const film = caught.list[0]!.path;

  // The first clip's frame (the smaller second one is stretched to it); each clip's second of frames in the card's order; the music looped under all three seconds.
  const probe = probeFilm(film);
  expect([probe.width, probe.height]).toEqual([640, 360]);
  expectClips(film, [['red', SECOND], ['blue', SECOND], ['green', SECOND]]);
  expect(probe.hasAudio).toBe(true);
  expect(Math.abs(probe.audioSeconds - 3)).toBeLessThan(0.1);
  expect(meanVolume(film)).toBeGreaterThan(-40);

  // 6 s after the end the button is ready again.
  await expect(button).toHaveText('导出成片', { timeout: ceiling(15_000) });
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
  const progress = await recordHints(page);
  await headButton(page, '合成成片（3 段）').click();
  await expect(headButton(page, '合成成片（3 段）')).toBeDisabled();
  // The hint's last text, read as it changes (it goes 8 s after the end, which a busy machine's polling may miss).
  await expect.poll(() => progress.find((t) => !/^(准备合成…|加载视频片段…|加载背景音乐…|合成中 |封装成片…)/.test(t)), { timeout: ceiling(90_000) }).toMatch(/^成片已导出：\d+\.\d MB（webm）$/);
  await caught.done();
  const film = caught.list[0]!.path;
  expect(caught.list[0]!.name).toMatch(/^film-\d{13}\.webm$/);
  const probe = probeFilm(film);
  expect([probe.width, probe.height]).toEqual([640, 360]);
  // Left to right, every clip whole.
  expectClips(film, [['blue', SECOND], ['green', SECOND], ['red', SECOND]]);
  expect(probe.hasAudio).toBe(false);
  // Progress texts with a percentage, never a broken number, through every clip in turn.
  const shown = progress.filter((t) => t.startsWith('合成中'));
  for (const t of shown) expect(t).toMatch(/^合成中 [123]\/3 段 (\d|[1-9]\d)%$/);
  expect([...new Set(shown.map((t) => t.replace(/ \d+%$/, '')))]).toEqual(['合成中 1/3 段', '合成中 2/3 段', '合成中 3/3 段']);
  await expect(taskHint(page)).toHaveCount(0, { timeout: ceiling(15_000) });
});

test('a page kept busy makes the same film: every clip whole, in order', async ({ page }, info) => {
  // The page's own work takes most of every moment, as on a loaded machine.
  await page.addInitScript(() => {
    setInterval(() => {
      const end = performance.now() + 40;
      while (performance.now() < end);
    }, 50);
  });
  const urls = (['red', 'green', 'blue'] as const).map((colour) => serve(`${colour}.mp4`, { colour, width: 640, height: 360 }));
  await openCanvas(page, 'film-busy');
  await seed(page, urls.map((url, i) => video(`V${i}`, i * 450, url)));
  const { hint, films } = await filmFromTasks(page, 3, info.outputPath('downloads'));
  expect(hint).toMatch(/^成片已导出：\d+\.\d MB（webm）$/);
  expectClips(films[0]!, [['red', SECOND], ['green', SECOND], ['blue', SECOND]]);
});

test('clips of another frame rate take their length in the film, not their number of pictures', async ({ page }, info) => {
  const slow = serve('red-24.mp4', { colour: 'red', width: 640, height: 360, rate: 24 });
  const fast = serve('green-60.mp4', { colour: 'green', width: 640, height: 360, rate: 60, seconds: 2 });
  await openCanvas(page, 'film-rates');
  await seed(page, [video('A', 0, slow), video('B', 450, fast)]);
  const { hint, films } = await filmFromTasks(page, 2, info.outputPath('downloads'));
  expect(hint).toMatch(/^成片已导出/);
  expectClips(films[0]!, [['red', SECOND], ['green', 2 * SECOND]]);
});

test('clips this browser cannot decode itself are read through their video element, picture by picture', async ({ page }, info) => {
  await denyDecoder(page);
  const red = serve('red.mp4', { colour: 'red', width: 640, height: 360 });
  const green = serve('green.webm', { colour: 'green', width: 640, height: 360, format: 'live-webm' });
  const blue = serve('blue.mp4', { colour: 'blue', width: 640, height: 360 });
  await openCanvas(page, 'film-seek');
  await seed(page, [video('A', 0, red), video('B', 450, green), video('C', 900, blue)]);
  const { hint, films } = await filmFromTasks(page, 3, info.outputPath('downloads'));
  expect(hint).toMatch(/^成片已导出/);
  expectClips(films[0]!, [['red', SECOND], ['green', SECOND], ['blue', SECOND]]);
});

test('music that is not sound is left out: the film comes without it', async ({ page }, info) => {
  const red = serve('red.mp4', { colour: 'red', width: 640, height: 360 });
  const noise = fake.addMedia('noise.mp3', { body: new TextEncoder().encode('not a sound file at all'), contentType: 'audio/mpeg' });
  await openCanvas(page, 'film-bad-music');
  await seed(page, [video('A', 0, red), { id: 'M', kind: 'audio', x: 0, y: 500, data: { status: 'done', result: noise } }]);
  const { hint, films } = await filmFromTasks(page, 1, info.outputPath('downloads'));
  expect(hint).toMatch(/^成片已导出/);
  expectClips(films[0]!, [['red', SECOND]]);
  expect(probeFilm(films[0]!).hasAudio).toBe(false);
});

test.describe('films that cannot be made end with the clip\'s number', () => {
  test('a clip whose server refuses cross-origin reading', async ({ page }) => {
    const red = serve('red.mp4', { colour: 'red', width: 640, height: 360 });
    const green = serve('green.mp4', { colour: 'green', width: 640, height: 360 }, { cors: false });
    await openCanvas(page, 'film-cors');
    await seed(page, [video('A', 0, red), video('B', 450, green)]);
    await openTasks(page);
    await headButton(page, '合成成片（2 段）').click();
    await expect(taskHint(page)).toHaveText('第 2 段视频无法读取（可能不允许跨域访问）', { timeout: ceiling(60_000) });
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
    await expect(taskHint(page)).toHaveText(/^合成中 2\/2 段 \d+%$/, { timeout: ceiling(60_000) });
    await expect(taskHint(page)).toHaveText('第 2 段视频播放停滞超过 30 秒', { timeout: ceiling(75_000) });
    await expect(headButton(page, '合成成片（2 段）')).toBeEnabled();
  });

  for (const decoded of [true, false]) {
    test(`a clip cut off halfway fails with its number, and nothing is offered (${decoded ? 'decoded' : 'read through its video element'})`, async ({ page }, info) => {
      if (!decoded) await denyDecoder(page);
      const whole = makeClip({ colour: 'blue', width: 640, height: 360, seconds: 10, busy: true });
      const red = serve('red.mp4', { colour: 'red', width: 640, height: 360 });
      const cut = fake.addMedia('cut.mp4', { body: whole.subarray(0, Math.floor(whole.length / 2)), contentType: 'video/mp4' });
      await openCanvas(page, 'film-cut');
      await seed(page, [video('A', 0, red), video('B', 450, cut)]);
      const { hint, films } = await filmFromTasks(page, 2, info.outputPath('downloads'));
      // The element itself may find the damage first.
      if (decoded) expect(hint).toBe('第 2 段视频文件不完整');
      else expect(hint).toMatch(/^第 2 段(视频文件不完整|视频播放出错)$/);
      expect(films).toEqual([]);
    });
  }

  for (const { name, answer } of [
    { name: 'a clip that is not a video', answer: 'text' },
    { name: 'a clip that is not there (404)', answer: 'missing' },
  ] as const) {
    test(name, async ({ page }, info) => {
      const red = serve('red.mp4', { colour: 'red', width: 640, height: 360 });
      const bad =
        answer === 'text'
          ? fake.addMedia('words.mp4', { body: new TextEncoder().encode('this is no video'), contentType: 'video/mp4' })
          : red.replace(/red\.mp4$/, 'gone.mp4');
      await openCanvas(page, `film-bad-${answer}`);
      await seed(page, [video('A', 0, red), video('B', 450, bad), video('C', 900, red)]);
      const { hint, films } = await filmFromTasks(page, 3, info.outputPath('downloads'));
      expect(hint).toBe('第 2 段视频无法读取（可能不允许跨域访问）');
      expect(films).toEqual([]);
    });
  }
});

test.describe('where the browser can only record', () => {
  test('a recorded film holds every clip in order; one that lost a clip is not offered, and another try makes it', async ({ page }, info) => {
    test.setTimeout(ceiling(240_000));
    await recordOnly(page);
    const urls = (['red', 'green', 'blue'] as const).map((colour) => serve(`${colour}.mp4`, { colour, width: 640, height: 360 }));
    await openCanvas(page, 'film-recorded');
    await seed(page, urls.map((url, i) => video(`V${i}`, i * 450, url)));
    await openTasks(page);
    const button = headButton(page, '合成成片（3 段）');
    const caught = catchDownloads(page, info.outputPath('downloads'));
    const hints = await recordHints(page);
    const final = (t: string) => !/^(准备合成…|加载视频片段…|加载背景音乐…|合成中 |封装成片…)/.test(t);
    // A machine too busy for the recorder may lose a clip of a try; three tries make the film.
    const outcomes: string[] = [];
    for (let attempt = 1; attempt <= 3 && !outcomes.at(-1)?.startsWith('成片已导出'); attempt++) {
      await expect(button).toBeEnabled();
      const from = hints.length;
      await button.click();
      await expect.poll(() => hints.slice(from).find(final), { timeout: ceiling(100_000) }).toBeTruthy();
      outcomes.push(hints.slice(from).find(final)!);
    }
    await caught.done();
    // Each failed try named the clip it lost and offered nothing; the last one made the film.
    for (const failed of outcomes.slice(0, -1)) expect(failed).toMatch(/^第 [123] 段画面未能录入成片$/);
    expect(outcomes.at(-1)).toMatch(/^成片已导出：\d+\.\d MB（webm）$/);
    expect(caught.list).toHaveLength(1);
    expect(colourRuns(caught.list[0]!.path)).toEqual(['red', 'green', 'blue']);
  });

  test('a recording that lost a clip fails with that clip\'s number and offers nothing', async ({ page }, info) => {
    await recordOnly(page);
    // The recording's picture ends when the first clip does: what follows is never recorded.
    await page.addInitScript(() => {
      const tracks: MediaStreamTrack[] = [];
      const capture = HTMLCanvasElement.prototype.captureStream;
      HTMLCanvasElement.prototype.captureStream = function (this: HTMLCanvasElement, fps?: number) {
        const stream = capture.call(this, fps);
        tracks.push(...stream.getVideoTracks());
        return stream;
      };
      // The film's clips are never put in the page: their events are heard on the elements themselves.
      const create = document.createElement.bind(document);
      document.createElement = ((tag: string, options?: ElementCreationOptions) => {
        const el = create(tag, options);
        if (tag === 'video') {
          el.addEventListener('ended', () => {
            if ((el as HTMLVideoElement).currentSrc.endsWith('/red.mp4')) tracks.forEach((t) => t.stop());
          });
        }
        return el;
      }) as typeof document.createElement;
    });
    const urls = (['red', 'green'] as const).map((colour) => serve(`${colour}.mp4`, { colour, width: 640, height: 360 }));
    await openCanvas(page, 'film-lost');
    await seed(page, urls.map((url, i) => video(`V${i}`, i * 450, url)));
    const { hint, films } = await filmFromTasks(page, 2, info.outputPath('downloads'));
    expect(films).toEqual([]);
    // The second clip was never recorded; a machine too busy to record even the first names that one.
    expect(hint).toMatch(/^第 [12] 段画面未能录入成片$|^没有录到画面，未能生成成片$/);
  });

  test('a recorder that delivers nothing gives no empty film', async ({ page }, info) => {
    await recordOnly(page);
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
    await expect(taskHint(page)).toHaveText('没有录到画面，未能生成成片', { timeout: ceiling(60_000) });
    await caught.done();
    expect(caught.list).toEqual([]);
  });
});

test('a first clip wider than 1280 px gives a film frame of 1280 px, its height in proportion', async ({ page }, info) => {
  const wide = serve('wide.mp4', { colour: 'blue', width: 1920, height: 1080 });
  const small = serve('small.mp4', { colour: 'red', width: 640, height: 360 });
  await openCanvas(page, 'film-wide');
  await seed(page, [video('A', 0, wide), video('B', 450, small)]);
  const { hint, films } = await filmFromTasks(page, 2, info.outputPath('downloads'));
  expect(hint).toMatch(/^成片已导出/);
  const probe = probeFilm(films[0]!);
  expect([probe.width, probe.height]).toEqual([1280, 720]);
  expectClips(films[0]!, [['blue', SECOND], ['red', SECOND]]);
});

test('a clip larger than the film is shrunk before its pictures reach the encoder: none is drawn or encoded larger than the film', async ({ page }, info) => {
  // Every picture drawn onto a canvas, and every picture made from bytes for the encoder, by its width.
  await page.addInitScript(() => {
    const seen = { drawn: [] as number[], made: [] as number[] };
    (window as unknown as { __seen: typeof seen }).__seen = seen;
    const draw = CanvasRenderingContext2D.prototype.drawImage;
    CanvasRenderingContext2D.prototype.drawImage = function (this: CanvasRenderingContext2D, ...args: unknown[]) {
      const source = args[0] as { displayWidth?: number; videoWidth?: number; width?: number };
      seen.drawn.push(source.displayWidth ?? source.videoWidth ?? source.width ?? 0);
      return (draw as (...a: unknown[]) => void).apply(this, args);
    } as typeof draw;
    const Frame = VideoFrame;
    (window as unknown as { VideoFrame: unknown }).VideoFrame = new Proxy(Frame, {
      construct(target, args: unknown[]) {
        const init = args[1] as { codedWidth?: number } | undefined;
        if (ArrayBuffer.isView(args[0]) || args[0] instanceof ArrayBuffer) seen.made.push(init?.codedWidth ?? 0);
        return Reflect.construct(target, args);
      },
    });
  });
  const small = serve('small.mp4', { colour: 'red', width: 640, height: 360 });
  const large = serve('large60.mp4', { colour: 'green', width: 1920, height: 1080, rate: 60 });
  await openCanvas(page, 'film-large');
  await seed(page, [video('A', 0, small), video('B', 450, large)]);
  const { hint, films } = await filmFromTasks(page, 2, info.outputPath('downloads'));
  expect(hint).toMatch(/^成片已导出/);
  expect([probeFilm(films[0]!).width, probeFilm(films[0]!).height]).toEqual([640, 360]);
  expectClips(films[0]!, [['red', SECOND], ['green', SECOND]]);
  const { drawn, made } = await page.evaluate(() => (window as unknown as { __seen: { drawn: number[]; made: number[] } }).__seen);
  // Each of the film's pictures went to the encoder at the film's size, and nothing larger was drawn on the way.
  expect(made.length + drawn.length).toBeGreaterThanOrEqual(2 * SECOND);
  expect(Math.max(0, ...made, ...drawn)).toBeLessThanOrEqual(640);
});
