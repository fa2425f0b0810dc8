/** The canvas page's layouts: the menu, no memory across a reload, the width handle's bounds and the side drag. */
import type { Page } from '@playwright/test';
import { openFresh } from './composer-helpers';
import { expect, test } from './support/fixtures';
import { ceiling } from '../../scripts/machine.mjs';

test.setTimeout(ceiling(90_000));

const layout = (page: Page) =>
  page.evaluate(() => {
    // The layout store is no test hook of its own; the page shows it.
    const layer = document.querySelector('.cvp-chat-layer') as HTMLElement | null;
    return {
      stage: !!document.querySelector('.cvp-root.is-stage'),
      canvasOnly: !!document.querySelector('.cvp-root.is-canvas-only'),
      chat: !!document.querySelector('[data-testid="chat-panel"]'),
      canvas: !!document.querySelector('.canvas-wrapper'),
      side: layer?.dataset.side ?? null,
      width: layer ? Math.round(layer.getBoundingClientRect().width) : null,
      root: Math.round(document.querySelector('.cvp-root')!.getBoundingClientRect().width),
    };
  });

/** The box of a locator once it has stopped moving (the layers spring into place after a resize or a drag). */
async function settledBox(locator: import('@playwright/test').Locator) {
  let last = '';
  let box = await locator.boundingBox();
  await expect
    .poll(async () => {
      box = await locator.boundingBox();
      const now = JSON.stringify(box);
      const still = now === last;
      last = now;
      return still;
    })
    .toBe(true);
  return box!;
}

const openMenu = (page: Page) => page.locator('.cp-icon-btn[title="布局模式"]').click();
const row = (page: Page, key: string) => page.locator(`.cp-dropdown-item[data-key="${key}"]`);

test('the layout menu: rows, the active row, choosing rows and the canvas-only trigger', async ({ page }) => {
  await openFresh(page, 'c-menu');
  expect(await layout(page)).toMatchObject({ stage: true, chat: true, canvas: true, side: 'right', width: 380 });

  await openMenu(page);
  await expect(page.locator('.lmd-title')).toHaveText('布局模式');
  await expect(page.locator('.lmd-kbd')).toHaveText('Ctrl+\\');
  await expect(page.locator('.cp-dropdown-item .lmd-label')).toHaveText(['对话在左', '对话在右', '仅对话', '仅画布']);
  await expect(page.locator('.cp-dropdown-item.is-active')).toHaveAttribute('data-key', 'chat-canvas-right');
  await expect(page.locator('.cp-dropdown-item.is-active .lmd-check')).toHaveCount(1);

  // The side it is already on: nothing changes, and the menu stays open.
  await row(page, 'chat-canvas-right').click();
  await expect(row(page, 'chat-canvas-left')).toBeVisible();
  expect(await layout(page)).toMatchObject({ stage: true, side: 'right', width: 380 });

  await row(page, 'chat-canvas-left').click();
  await expect(page.locator('.cvp-chat-layer')).toHaveAttribute('data-side', 'left');
  await expect(page.locator('.cp-dropdown-item.is-active')).toHaveAttribute('data-key', 'chat-canvas-left');
  await page.keyboard.press('Escape');
  await expect(row(page, 'chat-canvas-left')).toHaveCount(0);

  // Ctrl+\ is only shown, never bound.
  await page.keyboard.press('Control+Backslash');
  expect(await layout(page)).toMatchObject({ stage: true, side: 'left' });

  await openMenu(page);
  await row(page, 'canvas-only').click();
  await expect(page.locator('.cvp-root.is-canvas-only')).toBeVisible();
  expect(await layout(page)).toMatchObject({ chat: false, canvas: true });
  const trigger = page.getByRole('button', { name: '布局' });
  await expect(trigger).toBeVisible();
  // Nothing lies over the trigger: a press on its centre reaches it.
  const box = (await trigger.boundingBox())!;
  expect(
    await page.evaluate(({ x, y }) => !!document.elementFromPoint(x, y)?.closest('.cp-layout-trigger'), {
      x: box.x + box.width / 2,
      y: box.y + box.height / 2,
    }),
  ).toBe(true);

  // Keyboard: Enter on the focused trigger opens the menu.
  await trigger.focus();
  await page.keyboard.press('Enter');
  await expect(page.locator('.cp-dropdown-item.is-active')).toHaveAttribute('data-key', 'canvas-only');
  await row(page, 'chat-only').click();
  await expect(page.locator('[data-testid="chat-panel"]')).toBeVisible();
  expect(await layout(page)).toMatchObject({ chat: true, canvas: false, stage: false });
});

