/** The parameter bar: shown values, stored types, cost, the model label and the audio modes. */
import type { Page } from '@playwright/test';
import { addNode, cardOf, fitAll, nodeData, openFresh, panelOf, setModelConfigs, updateNode } from './composer-helpers';
import { expect, test } from './support/fixtures';
import { ceiling } from '../../scripts/machine.mjs';

test.setTimeout(ceiling(90_000));

const cost = (page: Page, id: string) => cardOf(page, id).locator('.nfp-credits-inline');
const paramsButton = (page: Page, id: string, title: string) => cardOf(page, id).locator(`.nfp-ctl-btn[title="${title}"]`);

test('image and video parameters: shown values, stored types and the cost', async ({ page }) => {
  await openFresh(page, 'c-params');
  const image = await addNode(page, 'image', -400, 0);
  const bare = await addNode(page, 'image', 0, 0);
  await updateNode(page, bare, { ratio: undefined });
  const video = await addNode(page, 'video', 400, 0);
  await fitAll(page);

  const imageBtn = paramsButton(page, image, '画面比例 / 生成张数 / 画质');
  await expect(imageBtn).toHaveText('16:9 · 中 · ×1');
  await expect(paramsButton(page, bare, '画面比例 / 生成张数 / 画质')).toHaveText('1:1 · 中 · ×1');
  await expect(cost(page, image)).toHaveText('80');

  await imageBtn.click();
  const pop = cardOf(page, image).locator('.nfp-pop-params');
  await expect(pop.locator('.nfp-pop-title')).toHaveText(['画面比例', '生成张数', '画质']);
  await expect(pop.locator('.nfp-pop-opt.is-selected')).toHaveText(['16:9', '×1', '中']);
  await pop.getByRole('button', { name: '×4', exact: true }).click();
  await expect(pop).toHaveCount(0);
  expect((await nodeData(page, image)).quantity).toBe('4');
  await expect(imageBtn).toHaveText('16:9 · 中 · ×4');
  await expect(cost(page, image)).toHaveText('320');

  await imageBtn.click();
  await cardOf(page, image).locator('.nfp-pop-params').getByRole('button', { name: 'HD', exact: true }).click();
  expect((await nodeData(page, image)).quality).toBe('HD');

  const videoBtn = paramsButton(page, video, '分辨率 / 时长');
  await expect(videoBtn).toHaveText('720p · 5s');
  const fiveSeconds = Number(await cost(page, video).textContent());
  await videoBtn.click();
  const vpop = cardOf(page, video).locator('.nfp-pop-params');
  await expect(vpop.locator('.nfp-pop-title')).toHaveText(['分辨率', '时长']);
  await vpop.getByRole('button', { name: '10s', exact: true }).click();
  expect((await nodeData(page, video)).duration).toBe(10);
  await expect(videoBtn).toHaveText('720p · 10s');
  await expect(cost(page, video)).toHaveText(String(fiveSeconds * 2));
  await videoBtn.click();
  await cardOf(page, video).locator('.nfp-pop-params').getByRole('button', { name: '1080p', exact: true }).click();
  expect((await nodeData(page, video)).resolution).toBe('1080p');

  // "全能参考" opens the node's full edit panel.
  await cardOf(page, video).locator('.nfp-ctl-btn[title="打开完整参数面板"]').click();
  expect(await page.evaluate(() => (window as any).__debugCanvasStore.getState().editingNodeId)).toBe(video);
});

test('one parameter pop-up at a time; it stays open until its control or an option is pressed', async ({ page }) => {
  await openFresh(page, 'c-pops');
  const image = await addNode(page, 'image');
  const btn = paramsButton(page, image, '画面比例 / 生成张数 / 画质');
  await btn.click();
  await expect(cardOf(page, image).locator('.nfp-pop-params')).toBeVisible();
  await btn.click();
  await expect(cardOf(page, image).locator('.nfp-pop-params')).toHaveCount(0);
});

