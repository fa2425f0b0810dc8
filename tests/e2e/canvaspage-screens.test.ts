/** Pictures of the canvas page in each layout with a composer open, for a look by eye. */
import { addNode, cardOf, openFresh, panelOf } from './composer-helpers';
import { expect, test } from './support/fixtures';
import { ceiling } from '../../scripts/machine.mjs';

const dir = process.env.QM_ARTIFACTS ?? 'tests/e2e/.artifacts';
test.setTimeout(ceiling(90_000));

for (const [mode, pos] of [
  ['chat-canvas', 'right'],
  ['chat-canvas', 'left'],
  ['chat-only', 'right'],
  ['canvas-only', 'right'],
] as const) {
  test(`canvas page, ${mode} ${pos}`, async ({ page }) => {
    await openFresh(page, 'c-shot');
    const text = await addNode(page, 'text', -200, -140, { prompt: '落魄赘婿被丈母娘当众羞辱，转身亮出隐藏的亿万富豪身份。' });
    const image = await addNode(page, 'image', 220, -140, { prompt: '雨夜霓虹街头' });
    await page.evaluate(
      ({ mode, pos }) => {
        const w = window as any;
        w.__debugCanvasStore.getState().setSelectedNodes([]);
        void w;
        return { mode, pos };
      },
      { mode, pos },
    );
    if (mode !== 'chat-only') {
      await expect(cardOf(page, text).locator('.nd-composer')).toBeVisible();
      await cardOf(page, image).locator('.nfp-ctl-btn[title="画面比例 / 生成张数 / 画质"]').click();
    }
    if (mode === 'canvas-only' || pos === 'left') {
      // Reach the other layouts the way a user does: the chat header's layout button.
      await page.locator('.cp-icon-btn[title="布局模式"]').click();
      await page.locator(`.cp-dropdown-item[data-key="${mode === 'canvas-only' ? 'canvas-only' : 'chat-canvas-left'}"]`).click();
      await page.keyboard.press('Escape');
    }
    if (mode === 'chat-only') {
      await page.locator('.cp-icon-btn[title="布局模式"]').click();
      await page.locator('.cp-dropdown-item[data-key="chat-only"]').click();
    }
    if (mode === 'canvas-only') {
      await expect(page.locator('.cp-layout-trigger')).toBeVisible();
      await page.locator('.cp-layout-trigger').click();
    }
    await page.screenshot({ path: `${dir}/canvaspage-${mode}-${pos}.png` });
  });
}

test('canvas page with an advanced panel open', async ({ page }) => {
  await page.setViewportSize({ width: 1440, height: 1200 });
  await openFresh(page, 'c-shot-adv');
  const id = await addNode(page, 'video', 0, 0, { prompt: '镜头从远处推近，城市天际线在晨雾中浮现' });
  await page.evaluate((id) => {
    const s = (window as any).__debugCanvasStore.getState();
    s.updateNodeData(id, {
      history: [
        { at: Date.now() - 60_000, prompt: '镜头从远处推近', model: 'MiniMax Hailuo', params: {}, resultRef: '' },
        { at: Date.now() - 3_600_000, prompt: '', params: {}, resultRef: '' },
      ],
    });
  }, id);
  await cardOf(page, id).locator('.nfp-adv-btn').click();
  await panelOf(page, id).locator('.nfp-history-head').click();
  await expect(panelOf(page, id).locator('.nfp-history-row')).toHaveCount(2);
  await page.screenshot({ path: `${dir}/canvaspage-advanced.png` });
});
