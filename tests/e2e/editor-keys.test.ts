import type { Page } from '@playwright/test';
import { expect, test } from './support/fixtures';
import { act, openCanvas, seed, state } from './editor-helpers';

type State = Awaited<ReturnType<typeof state>>;

const three = [
  { id: 'n1', kind: 'text', x: 0, y: 0 },
  { id: 'n2', kind: 'image', x: 500, y: 0 },
  { id: 'n3', kind: 'video', x: 1000, y: 0 },
];

async function reset(page: Page, selected: string[]) {
  await seed(page, three, [{ id: 'e12', source: 'n1', target: 'n2' }]);
  await act(
    page,
    `s.setSelectedNodes(${JSON.stringify(selected)}); store.setState({ clipboard: [], groups: [], hideEdges: false, gridSnap: false, editingNodeId: 'n1' });
     window.__runAll = 0; store.setState({ runAllNodes: () => { window.__runAll += 1; } });`,
  );
}

interface Row {
  keys: string[];
  selected: string[];
  check(before: State, after: State, page: Page): Promise<void> | void;
}

const pos = (s: State, id: string) => s.nodes.find((n) => n.id === id)!.position;

// One row per line of the canvas key map.
const rows: Record<string, Row> = {
  'Ctrl+C copies the selection': { keys: ['Control+c'], selected: ['n1', 'n2'], check: (_b, a) => expect(a.clipboard).toBe(2) },
  'Ctrl+Shift+C copies nothing': { keys: ['Control+Shift+C'], selected: ['n1'], check: (_b, a) => expect(a.clipboard).toBe(0) },
  'Ctrl+V pastes the clipboard': {
    keys: ['Control+c', 'Control+v'],
    selected: ['n1'],
    check: (b, a) => expect(a.nodes).toHaveLength(b.nodes.length + 1),
  },
  'Ctrl+D duplicates each selected node': {
    keys: ['Meta+d'],
    selected: ['n1', 'n3'],
    check: (b, a) => expect(a.nodes.map((n) => n.type)).toEqual([...b.nodes.map((n) => n.type), 'text', 'video']),
  },
  'Ctrl+G groups two or more': {
    keys: ['Control+g'],
    selected: ['n1', 'n2'],
    check: (_b, a) => expect(a.groups.map((g: { nodeIds: string[] }) => g.nodeIds)).toEqual([['n1', 'n2']]),
  },
  'Ctrl+G with one selected does nothing': { keys: ['Control+g'], selected: ['n1'], check: (_b, a) => expect(a.groups).toEqual([]) },
  'Ctrl+Z undoes, Ctrl+Shift+Z redoes': {
    keys: ['Control+d', 'Control+z', 'Control+Shift+Z'],
    selected: ['n1'],
    check: (b, a) => expect([a.nodes.length, a.futureLength]).toEqual([b.nodes.length + 1, 0]),
  },
  'Ctrl+Y redoes': {
    keys: ['Control+d', 'Control+z', 'Control+y'],
    selected: ['n1'],
    check: (b, a) => expect(a.nodes).toHaveLength(b.nodes.length + 1),
  },
  '? opens the shortcut help, Escape clears everything': {
    keys: ['?'],
    selected: ['n1'],
    check: async (_b, _a, page) => {
      await expect(page.locator('.canvas-wrapper')).toHaveAttribute('data-help-open', 'true');
      await page.keyboard.press('Escape');
      await expect(page.locator('.canvas-wrapper')).not.toHaveAttribute('data-help-open', 'true');
      const s = await state(page);
      expect([s.selectedNodeIds, s.editingNodeId]).toEqual([[], null]);
    },
  },
  'Ctrl+A selects every node': {
    keys: ['Control+a'],
    selected: [],
    check: (_b, a) => expect([...a.selectedNodeIds].sort()).toEqual(['n1', 'n2', 'n3']),
  },
  'Arrows move the selection 1 px, 10 px with Shift': {
    keys: ['ArrowRight', 'Shift+ArrowDown', 'ArrowLeft', 'ArrowUp'],
    selected: ['n1', 'n2'],
    check: (b, a) => {
      expect(pos(a, 'n1')).toEqual({ x: pos(b, 'n1').x, y: pos(b, 'n1').y + 9 });
      expect(pos(a, 'n2')).toEqual({ x: pos(b, 'n2').x, y: pos(b, 'n2').y + 9 });
      expect(pos(a, 'n3')).toEqual(pos(b, 'n3'));
    },
  },
  'Shift+E hides edges': { keys: ['Shift+E'], selected: [], check: (_b, a) => expect(a.hideEdges).toBe(true) },
  'Shift+G switches grid snapping': { keys: ['Shift+G'], selected: [], check: (_b, a) => expect(a.gridSnap).toBe(true) },
  'Ctrl+Enter runs all nodes once, however long it is held': {
    keys: [],
    selected: [],
    check: async (_b, _a, page) => {
      await page.keyboard.down('Control');
      await page.keyboard.down('Enter');
      await page.keyboard.down('Enter');
      await page.keyboard.down('Enter');
      await page.keyboard.up('Enter');
      await page.keyboard.up('Control');
      expect(await page.evaluate(() => (window as any).__runAll)).toBe(1);
    },
  },
};