test('a reload starts over: side by side, chat on the right, 380 px', async ({ page }) => {
  await openFresh(page, 'c-reload');
  await openMenu(page);
  await row(page, 'chat-canvas-left').click();
  await page.keyboard.press('Escape');
  const handle = page.locator('.cp-resize-handle');
  const hb = await settledBox(handle);
  await page.mouse.move(hb.x + 4, hb.y + 200);
  await page.mouse.down();
  await expect(handle).toHaveClass(/dragging/);
  await page.mouse.move(hb.x + 34, hb.y + 200, { steps: 3 });
  await page.mouse.up();
  await expect(handle).not.toHaveClass(/dragging/);
  await expect.poll(() => layout(page)).toMatchObject({ side: 'left', width: 410 });
  await page.reload();
  await page.locator('.canvas-wrapper .react-flow__pane').waitFor();
  expect(await layout(page)).toMatchObject({ stage: true, side: 'right', width: 380 });
});

for (const [root, cases] of [
  // A narrow root: the upper bound falls below 300, so every drag gives 300.
  [800, [[+300, 300], [-300, 300]]],
  // A wide root: the width stays within 20 % and 35 % of it (400 ... 500 at 2000 px).
  [2000, [[-400, 500], [+400, 400], [-50, 450]]],
] as const) {
  test(`width handle on a ${root} px root`, async ({ page }) => {
    await openFresh(page, `c-width-${root}`);
    // Size the window so that the page's root, the window less the sidebar, is as wide as wanted.
    const chrome = 1440 - (await layout(page)).root;
    await page.setViewportSize({ width: root + chrome, height: 900 });
    await expect.poll(async () => (await layout(page)).root).toBe(root);
    const handle = page.locator('.cp-resize-handle.left');
    for (const [dx, width] of cases) {
      const hb = await settledBox(handle);
      const x = hb.x + 4;
      const y = hb.y + 300;
      await page.mouse.move(x, y);
      await page.mouse.down();
      await expect(handle).toHaveClass(/dragging/);
      expect(await page.evaluate(() => document.body.style.cursor)).toBe('col-resize');
      await page.mouse.move(x + dx, y, { steps: 4 });
      await page.mouse.up();
      await expect(handle).not.toHaveClass(/dragging/);
      expect(await page.evaluate(() => document.body.style.cursor)).toBe('');
      await expect.poll(async () => (await layout(page)).width).toBe(width);
    }
  });
}

test('side drag: a short pull only shifts the panel and springs back; a long one moves it across', async ({ page }) => {
  await openFresh(page, 'c-side');
  const grip = page.locator('.cp-drag-handle');
  const layer = page.locator('.cvp-chat-layer');
  const left = async () => (await layer.boundingBox())!.x;
  await expect.poll(left).toBeGreaterThan(0);
  const rest = await left();
  const gb = (await grip.boundingBox())!;
  const x = gb.x + gb.width / 2;
  const y = gb.y + gb.height / 2;

  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x - 100, y, { steps: 5 });
  // Lifted while dragging, pulled 15 px (plus the 3 px lift) toward the pointer.
  await expect(layer).toHaveClass(/is-lifted/);
  await expect.poll(async () => Math.round(rest - (await left()))).toBe(12);
  await page.mouse.up();
  await expect(layer).not.toHaveClass(/is-lifted/);
  await expect.poll(async () => Math.round(await left())).toBe(Math.round(rest));
  expect((await layout(page)).side).toBe('right');

  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x - 160, y, { steps: 8 });
  await expect(layer).toHaveAttribute('data-side', 'left');
  await page.mouse.up();
  expect(await layout(page)).toMatchObject({ stage: true, side: 'left' });
});
