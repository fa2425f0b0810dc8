/** The advanced panel under a card: history with "恢复", uploads by kind, expanding and its auto height. */
import type { Page } from '@playwright/test';
import { addNode, cardOf, fitAll, nodeData, openFresh, panelOf } from './composer-helpers';
import { viewSettled } from './editor-helpers';
import { expect, test } from './support/fixtures';
import { ceiling } from '../../scripts/machine.mjs';

test.setTimeout(ceiling(90_000));
// Tall enough that the panel under a centred card is on screen.
test.use({ viewport: { width: 1440, height: 1500 } });

const png = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==',
  'base64',
);

async function openAdvanced(page: Page, id: string) {
  // A new card is centred with a glide: a press during it can land beside the moving button.
  await viewSettled(page);
  await cardOf(page, id).locator('.nfp-adv-btn').click();
  await expect(panelOf(page, id)).toBeVisible();
}

test('history rows, "恢复" brings an entry back into the panel and the composer', async ({ page }) => {
  await openFresh(page, 'c-history');
  const at1 = new Date(2026, 2, 4, 21, 5, 9).getTime();
  const at2 = new Date(2026, 2, 3, 8, 0, 0).getTime();
  const id = await addNode(page, 'text', 0, 0, {
    prompt: '现在的提示词',
    status: 'done',
    result: '现在的结果',
    history: [
      { at: at1, prompt: '上一版的提示词', model: 'DeepSeek V3', params: {}, resultRef: '上一版的结果' },
      { at: at2, prompt: '', params: {}, resultRef: '' },
    ],
  });
  await openAdvanced(page, id);
  expect(await page.evaluate(() => (window as any).__debugCanvasStore.getState().selectedNodeIds)).toEqual([id]);

  const panel = panelOf(page, id);
  await expect(cardOf(page, id).locator('.nd-composer')).toHaveCount(0);
  await expect(panel.locator('textarea.nfp-ta')).toHaveValue('现在的提示词');
  await expect(panel.locator('.nfp-ta')).toHaveAttribute('placeholder', '写下你想讲的故事、场景或角色设定。例如：落魄赘婿被丈母娘当众羞辱，转身亮出隐藏的亿万富豪身份。');
  // The parameter bar again, without the advanced button.
  await expect(panel.locator('.nfp-send-mini')).toBeVisible();
  await expect(panel.locator('.nfp-adv-btn')).toHaveCount(0);
  // A text node's thumbnail slot shows the start of its prompt.
  await expect(panel.locator('.nfp-thumb-text')).toHaveText('现在的提示词');

  const head = panel.locator('.nfp-history-head');
  await expect(head).toHaveText('生成历史 2');
  await expect(panel.locator('.nfp-history-list')).toHaveCount(0);
  await head.click();
  await expect(head).toHaveClass(/is-open/);
  const rows = panel.locator('.nfp-history-row');
  await expect(rows).toHaveCount(2);
  await expect(rows.nth(0).locator('.nfp-history-meta')).toHaveText(
    new Date(at1).toLocaleString('zh-CN', { hour12: false }) + 'DeepSeek V3',
  );
  await expect(rows.nth(0).locator('.nfp-history-prompt')).toHaveAttribute('title', '上一版的提示词');
  await expect(rows.nth(1).locator('.nfp-history-prompt')).toHaveText('（无提示词）');

  await rows.nth(0).getByRole('button', { name: '恢复' }).click();
  await expect(panel.locator('textarea.nfp-ta')).toHaveValue('上一版的提示词');
  expect(await nodeData(page, id)).toMatchObject({ prompt: '上一版的提示词', result: '上一版的结果', status: 'done' });

  await panel.locator('.nfp-top-btn[title="关闭高级设置"]').click();
  await expect(panelOf(page, id)).toHaveCount(0);
  await expect(cardOf(page, id).locator('textarea.nd-composer-ta')).toHaveValue('上一版的提示词');
});

