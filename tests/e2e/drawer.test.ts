/** The node edit drawer: opened from a card, one editor per kind, its fields, clamps and buttons. */
import type { Page } from '@playwright/test';
import { readFixture } from '../fake-ai/server';
import { expect, test } from './support/fixtures';
import { act, calls, card, openCanvas, seed, state, stubEngine, type SeedNode } from './editor-helpers';
import { setView } from './menu-helpers';
import { panelOf } from './composer-helpers';
import { ceiling } from '../../scripts/machine.mjs';

test.setTimeout(ceiling(90_000));

const drawer = (page: Page) => page.locator('.edit-panel');
const field = (page: Page, label: string) => drawer(page).locator('.ep-field', { has: page.locator(`.ep-label:text-is("${label}")`) }).locator('input, textarea, select');
const dataOf = async (page: Page, id: string) => (await state(page)).nodes.find((n) => n.id === id)!.data;

async function open(page: Page, id: string, nodes: SeedNode[]) {
  await openCanvas(page, id);
  await seed(page, nodes);
  await setView(page, id, { x: 200, y: 80, zoom: 0.7 });
}

test.describe('editors by kind', () => {
  const rows = [
    { kind: 'text', title: '文本 编辑', labels: ['文本内容'], buttons: ['确认文本'] },
    { kind: 'image', title: '图片 编辑', labels: ['模型', '正向提示词', '负面提示词', '画幅比例', '风格 Sref'], buttons: ['输入 / 快捷命令', '生成图片 · 80 积分'] },
    {
      kind: 'video',
      title: '视频 编辑',
      labels: ['模型', '提示词', '时长(秒)', '帧率', '运动幅度', '参考图相似度', '画面平滑防抖', '摄像机'],
      buttons: ['生成视频 · 1169 积分'],
    },
    { kind: 'audio', title: '音频 编辑', labels: ['台词 / 音效描述', '音色', '语速'], buttons: ['生成音频 · 60 积分'] },
    { kind: 'script', title: '脚本 编辑', labels: ['剧情文本', '镜头时长(秒)', '画幅比例', '风格标记'], buttons: ['脚本生成分镜'] },
    { kind: 'table', title: '表格 编辑', labels: [], buttons: [] },
    { kind: 'video-edit', title: '视频剪辑 编辑', labels: [], buttons: [] },
  ];
  for (const row of rows) {
    test(`a ${row.kind} node`, async ({ page }) => {
      // A video node without a duration still shows 5 seconds and its cost.
      await open(page, `drawer-${row.kind}`, [{ id: 'n', kind: row.kind, x: 0, y: 0, data: row.kind === 'video' ? { duration: undefined } : {} }]);
      await card(page, 'n').locator('.nd-head').dblclick();
      await expect(drawer(page)).toBeVisible();
      await expect(drawer(page).locator('.ep-header')).toHaveText(row.title);
      await expect(drawer(page).locator('.ep-body .ep-label')).toHaveText(row.labels);
      await expect(drawer(page).locator('.ep-body .ep-btn')).toHaveText(row.buttons);
      if (row.kind === 'video') await expect(field(page, '时长(秒)')).toHaveValue('5');
      await drawer(page).getByTitle('关闭').click();
      await expect(drawer(page)).toHaveCount(0);
      expect((await state(page)).editingNodeId).toBeNull();
    });
  }
});

