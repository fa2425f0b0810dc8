/**
 * A pan moves the view, never the keyboard focus: the user typing in a card's composer pans with
 * the middle button and goes on typing there. Keys that change the selected cards do nothing while
 * none of them is in view.
 */
import type { Page } from '@playwright/test';
import { expect, test } from './support/fixtures';
import { act, card, openCanvas, seed, state, viewSettled, viewTransform, type SeedNode } from './editor-helpers';
import { ceiling } from '../../scripts/machine.mjs';

const STEP_X = 460;
const STEP_Y = 620;

/** `count` text cards in rows of `cols`; the first, c0, at the top left. */
function grid(count: number, cols: number): SeedNode[] {
  return Array.from({ length: count }, (_, i) => ({ id: `c${i}`, kind: 'text', x: (i % cols) * STEP_X, y: Math.floor(i / cols) * STEP_Y }));
}

const composer = (page: Page, id: string) => card(page, id).locator('textarea.nd-composer-ta');

/** Shows the canvas at zoom 0.8 with c0 near the top left of the view. */
async function showAtReadingZoom(page: Page, canvas: string) {
  await act(page, `s.setPageViewport({ x: 60, y: 40, zoom: 0.8 }, ${JSON.stringify(canvas)}); store.setState({ hydratedAt: Date.now() })`);
  await viewSettled(page);
  await expect(composer(page, 'c0')).toBeVisible();
}

/**
 * A point in the canvas's right part where a press lands on a card's head (`card`) or on empty
 * canvas (`empty`); `id` asks for that card's head.
 */
function pressPoint(page: Page, on: 'card' | 'empty', id?: string) {
  return page.evaluate(
    ([on, id]) => {
      const pane = document.querySelector('.canvas-wrapper .react-flow__pane')!.getBoundingClientRect();
      if (id) {
        const head = document.querySelector(`.react-flow__node[data-id="${id}"] .nd-head`)!.getBoundingClientRect();
        return { x: head.left + head.width / 2, y: head.top + head.height / 2 };
      }
      for (let x = pane.right - 40; x > pane.left + pane.width / 2; x -= 7) {
        for (let y = pane.top + 60; y < pane.bottom - 60; y += 7) {
          const el = document.elementFromPoint(x, y);
          if (on === 'empty' ? el?.classList.contains('react-flow__pane') : el?.closest('.nd-head')) return { x, y };
        }
      }
      return null;
    },
    [on, id] as const,
  );
}

/** Pans with the middle button, `strokes` times 600 px to the left, each stroke pressed on a card or on empty canvas. */
async function panLeft(page: Page, on: 'card' | 'empty', strokes: number, first?: string) {
  for (let i = 0; i < strokes; i += 1) {
    const at = await pressPoint(page, on, i === 0 ? first : undefined);
    expect(at, `stroke ${i + 1} pressed on ${on}`).not.toBeNull();
    await page.mouse.move(at!.x, at!.y);
    await page.mouse.down({ button: 'middle' });
    await page.mouse.move(at!.x - 600, at!.y, { steps: 12 });
    await page.mouse.up({ button: 'middle' });
  }
  await viewSettled(page);
}

const focusIn = (page: Page) =>
  page.evaluate(() => {
    const a = document.activeElement;
    return a?.matches('textarea.nd-composer-ta') ? a.closest('.react-flow__node')?.getAttribute('data-id') : (a?.tagName ?? null);
  });

