import type { Locator, Page } from '@playwright/test';
import { expect, test } from './support/fixtures';
import { act, bigWindow, calls, card, openCanvas, seed, state, stubEngine, viewSettled } from './editor-helpers';

const picture =
  'data:image/svg+xml;utf8,' +
  encodeURIComponent("<svg xmlns='http://www.w3.org/2000/svg' width='400' height='300'><rect width='400' height='300' fill='#6366f1'/></svg>");

const cards = [
  { id: 'img', kind: 'image', x: 0, y: 0 },
  { id: 'pic', kind: 'image', x: 420, y: 0, data: { status: 'done', result: picture, thumbnailUrl: picture } },
  { id: 'txt', kind: 'text', x: 0, y: 700 },
  { id: 'out', kind: 'text', x: 420, y: 700, data: { status: 'done', result: '第一幕：清晨的小镇。' } },
];

async function showAll(page: Page, selected: string[]) {
  await openCanvas(page, 'select');
  await seed(page, cards);
  await stubEngine(page);
  await page.keyboard.press('f');
  await viewSettled(page);
  await act(page, `s.setSelectedNodes(${JSON.stringify(selected)})`);
}

interface Row {
  press: (page: Page) => Locator;
  modifiers?: ('Shift' | 'Control' | 'Meta')[];
  before: string[];
  after: string[];
  /** Where on the element to press, when its middle is not the spot meant. */
  at?: { x: number; y: number };
  then?: (page: Page) => Promise<void>;
}

const rows: Record<string, Row> = {
  'the empty picture glyph selects its card alone': { press: (p) => card(p, 'img').locator('.nd-m-sq'), before: ['txt'], after: ['img'] },
  'a result picture selects its card': { press: (p) => card(p, 'pic').locator('.nd-media-img-wrap'), before: [], after: ['pic'] },
  'a result text selects its card': { press: (p) => card(p, 'out').locator('.nd-result-content'), before: [], after: ['out'] },
  'empty space of the body selects its card': { press: (p) => card(p, 'txt').locator('.nd-body'), at: { x: 6, y: 6 }, before: [], after: ['txt'] },
  'a quick prompt fills the composer and selects its card': {
    press: (p) => card(p, 'txt').getByRole('button', { name: '剧本生成' }),
    before: [],
    after: ['txt'],
    then: async (p) => expect(card(p, 'txt').locator('textarea.nd-composer-ta')).toHaveValue('写一个 3 分钟短剧剧本，主题：'),
  },
  'Shift adds a card to the selection': { press: (p) => card(p, 'img').locator('.nd-m-sq'), modifiers: ['Shift'], before: ['txt'], after: ['txt', 'img'] },
  'Ctrl takes a selected card out of it': { press: (p) => card(p, 'img').locator('.nd-m-sq'), modifiers: ['Control'], before: ['txt', 'img'], after: ['txt'] },
  'a plain press on a card of a selection keeps the selection': { press: (p) => card(p, 'img').locator('.nd-m-sq'), before: ['txt', 'img'], after: ['txt', 'img'] },
  'the composer field does not select': { press: (p) => card(p, 'txt').locator('textarea.nd-composer-ta'), before: [], after: [] },
  'a body button does its own job and does not select': {
    press: (p) => card(p, 'out').getByRole('button', { name: '重新生成' }),
    before: [],
    after: [],
    then: async (p) => expect(await calls(p)).toEqual([['regenerateNode', 'out']]),
  },
};

test.describe('a press on a card body', () => {
  test.use({ viewport: bigWindow });

  test('selects the card as the canvas does', async ({ page }) => {
    test.slow();
    await showAll(page, []);
    for (const [name, row] of Object.entries(rows)) {
      await test.step(name, async () => {
        await act(page, `s.setSelectedNodes(${JSON.stringify(row.before)}); window.__calls = []; store.setState({ nodes: s.nodes.map((n) => n.id === 'txt' ? { ...n, data: { ...n.data, prompt: '' } } : n) })`);
        await row.press(page).click({ modifiers: row.modifiers, position: row.at });
        await expect.poll(async () => [...(await state(page)).selectedNodeIds].sort()).toEqual([...row.after].sort());
        await row.then?.(page);
      });
    }
  });
});

test.describe('高级设置 on a result picture', () => {
  test.use({ viewport: bigWindow });

  test('opens the panel of an unselected card and selects it; pressed again it closes', async ({ page }) => {
    await showAll(page, ['txt']);
    const pic = card(page, 'pic');
    const advanced = pic.getByRole('button', { name: '高级设置', exact: true });
    const panel = page.locator('.nfp-float[data-node-id="pic"] .nfp');
    await pic.locator('.nd-media-img-wrap').hover();
    await advanced.click();
    await expect(panel).toBeVisible();
    expect((await state(page)).selectedNodeIds).toEqual(['pic']);

    // Another card taken: the panel hides with the selection; the picture's button brings it back.
    await card(page, 'img').locator('.nd-m-sq').click();
    await expect(panel).toHaveCount(0);
    await pic.locator('.nd-media-img-wrap').hover();
    await advanced.click();
    await expect(panel).toBeVisible();
    expect((await state(page)).selectedNodeIds).toEqual(['pic']);

    await advanced.click();
    await expect(panel).toHaveCount(0);
    await expect(pic.locator('textarea.nd-composer-ta')).toBeVisible();
  });
});

test.describe('after a box selection', () => {
  test.use({ viewport: bigWindow });

  test('the selected cards keep their composers and buttons within reach', async ({ page }) => {
    await showAll(page, []);
    const from = (await card(page, 'txt').boundingBox())!;
    const to = (await card(page, 'out').locator('.nd-card').boundingBox())!;
    await page.mouse.move(from.x - 40, from.y - 40);
    await page.mouse.down();
    await page.mouse.move(to.x + 60, to.y + 60, { steps: 8 });
    await page.mouse.up();
    await expect.poll(async () => [...(await state(page)).selectedNodeIds].sort()).toEqual(['out', 'txt']);

    const field = card(page, 'txt').locator('textarea.nd-composer-ta');
    await field.click();
    await page.keyboard.type('海边的灯塔');
    await expect(field).toHaveValue('海边的灯塔');
    await card(page, 'txt').getByRole('button', { name: '生成', exact: true }).click();
    expect(await calls(page)).toEqual([['simulateNodeGeneration', 'txt', '海边的灯塔']]);

    // A drag on one of them still moves the whole selection.
    const at = (id: string) => state(page).then((st) => st.nodes.find((n) => n.id === id)!.position);
    const [txt0, out0] = [await at('txt'), await at('out')];
    const head = (await card(page, 'out').locator('.nd-head').boundingBox())!;
    await page.mouse.move(head.x + 10, head.y + 8);
    await page.mouse.down();
    await page.mouse.move(head.x + 110, head.y + 8, { steps: 6 });
    await page.mouse.up();
    const [txt1, out1] = [await at('txt'), await at('out')];
    expect(out1.x - out0.x).toBeGreaterThan(50);
    expect(txt1.x - txt0.x).toBeCloseTo(out1.x - out0.x, 5);
  });
});