test('model label: configured, gone, first listed and the demo label; picking writes name and id', async ({ page }) => {
  await openFresh(page, 'c-models');
  await setModelConfigs(page, {
    chat: [],
    image: [
      { id: 'image-a', name: 'Flux A', useGlobal: true, baseUrl: '', apiKey: '', modelId: 'a', enabled: true },
      { id: 'image-b', name: 'Flux B', useGlobal: true, baseUrl: '', apiKey: '', modelId: 'b', enabled: false },
    ],
    video: [],
    audio: [],
  });
  const text = await addNode(page, 'text', -400, 0);
  const image = await addNode(page, 'image', 0, 0);
  await fitAll(page);
  const modelBtn = (id: string) => cardOf(page, id).locator('.model-btn');

  // No chat model at all: the demo label and, in the list, only the note.
  await expect(modelBtn(text)).toHaveText('未配置模型 · 演示生成');
  await modelBtn(text).click();
  await expect(cardOf(page, text).locator('.nfp-pop')).toHaveText('尚未配置模型，本次生成将使用演示模型');
  await expect(cardOf(page, text).locator('.model-dropdown-item')).toHaveCount(0);

  // A new image node takes the first enabled configuration.
  await expect(modelBtn(image)).toHaveText('Flux A');
  await modelBtn(image).click();
  const items = cardOf(page, image).locator('.model-dropdown-item');
  await expect(items).toHaveText(['Flux A', 'Flux B']);
  await expect(cardOf(page, image).locator('.model-dropdown-item.is-selected')).toHaveText('Flux A');
  await items.nth(1).click();
  await expect(items).toHaveCount(0);
  expect(await nodeData(page, image)).toMatchObject({ model: 'Flux B', modelConfigId: 'image-b' });
  await expect(modelBtn(image)).toHaveText('Flux B');

  // The configuration it named is removed: its own name, marked.
  await updateNode(page, image, { modelConfigId: 'image-gone', model: 'Old Flux' });
  await expect(modelBtn(image)).toHaveText('Old Flux（未配置）');
  // Nothing named: the first listed.
  await updateNode(page, image, { modelConfigId: undefined, model: undefined });
  await expect(modelBtn(image)).toHaveText('Flux A');
  // The list follows the settings.
  await setModelConfigs(page, { chat: [], image: [], video: [], audio: [] });
  await expect(modelBtn(image)).toHaveText('未配置模型 · 演示生成');
});

test('audio: voice shown with blanks, the music tab hides it and stores nothing; reopening starts on 音频生成', async ({ page }) => {
  await openFresh(page, 'c-audio');
  const audio = await addNode(page, 'audio');
  await updateNode(page, audio, { voice: undefined });
  const node = cardOf(page, audio);
  const voiceBtn = node.locator('.nfp-ctl-btn', { hasText: 'Friendly Person' });
  await expect(voiceBtn).toBeVisible();
  await expect(node.locator('.nfp-mode-tab')).toHaveText(['音频生成', '音乐生成']);
  await expect(node.locator('.nfp-mode-tab.active')).toHaveText('音频生成');

  await voiceBtn.click();
  const voices = node.locator('.model-dropdown-item');
  await expect(voices).toHaveText(['温柔女声', '沉稳男声', '少女音', '少年音', '旁白解说', '古风女声']);
  await voices.nth(1).click();
  expect((await nodeData(page, audio)).voice).toBe('沉稳男声');
  await expect(node.locator('.nfp-ctl-btn', { hasText: '沉稳男声' })).toBeVisible();

  const before = await nodeData(page, audio);
  await node.locator('.nfp-mode-tab', { hasText: '音乐生成' }).click();
  await expect(node.locator('.nfp-ctl-btn', { hasText: '沉稳男声' })).toHaveCount(0);
  expect(await nodeData(page, audio)).toEqual(before);

  // Open the advanced panel (the composer hides), close it: the composer starts over.
  await node.locator('.nfp-adv-btn').click();
  await expect(node.locator('.nd-composer')).toHaveCount(0);
  await panelOf(page, audio).locator('.nfp-top-btn[title="关闭高级设置"]').click();
  // (The closing panel fades out for a moment; look at the composer's own bar.)
  const composer = node.locator('.nd-composer');
  await expect(composer.locator('.nfp-mode-tab.active')).toHaveText('音频生成');
  await expect(composer.locator('.nfp-ctl-btn', { hasText: '沉稳男声' })).toBeVisible();
});

test('Enter during an input-method composition sends nothing; typing and wheel in the field leave the canvas still', async ({ page }) => {
  await openFresh(page, 'c-ime');
  const id = await addNode(page, 'text', 0, 0, { prompt: '拼音输入' });
  const field = cardOf(page, id).locator('textarea.nd-composer-ta');
  await field.click();
  await field.evaluate((el) => {
    el.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', isComposing: true, bubbles: true, cancelable: true }));
    el.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', keyCode: 229, bubbles: true, cancelable: true }));
  });
  expect((await nodeData(page, id)).status).toBe('idle');

  const viewport = () => page.evaluate(() => document.querySelector('.react-flow__viewport')!.getAttribute('style'));
  const before = await viewport();
  const box = (await field.boundingBox())!;
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.wheel(0, 300);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2 + 120, box.y + box.height / 2 + 80, { steps: 4 });
  await page.mouse.up();
  expect(await viewport()).toBe(before);
  const pos = await page.evaluate((id) => (window as any).__debugCanvasStore.getState().nodes.find((n: any) => n.id === id).position, id);
  expect(pos).toEqual({ x: 0, y: 0 });
});