test.describe('fields', () => {
  test('video: duration and its cost, frame rate never below 1, sliders and switches', async ({ page }) => {
    await open(page, 'drawer-video', [{ id: 'v', kind: 'video', x: 0, y: 0 }]);
    await act(page, `s.setEditingNode('v')`);
    await field(page, '时长(秒)').selectOption({ label: '10 秒' });
    expect((await dataOf(page, 'v')).duration).toBe(10);
    await expect(drawer(page).getByRole('button', { name: '生成视频 · 2338 积分' })).toBeVisible();

    const fps = field(page, '帧率');
    const typed = [
      ['30', 30],
      ['0', 24],
      ['-3', 24],
      ['', 24],
      ['12', 12],
    ] as const;
    for (const [text, stored] of typed) {
      await fps.fill(text);
      await expect.poll(async () => (await dataOf(page, 'v')).fps).toBe(stored);
    }
    // Leaving the field shows what the node holds.
    await fps.fill('0');
    await field(page, '帧率').blur();
    await expect(fps).toHaveValue('24');

    const slider = drawer(page).locator('.ep-slider', { hasText: '运动幅度' });
    await expect(slider.locator('.ep-slider-value')).toHaveText('0.3');
    await slider.locator('input').focus();
    await page.keyboard.press('ArrowRight');
    await expect.poll(async () => (await dataOf(page, 'v')).motionScale).toBeCloseTo(0.35);
    await expect(slider.locator('.ep-slider-value')).toHaveText('0.35');

    const stab = drawer(page).getByRole('switch', { name: '画面平滑防抖' });
    await expect(stab).toHaveClass(/toggle on/);
    await stab.click();
    expect((await dataOf(page, 'v')).stabilize).toBe(false);
    await drawer(page).getByRole('switch', { name: '摄像机' }).click();
    expect((await dataOf(page, 'v')).cameraOn).toBe(true);

    await stubEngine(page);
    await drawer(page).getByRole('button', { name: /生成视频/ }).click();
    expect(await calls(page)).toEqual([['regenerateNode', 'v']]);
  });

  test('script: shot duration never below 1, the shot list from 脚本生成分镜', async ({ page }) => {
    await open(page, 'drawer-script', [{ id: 's', kind: 'script', x: 0, y: 0 }]);
    await act(page, `s.setEditingNode('s')`);
    const shot = field(page, '镜头时长(秒)');
    await expect(shot).toHaveValue('5');
    for (const [text, stored] of [['8', 8], ['0', 5], ['-2', 5], ['3.7', 3]] as const) {
      await shot.fill(text);
      await expect.poll(async () => (await dataOf(page, 's')).duration).toBe(stored);
    }
    await field(page, '剧情文本').fill('少年离家出走');
    expect((await dataOf(page, 's')).scriptText).toBe('少年离家出走');
    await drawer(page).getByRole('button', { name: '脚本生成分镜' }).click();
    const rows = drawer(page).locator('.shot-table .st-row');
    await expect(rows).toHaveCount(4);
    await expect(rows.nth(0)).toHaveText('#景别画面描述运镜');
    await expect(rows.nth(1)).toHaveText('1全景开场全景固定');
  });

  test('audio: an unset voice shows the first one and choosing it stores nothing', async ({ page }) => {
    await open(page, 'drawer-audio', [{ id: 'a', kind: 'audio', x: 0, y: 0, data: { voice: undefined } }]);
    await act(page, `s.setEditingNode('a')`);
    const voice = field(page, '音色');
    await expect(voice).toHaveValue('温柔女声');
    await voice.selectOption('温柔女声');
    expect((await dataOf(page, 'a')).voice).toBeUndefined();
    await voice.selectOption('旁白解说');
    expect((await dataOf(page, 'a')).voice).toBe('旁白解说');
    await field(page, '台词 / 音效描述').fill('你好');
    expect((await dataOf(page, 'a')).prompt).toBe('你好');
  });

  test('image: a fixed model name clears a configuration chosen before; 输入 / 快捷命令 opens the add-node list', async ({ page }) => {
    await open(page, 'drawer-image', [{ id: 'i', kind: 'image', x: 0, y: 0, data: { model: '旧模型', modelConfigId: 'image-gone' } }]);
    await act(page, `window.__quillmarkTestHooks.settings.setState({ modelConfigs: { chat: [], image: [], video: [], audio: [] } }); s.setEditingNode('i')`);
    const model = field(page, '模型');
    // The node's own choice leads the fixed names when none of them matches it.
    await expect(model.locator('option')).toHaveText(['旧模型', 'Qor Nano Pro', 'Qor Image XL', 'Qor Nano 2', 'Midjourney niji 7', 'Flux Pro', 'SDXL 1.0']);
    await model.selectOption('Flux Pro');
    const d = await dataOf(page, 'i');
    expect([d.model, 'modelConfigId' in d]).toEqual(['Flux Pro', false]);
    await field(page, '画幅比例').selectOption('9:16');
    expect((await dataOf(page, 'i')).ratio).toBe('9:16');

    await drawer(page).getByRole('button', { name: '输入 / 快捷命令' }).click();
    const list = page.locator('.slash-menu.sm-anchor');
    await expect(list).toBeVisible();
    const b = (await list.boundingBox())!;
    expect([Math.round(b.x), Math.round(b.y)]).toEqual([300, 300]);
  });

  test('text: 确认文本 marks the node done', async ({ page }) => {
    await open(page, 'drawer-text', [{ id: 't', kind: 'text', x: 0, y: 0 }]);
    await act(page, `s.setEditingNode('t')`);
    await field(page, '文本内容').fill('旁白：夜深了');
    await drawer(page).getByRole('button', { name: '确认文本' }).click();
    expect(await dataOf(page, 't')).toMatchObject({ prompt: '旁白：夜深了', status: 'done' });
  });
});

test.describe('opening from a card', () => {
  test('a double click in the composer or the advanced panel opens the drawer', async ({ page }) => {
    await open(page, 'drawer-dbl', [{ id: 'i', kind: 'image', x: 0, y: 0 }]);
    await card(page, 'i').locator('.nd-composer-ta').dblclick();
    await expect(drawer(page)).toHaveAttribute('data-node-id', 'i');
    await act(page, `s.setEditingNode(null)`);
    await card(page, 'i').locator('.nfp-adv-btn').first().click();
    const adv = panelOf(page, 'i');
    await expect(adv).toBeVisible();
    await adv.locator('.nfp-ta').dblclick();
    await expect(drawer(page)).toHaveAttribute('data-node-id', 'i');
  });

  test("a file of another type picked in the advanced panel never becomes the node's picture", async ({ page }) => {
    await open(page, 'drawer-upload', [{ id: 'i', kind: 'image', x: 0, y: 0 }]);
    await card(page, 'i').locator('.nfp-adv-btn').first().click();
    const adv = panelOf(page, 'i');
    const pick = async (file: { name: string; mimeType: string; buffer: Buffer }) => {
      const chooser = page.waitForEvent('filechooser');
      await adv.locator('.nfp-thumb-add').click();
      await (await chooser).setFiles(file);
    };
    const steps = (await state(page)).pastLength;
    await pick({ name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('不是图片') });
    await pick({ name: 'poster.png', mimeType: 'image/png', buffer: readFixture('image.png') });
    await expect.poll(async () => (await dataOf(page, 'i')).result ?? '').toMatch(/^data:image\/png/);
    expect((await dataOf(page, 'i')).thumbnailUrl).toMatch(/^data:image\/png/);
    // Only the picture was written: one undo step, none for the text file.
    expect((await state(page)).pastLength).toBe(steps + 1);
  });
});