test.describe('canvas keyboard map', () => {
  test('every row acts on the canvas', async ({ page }) => {
    // One page goes through every row of the table: more steps than one test usually takes.
    test.slow();
    await openCanvas(page, 'keys');
    for (const [name, row] of Object.entries(rows)) {
      await test.step(name, async () => {
        await reset(page, row.selected);
        const before = await state(page);
        for (const k of row.keys) await page.keyboard.press(k);
        await row.check(before, await state(page), page);
      });
    }
  });

  test('F fits the selection or the whole graph; Ctrl+A on an empty page keeps the browser from selecting text', async ({ page }) => {
    await openCanvas(page, 'fit');
    const prevented = await page.evaluate(() => {
      const e = new KeyboardEvent('keydown', { key: 'a', ctrlKey: true, bubbles: true, cancelable: true });
      document.body.dispatchEvent(e);
      return e.defaultPrevented;
    });
    expect(prevented).toBe(true);
    await reset(page, []);
    const viewport = () => page.locator('.react-flow__viewport').getAttribute('style');
    await page.keyboard.press('f');
    await expect.poll(viewport).toContain('scale(');
    const all = await viewport();
    await act(page, `s.setSelectedNodes(['n3'])`);
    await page.keyboard.press('F');
    await expect.poll(viewport).not.toBe(all);
  });

  test('nothing fires while the focus is in a text field', async ({ page }) => {
    await openCanvas(page, 'typing');
    await reset(page, ['n1']);
    await page.evaluate(() => {
      const field = document.createElement('textarea');
      field.id = 'probe-field';
      document.querySelector('.canvas-wrapper')!.append(field);
    });
    const field = page.locator('#probe-field');
    await field.fill('你好');
    const before = await state(page);
    for (const k of ['Control+a', 'Control+c', 'Control+z', 'Control+d', 'Control+g', 'ArrowLeft', 'f', 'Shift+E', 'Shift+G', '?', 'Control+Enter']) {
      await field.press(k);
    }
    await page.keyboard.down('Space');
    await expect(page.locator('.react-flow.space-pan-active')).toHaveCount(0);
    await page.keyboard.up('Space');
    const after = await state(page);
    expect(after.nodes).toEqual(before.nodes);
    expect([after.clipboard, after.groups.length, after.hideEdges, after.gridSnap, after.selectedNodeIds]).toEqual([0, 0, false, false, ['n1']]);
    expect(await page.evaluate(() => (window as any).__runAll)).toBe(0);
    await expect(page.locator('.canvas-wrapper')).not.toHaveAttribute('data-help-open', 'true');
  });

  test('Space holds pan mode until released or the window loses focus', async ({ page }) => {
    await openCanvas(page, 'space');
    const flow = page.locator('.canvas-wrapper .react-flow');
    await page.keyboard.down('Space');
    await expect(flow).toHaveClass(/space-pan-active/);
    await page.keyboard.up('Space');
    await expect(flow).not.toHaveClass(/space-pan-active/);
    await page.keyboard.down('Space');
    await expect(flow).toHaveClass(/space-pan-active/);
    await page.evaluate(() => window.dispatchEvent(new Event('blur')));
    await expect(flow).not.toHaveClass(/space-pan-active/);
    await page.keyboard.up('Space');
  });

  test('while a menu is open, arrows and Escape stay with the menu', async ({ page }) => {
    await openCanvas(page, 'menu-keys');
    await reset(page, ['n1']);
    await act(page, `s.setContextMenu({ type: 'node', x: 10, y: 10, nodeId: 'n1' })`);
    const before = await state(page);
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('Escape');
    const after = await state(page);
    expect(after.nodes).toEqual(before.nodes);
    expect(after.contextMenu).toBeNull();
    expect(after.selectedNodeIds).toEqual(['n1']);
  });
});
