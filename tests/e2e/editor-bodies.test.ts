import { startFakeAi, type FakeAiServer } from '../fake-ai/server';
import { expect, test } from './support/fixtures';
import { act, bigWindow, calls, card, fitInDetail, openCanvas, seed, state, stubEngine } from './editor-helpers';

// Eight cards side by side, all in view at a reading zoom.
test.use({ viewport: bigWindow });
const kinds = ['text', 'script', 'image', 'audio', 'video', 'director', 'table', 'video-edit'];

let fake: FakeAiServer;
test.beforeAll(async () => {
  fake = await startFakeAi();
});
test.afterAll(async () => fake.close());

test('empty bodies offer their quick prompts; a preset replaces the prompt', async ({ page }) => {
  await openCanvas(page, 'presets');
  await seed(page, kinds.map((kind, i) => ({ id: kind, kind, x: (i % 4) * 450, y: Math.floor(i / 4) * 700 })));
  await fitInDetail(page);
  const labels = (id: string) => card(page, id).locator('.nd-sug');
  await expect(labels('text')).toHaveText(['自己编写内容', '剧本生成', '策划案生成', '提示词生成']);
  await expect(labels('image')).toHaveText(['图生图', '图片高清']);
  await expect(labels('video')).toHaveText(['5分钟超长视频', '首尾帧生成视频', '首帧生成视频']);
  await expect(labels('audio')).toHaveText(['AI 配音', '音效生成']);
  await expect(labels('script')).toHaveText(['脚本分镜']);
  await expect(labels('director')).toHaveText(['打开导演台']);
  await expect(labels('table')).toHaveText(['插入表格']);
  await expect(card(page, 'table').locator('.nd-empty')).toHaveText('暂无数据 — 点击下方，添加一行');
  await expect(card(page, 'table').locator('.nd-head')).toHaveText('未命名表格');

  await act(page, `s.updateNodeData('text', { prompt: '旧的提示' })`);
  await card(page, 'text').getByRole('button', { name: '剧本生成' }).click();
  const prompt = async () => (await state(page)).nodes.find((n) => n.id === 'text')!.data.prompt;
  expect(await prompt()).toBe('写一个 3 分钟短剧剧本，主题：');
  await card(page, 'text').getByRole('button', { name: '自己编写内容' }).click();
  expect(await prompt()).toBe('写一个 3 分钟短剧剧本，主题：');

  await stubEngine(page);
  await card(page, 'director').getByRole('button', { name: '打开导演台' }).first().click();
  expect(await calls(page)).toEqual([['simulateNodeGeneration', 'director', '打开导演台']]);
});

test('running bodies show the skeleton of their kind', async ({ page }) => {
  await openCanvas(page, 'skeletons');
  await seed(page, kinds.map((kind, i) => ({ id: kind, kind, x: (i % 4) * 450, y: Math.floor(i / 4) * 700, data: { status: 'generating' } })));
  await fitInDetail(page);
  const bars: Record<string, number> = { text: 6, script: 6, image: 3, audio: 1 + 20 + 2, video: 3, table: 12, director: 18, 'video-edit': 5 };
  for (const kind of kinds) {
    const skel = card(page, kind).locator(`[data-skeleton="${kind}"]`);
    await expect(skel).toHaveCount(1);
    await expect(skel.locator('.nd-skel')).toHaveCount(bars[kind]);
  }
  await expect(card(page, 'video-edit').locator('.nsk-ruler span')).toHaveText(Array.from({ length: 10 }, (_, d) => `00:0${d}`));
});

test('failed bodies show the error as text, and retry re-runs the node and what follows it', async ({ page }) => {
  await openCanvas(page, 'errors');
  const error = '<img src=x onerror="window.__pwned=1">服务繁忙';
  await seed(page, [
    { id: 'a', kind: 'image', x: 0, y: 0, data: { status: 'error', error } },
    { id: 'b', kind: 'text', x: 500, y: 0, data: { status: 'error', error: '' } },
  ]);
  await fitInDetail(page);
  await stubEngine(page);
  const area = card(page, 'a').locator('.nd-result-error');
  await expect(area.locator('.nd-result-label')).toHaveText('生成失败');
  await expect(area.locator('.nd-result-error-text')).toHaveText(error);
  await expect(area.locator('img')).toHaveCount(0);
  await area.getByRole('button', { name: '重试' }).click();
  expect(await calls(page)).toEqual([['regenerateNodeCascade', 'a']]);
  // An error without text shows the empty state.
  await expect(card(page, 'b').locator('.nd-result-error')).toHaveCount(0);
  await expect(card(page, 'b').locator('.nd-sug')).toHaveCount(4);
  expect(await page.evaluate(() => (window as any).__pwned)).toBeUndefined();
});