test.describe('a pan while typing in a composer', () => {
  for (const count of [40, 1000]) {
    for (const from of ['card', 'empty'] as const) {
      test(`${count} cards, middle button from ${from === 'card' ? 'the card' : 'empty canvas'}: the focus stays in the composer and no key reaches the canvas`, async ({ page }) => {
        test.setTimeout(ceiling(90_000));
        const canvas = `pan-type-${count}-${from}`;
        await openCanvas(page, canvas);
        await seed(page, grid(count, count === 40 ? 8 : 40));
        await showAtReadingZoom(page, canvas);
        // The card is selected: a Backspace that reached the canvas would delete it.
        await card(page, 'c0').locator('.nd-head').click();
        await expect.poll(async () => (await state(page)).selectedNodeIds).toEqual(['c0']);
        await composer(page, 'c0').click();
        await page.keyboard.type('ab');

        // Far enough that the card lies beyond where cards are set aside (1,800 px at this zoom).
        await panLeft(page, from, 4, from === 'card' ? 'c0' : undefined);
        const view = await viewTransform(page);
        expect(view).not.toContain('translate(60px, 40px)');
        expect(await focusIn(page)).toBe('c0');
        await expect(card(page, 'c0')).not.toHaveAttribute('data-aside', '');

        await page.keyboard.type('xfy');
        await page.keyboard.press('Backspace');
        await expect(composer(page, 'c0')).toHaveValue('abxf');
        const after = await state(page);
        expect(after.nodes).toHaveLength(count);
        expect(after.nodes.find((n) => n.id === 'c0')?.data.prompt).toBe('abxf');
        // F typed into the composer: the view did not jump.
        expect(await viewTransform(page)).toBe(view);
        expect(await focusIn(page)).toBe('c0');
      });
    }
  }
});

test('a drag on the minimap and a press on a zoom button move the view and leave the focus in the composer', async ({ page }) => {
  await openCanvas(page, 'pan-controls');
  await seed(page, grid(2, 2));
  await act(page, 's.toggleMinimap()');
  await composer(page, 'c0').click();
  await page.keyboard.type('ab');
  const map = (await page.locator('.react-flow__minimap').boundingBox())!;
  let view = await viewTransform(page);
  await page.mouse.move(map.x + map.width / 2, map.y + map.height / 2);
  await page.mouse.down();
  await page.mouse.move(map.x + map.width / 2 + 30, map.y + map.height / 2 + 10, { steps: 5 });
  await page.mouse.up();
  await expect.poll(() => viewTransform(page)).not.toBe(view);
  expect(await focusIn(page)).toBe('c0');
  view = await viewTransform(page);
  await page.locator('.react-flow__controls-zoomout').click();
  await expect.poll(() => viewTransform(page)).not.toBe(view);
  expect(await focusIn(page)).toBe('c0');
  await page.keyboard.type('c');
  await expect(composer(page, 'c0')).toHaveValue('abc');
});

test.describe('keys and a selection out of view', () => {
  test('the delete keys, the arrows and Ctrl+D leave a selection the user cannot see alone; F brings it back, and then they act', async ({ page }) => {
    await openCanvas(page, 'pan-unseen');
    await seed(page, grid(40, 8));
    await showAtReadingZoom(page, 'pan-unseen');
    await card(page, 'c0').locator('.nd-head').click();
    await expect.poll(async () => (await state(page)).selectedNodeIds).toEqual(['c0']);
    const before = await state(page);

    await panLeft(page, 'empty', 2);
    const outOfView = () =>
      card(page, 'c0').evaluate((el) => {
        const pane = document.querySelector('.canvas-wrapper .react-flow__pane')!.getBoundingClientRect();
        const r = el.getBoundingClientRect();
        return r.right < pane.left || r.left > pane.right || r.bottom < pane.top || r.top > pane.bottom;
      });
    expect(await outOfView()).toBe(true);
    for (const key of ['Backspace', 'Delete', 'ArrowLeft', 'Shift+ArrowDown', 'Control+d', 'Control+g']) await page.keyboard.press(key);
    const untouched = await state(page);
    expect(untouched.nodes).toEqual(before.nodes);
    expect([untouched.selectedNodeIds, untouched.pastLength]).toEqual([['c0'], before.pastLength]);

    await page.keyboard.press('f');
    await viewSettled(page);
    expect(await outOfView()).toBe(false);
    await page.keyboard.press('ArrowLeft');
    await expect.poll(async () => (await state(page)).nodes.find((n) => n.id === 'c0')?.position).toEqual({ x: -1, y: 0 });
    await page.keyboard.press('Backspace');
    await expect.poll(async () => (await state(page)).nodes.map((n) => n.id)).not.toContain('c0');
    expect((await state(page)).nodes).toHaveLength(39);
  });
});