test('a wrapped bar: no separator at a line end, the parameter pop-up leaves the model button free, glyphs keep their size', async ({ page }) => {
  await openFresh(page, 'c-wrap');
  const long = 'Kling Video Pro 2.1 Master Edition (High Quality)';
  await setModelConfigs(page, {
    chat: [],
    image: [],
    video: [{ id: 'video-a', name: long, useGlobal: true, baseUrl: '', apiKey: '', modelId: 'v', enabled: true }],
    audio: [],
  });
  const video = await addNode(page, 'video', 0, 0);
  await fitAll(page);
  const bar = cardOf(page, video).locator('.nd-composer .nfp-params-left');
  const model = bar.locator('.model-btn');
  await expect(model).toContainText('Kling Video Pro');

  // The row wraps; every separator drawn has its two neighbours on its own line, and every one not
  // drawn stands where the line breaks.
  const wrapOf = (id: string) =>
    cardOf(page, id)
      .locator('.nd-composer .nfp-params-left')
      .evaluate((row) => {
        const mid = (el: Element) => {
          const r = el.getBoundingClientRect();
          return r.top + r.height / 2;
        };
        const kids = [...row.children];
        const seps = kids.filter((k) => k.classList.contains('nfp-ctl-sep'));
        const sameLine = (sep: Element) =>
          Math.abs(mid(sep.previousElementSibling!) - mid(sep)) < 8 && Math.abs(mid(sep.nextElementSibling!) - mid(sep)) < 8;
        return {
          lines: new Set(kids.filter((k) => !k.classList.contains('nfp-ctl-sep')).map((k) => Math.round(mid(k) / 10))).size,
          hidden: seps.filter((sep) => getComputedStyle(sep).visibility === 'hidden').length,
          right: seps.every((sep) => (getComputedStyle(sep).visibility !== 'hidden') === sameLine(sep)),
        };
      });
  const first = await wrapOf(video);
  expect(first.lines).toBeGreaterThan(1);
  expect(first.right).toBe(true);
  // A second bar like it is marked as it was; made wider, on one line, it hides no separator.
  const twin = await addNode(page, 'video', 400, 0);
  await fitAll(page);
  expect(await wrapOf(twin)).toEqual(first);
  expect(await wrapOf(video)).toEqual(first);
  await updateNode(page, twin, { width: 640 });
  await expect.poll(() => wrapOf(twin)).toEqual({ lines: 1, hidden: 0, right: true });
  // Narrowed by the page alone, with nothing drawn again, the row is marked anew as it wraps.
  await page.addStyleTag({ content: `.react-flow__node[data-id="${twin}"] .nd-composer .nfp-params-left { max-width: 200px; }` });
  await expect.poll(() => wrapOf(twin)).toMatchObject({ right: true, hidden: expect.any(Number) });
  const narrowed = await wrapOf(twin);
  expect(narrowed.lines).toBeGreaterThan(1);
  expect(narrowed.hidden).toBeGreaterThan(0);

  // The model button's glyph and chevron keep 13 and 12 px; its label is cut.
  const sizes = await model.locator('svg').evaluateAll((svgs) => svgs.map((s) => s.getBoundingClientRect().width));
  const zoom = await page.evaluate(() => Number(/scale\(([^)]+)\)/.exec((document.querySelector('.react-flow__viewport') as HTMLElement).style.transform)![1]));
  expect(sizes.map((w) => Math.round(w / zoom))).toEqual([13, 12]);
  expect(await model.locator('.nfp-model-label').evaluate((el) => el.scrollWidth > el.clientWidth)).toBe(true);

  // The parameter pop-up open, the model button still takes a press; the model list replaces the pop-up.
  await paramsButton(page, video, '分辨率 / 时长').click();
  await expect(cardOf(page, video).locator('.nfp-pop-params')).toBeVisible();
  await model.click();
  await expect(cardOf(page, video).locator('.model-dropdown-item')).toHaveText([long]);
  await expect(cardOf(page, video).locator('.nfp-pop-params')).toHaveCount(0);
  // And back: the pop-up opens again and its options take presses.
  await paramsButton(page, video, '分辨率 / 时长').click();
  await cardOf(page, video).locator('.nfp-pop-params').getByRole('button', { name: '10s', exact: true }).click();
  expect((await nodeData(page, video)).duration).toBe(10);
});
