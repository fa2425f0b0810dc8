/**
 * What stands over the canvas keeps apart at every window size the program allows, from 1024×680
 * up, with the sidebar and the chat shown: the toolbar (with or without its 运行中 button), the zoom
 * buttons, the minimap, the task centre's and the credit panel's buttons, the save badge and the
 * left panel rail. Pictures of each layout are kept for a look by eye.
 */
import type { Page } from '@playwright/test';
import { expect, test } from './support/fixtures';
import { act, openCanvas, seed } from './editor-helpers';
import { ceiling } from '../../scripts/machine.mjs';

const dir = process.env.QM_ARTIFACTS ?? 'tests/e2e/.artifacts';

const pieces = {
  toolbar: '.cv-tools',
  'zoom buttons': '.react-flow__controls',
  minimap: '.react-flow__minimap',
  'task centre button': '.tc-toggle',
  'credit button': '.cr-toggle',
  'save badge': '.cv-save-status',
  'panel rail': '.lp-rail',
} as const;
type Piece = keyof typeof pieces;

type Box = { left: number; top: number; right: number; bottom: number };

/** The boxes of the pieces on the page (the toolbar's by its buttons), and the canvas's. */
const boxes = (page: Page) =>
  page.evaluate((pieces) => {
    const box = (el: Element) => {
      const r = el.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    };
    const found: Record<string, { left: number; top: number; right: number; bottom: number }[]> = {};
    for (const [name, selector] of Object.entries(pieces)) {
      const el = document.querySelector(selector);
      if (!el) continue;
      found[name] = name === 'toolbar' ? [...el.querySelectorAll('button')].map(box) : [box(el)];
    }
    return { canvas: box(document.querySelector('.canvas-wrapper')!), found };
  }, pieces);

const meet = (a: Box, b: Box) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
const inside = (a: Box, c: Box) => a.left >= c.left && a.right <= c.right && a.top >= c.top && a.bottom <= c.bottom;

for (const [width, height] of [
  [1024, 680],
  [1280, 800],
  [1440, 900],
] as const) {
  test(`${width}×${height} with the sidebar and the chat: nothing over the canvas overlaps`, async ({ page }) => {
    test.setTimeout(ceiling(60_000));
    await page.setViewportSize({ width, height });
    await openCanvas(page, `overlap-${width}`);
    await seed(page, [
      { id: 'a', kind: 'text', x: 0, y: 0 },
      { id: 'b', kind: 'image', x: 460, y: 0 },
    ]);
    await expect(page.locator('.al-sidebar.is-pinned:not(.is-collapsed)')).toBeVisible();
    await expect(page.locator('[data-testid="chat-panel"]')).toBeVisible();

    for (const minimap of [false, true]) {
      for (const running of [false, true]) {
        const label = `${minimap ? 'minimap' : 'no minimap'}, ${running ? 'a card running' : 'none running'}`;
        await act(page, `if (s.showMinimap !== ${minimap}) s.toggleMinimap(); s.updateNodeData('b', { status: ${JSON.stringify(running ? 'generating' : 'idle')}, progress: 30 })`);
        await expect(page.getByRole('button', { name: '运行中', exact: true })).toHaveCount(running ? 1 : 0);
        await expect(page.locator(pieces.minimap)).toHaveCount(minimap ? 1 : 0);
        await page.screenshot({ path: `${dir}/canvas-overlap-${width}x${height}-${minimap ? 'minimap' : 'plain'}-${running ? 'running' : 'idle'}.png` });

        const { canvas, found } = await boxes(page);
        const must: Piece[] = ['toolbar', 'zoom buttons', 'task centre button', 'credit button', ...(minimap ? (['minimap'] as const) : [])];
        expect(Object.keys(found), label).toEqual(expect.arrayContaining(must));
        const names = Object.keys(found) as Piece[];
        const clashes: string[] = [];
        for (const [i, a] of names.entries()) {
          for (const part of found[a]!) if (!inside(part, canvas)) clashes.push(`${a} outside the canvas`);
          for (const b of names.slice(i + 1)) if (found[a]!.some((p) => found[b]!.some((q) => meet(p, q)))) clashes.push(`${a} / ${b}`);
        }
        expect(clashes, label).toEqual([]);
        // Each button of the toolbar keeps its name, with or without its label shown.
        for (const name of ['整理画布', '隐藏连线', '网格吸附', '快捷键', ...(running ? ['运行中'] : [])]) {
          await expect(page.locator('.cv-tools').getByRole('button', { name, exact: true }), label).toBeVisible();
        }
      }
    }
  });
}

test('a wide canvas shows the toolbar with its labels in one row', async ({ page }) => {
  await openCanvas(page, 'overlap-wide');
  await seed(page, [
    { id: 'a', kind: 'text', x: 0, y: 0 },
    { id: 'b', kind: 'text', x: 460, y: 0, data: { status: 'generating', progress: 30 } },
  ]);
  await expect(page.locator('.cv-tools .cv-tool-label')).toHaveText(['整理画布', '隐藏连线', '网格吸附', '运行中', '快捷键']);
  for (const el of await page.locator('.cv-tools .cv-tool-label').all()) await expect(el).toBeVisible();
  const tops = await page.locator('.cv-tools .cv-tool').evaluateAll((els) => new Set(els.map((el) => Math.round(el.getBoundingClientRect().top))).size);
  expect(tops).toBe(1);
});