test('expanding grows the field within its bounds; typing in the panel writes the prompt', async ({ page }) => {
  await openFresh(page, 'c-expand');
  const id = await addNode(page, 'image');
  await openAdvanced(page, id);
  const panel = panelOf(page, id);
  const field = panel.locator('textarea.nfp-ta');
  await expect(field).toHaveAttribute('placeholder', '描述你想要生成的图片内容');
  const offset = () => field.evaluate((el) => (el as HTMLElement).offsetHeight);
  expect(await offset()).toBe(60);
  await field.fill(Array.from({ length: 20 }, (_, i) => `第${i}行`).join('\n'));
  expect(await offset()).toBe(120);
  expect((await nodeData(page, id)).prompt).toContain('第19行');

  const expand = panel.locator('.nfp-top-btn[title="展开"]');
  await expand.click();
  await expect(panel).toHaveClass(/nfp-expanded/);
  await expect(panel.locator('.nfp-top-btn[title="收起"]')).toBeVisible();
  await expect.poll(offset).toBeGreaterThanOrEqual(180);
  expect(await offset()).toBeLessThanOrEqual(400);
  await field.fill('短');
  await expect.poll(offset).toBe(180);
});

test('uploads: an image becomes thumbnail and result, a video only its reference, a sound never a thumbnail', async ({ page }) => {
  await openFresh(page, 'c-upload');
  const upload = async (kind: string, file: { name: string; mimeType: string; buffer: Buffer }) => {
    // One card at a time, centred, so its panel is on screen.
    await page.evaluate(() => (window as any).__debugCanvasStore.setState({ nodes: [], edges: [] }));
    const id = await addNode(page, kind);
    await openAdvanced(page, id);
    const panel = panelOf(page, id);
    const add = panel.locator('.nfp-thumb-add');
    await expect(add).toHaveAttribute('title', '上传参考图 / 音频');
    await expect(panel.locator('input[type="file"]')).toHaveAttribute('accept', kind === 'audio' ? 'audio/*' : 'image/*');
    const chooser = page.waitForEvent('filechooser');
    await add.click();
    await (await chooser).setFiles(file);
    await expect.poll(async () => Object.keys(await nodeData(page, id)).some((k) => k === 'thumbnailUrl' || k === 'result')).toBe(true);
    return id;
  };

  const image = await upload('image', { name: 'ref.png', mimeType: 'image/png', buffer: png });
  const img = await nodeData(page, image);
  expect(img.thumbnailUrl).toMatch(/^data:image\/png;base64,/);
  expect(img.result).toBe(img.thumbnailUrl);
  expect(img.status).toBe('done');
  // The slot now shows the picture.
  await expect(panelOf(page, image).locator('img[alt="thumbnail"]')).toBeVisible();

  const video = await upload('video', { name: 'first.png', mimeType: 'image/png', buffer: png });
  const vid = await nodeData(page, video);
  expect(vid.thumbnailUrl).toMatch(/^data:image\/png;base64,/);
  expect(vid.result).toBeUndefined();
  expect(vid.status).toBe('idle');
  await expect(panelOf(page, video).locator('img[alt="thumbnail"]')).toBeVisible();

  const audio = await upload('audio', { name: 'line.mp3', mimeType: 'audio/mpeg', buffer: Buffer.from('ID3fake-mp3') });
  const aud = await nodeData(page, audio);
  expect(aud.result).toMatch(/^data:audio\/mpeg;base64,/);
  expect(aud.status).toBe('done');
  expect(aud.thumbnailUrl).toBeUndefined();
});

test('the open panel lies over the neighbouring cards', async ({ page }) => {
  await openFresh(page, 'c-overlap');
  const left = await addNode(page, 'image', 0, 0);
  await addNode(page, 'video', 360, 0);
  await fitAll(page);
  await openAdvanced(page, left);
  const box = (await panelOf(page, left).boundingBox())!;
  // The point in the panel's right part, over where the video card stands, belongs to the panel.
  const hit = await page.evaluate(
    ({ x, y }) => !!document.elementFromPoint(x, y)?.closest('.nfp'),
    { x: box.x + box.width - 40, y: box.y + 30 },
  );
  expect(hit).toBe(true);
});
