import { expect, type Page } from '@playwright/test';
import { ceiling } from '../../scripts/machine.mjs';

/** A node record as the canvas store holds it, for seeding pages in tests. */
export interface SeedNode {
  id: string;
  kind: string;
  x: number;
  y: number;
  data?: Record<string, unknown>;
}

export interface SeedEdge {
  id: string;
  source: string;
  target: string;
  style?: Record<string, unknown>;
}

/** Opens a canvas page and waits for the graph view. */
export async function openCanvas(page: Page, id = 'page-a', hooks: Record<string, unknown> = {}) {
  await page.addInitScript((h) => {
    (window as unknown as { __quillmarkTestHooks: unknown }).__quillmarkTestHooks = h;
  }, hooks);
  await page.goto(`/canvas/${id}`);
  await page.locator('.canvas-wrapper .react-flow__pane').waitFor();
}

/**
 * Replaces the live page's nodes and edges (each node gets the store's default data for its kind),
 * then waits until the view has measured every card and stood still for three frames: a page's
 * first fit runs once its cards are measured, and a press aimed before it can land where a card was.
 */
export async function seed(page: Page, nodes: SeedNode[], edges: SeedEdge[] = []) {
  await page.evaluate(
    ({ nodes, edges }) => {
      const store = (window as any).__debugCanvasStore;
      store.setState({ nodes: [], edges: [], groups: [] });
      const made = nodes.map((n: any) => {
        const id = store.getState().addNode(n.kind, { x: n.x, y: n.y }, n.data ?? {});
        return { from: id, to: n.id };
      });
      const rename = new Map(made.map((m: any) => [m.from, m.to]));
      const s = store.getState();
      store.setState({
        nodes: s.nodes.map((node: any) => (rename.has(node.id) ? { ...node, id: rename.get(node.id) } : node)),
        edges: edges.map((e: any) => ({ ...e, sourceHandle: 'right', targetHandle: 'left' })),
        past: [],
        future: [],
        pendingCenterNodeId: null,
      });
    },
    { nodes, edges },
  );
  await page.waitForFunction(() => (window as any).__debugCanvasStore.getState().nodes.every((n: any) => n.measured?.width && n.measured?.height));
  await viewStill(page);
}

/** Waits until the view's transform has stayed the same for three animation frames in a row. */
export function viewStill(page: Page): Promise<unknown> {
  return page.waitForFunction(
    () =>
      new Promise<boolean>((resolve) => {
        const view = () => (document.querySelector('.canvas-wrapper .react-flow__viewport') as HTMLElement | null)?.style.transform ?? '';
        let last = view();
        let same = 0;
        const tick = () => {
          const now = view();
          same = now === last ? same + 1 : 0;
          last = now;
          if (same >= 3) resolve(true);
          else requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
      }),
  );
}

export interface StateNode {
  id: string;
  type: string;
  position: { x: number; y: number };
  data: Record<string, any>;
  selected: boolean;
}

export const state = (page: Page) =>
  page.evaluate(() => {
    const s = (window as any).__debugCanvasStore.getState();
    return {
      nodes: s.nodes.map((n: any) => ({ id: n.id, type: n.type, position: n.position, data: n.data, selected: !!n.selected })) as StateNode[],
      edges: s.edges,
      groups: s.groups,
      selectedNodeIds: s.selectedNodeIds as string[],
      pastLength: s.past.length as number,
      futureLength: s.future.length as number,
      contextMenu: s.contextMenu,
      slashOpen: s.slashOpen as boolean,
      editingNodeId: s.editingNodeId as string | null,
      hideEdges: s.hideEdges as boolean,
      gridSnap: s.gridSnap as boolean,
      clipboard: s.clipboard.length as number,
      pageViewports: s.pageViewports,
      activePageId: s.activePageId as string,
    };
  });

export const act = (page: Page, script: string) =>
  page.evaluate((src) => {
    const store = (window as any).__debugCanvasStore;
    // eslint-disable-next-line no-new-func
    return new Function('store', 's', src)(store, store.getState());
  }, script);

/** Replaces the engine's run entries with counters the test can read through `calls`. */
export const stubEngine = (page: Page) =>
  act(
    page,
    `window.__calls = [];
     const note = (name) => (...args) => { window.__calls.push([name, ...args]); };
     store.setState({ regenerateNode: note('regenerateNode'), regenerateNodeCascade: note('regenerateNodeCascade'),
       simulateNodeGeneration: note('simulateNodeGeneration'), cancelNodeGeneration: note('cancelNodeGeneration') });`,
  );
export const calls = (page: Page) => page.evaluate(() => (window as any).__calls as unknown[][]);

export const card = (page: Page, id: string) => page.locator(`.react-flow__node[data-id="${id}"]`);

/** A window large enough that eight cards side by side fit the view above the zoom below which cards draw their frame only. */
export const bigWindow = { width: 2400, height: 1400 };

/** The transform the view is drawn at, as the graph library writes it. */
export function viewTransform(page: Page): Promise<string> {
  return page.evaluate(() => (document.querySelector('.canvas-wrapper .react-flow__viewport') as HTMLElement).style.transform);
}

/** Fits the view until no card draws its frame only, then waits for the view to stand still. */
export async function fitInDetail(page: Page): Promise<void> {
  let last = '';
  await expect
    .poll(async () => {
      const outlines = await page.locator('.node-outline').count();
      if (outlines > 0) await page.keyboard.press('f');
      const view = await viewTransform(page);
      const still = view === last;
      last = view;
      return outlines === 0 && still;
    }, { timeout: ceiling(20_000) })
    .toBe(true);
}

/** Waits until the view has stood still for two reads in a row (an animated fit or centring has ended). */
export async function viewSettled(page: Page): Promise<void> {
  let last = '';
  let same = 0;
  await expect
    .poll(async () => {
      const view = await viewTransform(page);
      same = view === last ? same + 1 : 0;
      last = view;
      return same >= 2;
    })
    .toBe(true);
}