test('finished bodies show their results', async ({ page }) => {
  // Eight kinds with media results on one page.
  test.slow();
  await openCanvas(page, 'results');
  const png = fake.mediaUrl('image.png');
  const other = `${png}?2`;
  await seed(page, [
    { id: 'text-abc123', kind: 'text', x: 0, y: 0, data: { status: 'done', result: '<b>粗体</b>\n第二行' } },
    { id: 'script-1', kind: 'script', x: 450, y: 0, data: { status: 'done', result: '场景一' } },
    { id: 'image-1', kind: 'image', x: 900, y: 0, data: { status: 'done', result: png, thumbnailUrl: png, candidates: [png, other, `${png}?3`] } },
    { id: 'audio-x1y2z3', kind: 'audio', x: 1350, y: 0, data: { status: 'done', result: fake.mediaUrl('tone.mp3') } },
    { id: 'video-1', kind: 'video', x: 0, y: 700, data: { status: 'done', result: fake.mediaUrl('clip.mp4') } },
    { id: 'director-1', kind: 'director', x: 450, y: 700, data: { status: 'done', result: '镜头1：远景\n镜头2：近景' } },
    { id: 'table-1', kind: 'table', x: 900, y: 700, data: { status: 'done', result: 'x | | y\n1 | 2 | 3' } },
    { id: 'image-2', kind: 'image', x: 1350, y: 700, data: { status: 'done', result: png, candidates: [png] } },
  ]);
  await fitInDetail(page);
  await stubEngine(page);

  const text = card(page, 'text-abc123');
  await expect(text.locator('.nd-result-label')).toHaveText('生成结果');
  await expect(text.locator('.nd-result-content')).toHaveText('<b>粗体</b>\n第二行');
  await expect(text.locator('.nd-result-content b')).toHaveCount(0);
  await text.getByRole('button', { name: '重新生成' }).click();
  await expect(card(page, 'script-1').locator('.nd-result-label')).toHaveText('脚本结果');

  const image = card(page, 'image-1');
  await expect(image.getByRole('img', { name: '生成图片' })).toHaveAttribute('loading', 'lazy');
  const cands = image.locator('.nd-cand');
  await expect(cands).toHaveCount(3);
  await expect(cands.nth(0)).toHaveClass(/is-active/);
  await expect(cands.nth(1)).toHaveAttribute('title', '选用第 2 张');
  await expect(cands.nth(1).locator('img')).toHaveAttribute('alt', '候选 2');
  await cands.nth(1).click();
  const picked = (await state(page)).nodes.find((n) => n.id === 'image-1')!.data;
  expect([picked.result, picked.thumbnailUrl]).toEqual([other, other]);
  await expect(cands.nth(1)).toHaveClass(/is-active/);
  await expect(card(page, 'image-2').locator('.nd-cands')).toHaveCount(0);
  await expect(image.locator('a.nd-media-action')).toHaveAttribute('rel', /noreferrer/);

  await expect(card(page, 'audio-x1y2z3').locator('a[download]')).toHaveAttribute('download', 'audio-x1y2z3.mp3');
  // The waves' picture: 66 frames of 26 px, each with its 24 bars side by side across the middle.
  const waves = await card(page, 'audio-x1y2z3')
    .locator('.nd-audio-wave')
    .evaluate(async (el) => {
      const img = new Image();
      img.src = /url\("?(.*?)"?\)/.exec(getComputedStyle(el).backgroundImage)![1]!;
      await img.decode();
      const c = document.createElement('canvas');
      [c.width, c.height] = [img.naturalWidth, img.naturalHeight];
      const g = c.getContext('2d')!;
      g.drawImage(img, 0, 0);
      const row = g.getImageData(0, 13, c.width, 1).data;
      let bars = 0;
      for (let x = 0; x < c.width; x += 1) if (row[x * 4 + 3]! > 128 && (x === 0 || row[(x - 1) * 4 + 3]! <= 128)) bars += 1;
      return { bars, frames: img.naturalHeight / 26, shown: (el.parentElement as HTMLElement).offsetHeight };
    });
  expect(waves).toEqual({ bars: 24, frames: 66, shown: 26 });

  const cells = card(page, 'director-1').locator('.nd-shot');
  await expect(cells).toHaveCount(6);
  await expect(cells.nth(0)).toContainText('S1');
  await expect(cells.nth(0).locator('.nd-shot-desc')).toHaveText('远景');
  await expect(cells.nth(5).locator('.nd-shot-desc')).toHaveText('（待补充）');

  const table = card(page, 'table-1').locator('.nd-data-table');
  await expect(table.locator('th')).toHaveText(['x', '—', 'y']);
  await expect(table.locator('tbody td')).toHaveText(['1', '2', '3']);

  await text.getByRole('button', { name: '重新生成' }).click();
  expect((await calls(page)).filter((c) => c[0] === 'regenerateNode')).toEqual([
    ['regenerateNode', 'text-abc123'],
    ['regenerateNode', 'text-abc123'],
  ]);

  // The video preview plays only while the pointer is over it, and rewinds when it leaves.
  await act(page, `s.setSelectedNodes([])`);
  const video = card(page, 'video-1').locator('video.nd-vid');
  await expect(video).toHaveJSProperty('muted', true);
  await card(page, 'video-1').locator('.nd-vid-play').hover();
  await expect.poll(() => video.evaluate((v: HTMLVideoElement) => v.paused)).toBe(false);
  await page.mouse.move(5, 5);
  await expect.poll(() => video.evaluate((v: HTMLVideoElement) => [v.paused, v.currentTime])).toEqual([true, 0]);
});
