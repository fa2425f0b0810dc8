/** Opens the interface with every model category pointed at the fake AI endpoint, and drives the canvas store. */
import { expect, type Page } from '@playwright/test';
import { ledgerProblems, type LedgerInput } from '../../web/canvas/engine/creditLedger';
import { startFakeAi, type FakeAiServer } from '../fake-ai/server';
import { test } from './support/fixtures';
import { decryptInPage } from './support/vault';

/** Loads the interface with the fake endpoint configured; keys go in through the settings store. */
export async function openWithFake(page: Page, fake: FakeAiServer, videoModel = 'hailuo'): Promise<void> {
  const cfg = (category: string, modelId: string) => ({
    id: `${category}-1`,
    name: `${category} model`,
    useGlobal: false,
    baseUrl: fake.baseUrl,
    apiKey: '',
    modelId,
    enabled: true,
  });
  const modelConfigs = {
    chat: [cfg('chat', 'deepseek-chat')],
    image: [cfg('image', 'flux.1-pro')],
    video: [cfg('video', videoModel)],
    audio: [cfg('audio', 'tts-1')],
  };
  await page.addInitScript((configs) => {
    const w = window as unknown as { __quillmarkTestHooks?: object };
    w.__quillmarkTestHooks ??= {};
    if (!sessionStorage.getItem('qm-seeded')) {
      sessionStorage.setItem('qm-seeded', '1');
      localStorage.setItem('qk-settings-storage', JSON.stringify({ state: { modelConfigs: configs }, version: 0 }));
    }
  }, modelConfigs);
  await page.goto('/discover');
  await page.waitForFunction(() => {
    const w = window as unknown as { __debugCanvasStore?: unknown; __quillmarkTestHooks?: Record<string, unknown> };
    return typeof w.__quillmarkTestHooks?.keyVaultReady === 'function' && !!w.__debugCanvasStore;
  });
  await page.evaluate(async () => {
    const w = (
      window as unknown as {
        __quillmarkTestHooks: {
          keyVaultReady(): Promise<void>;
          canvasAutosave: { jobsResumed: Promise<void> };
          settings: { getState(): { modelConfigs: Record<string, Array<Record<string, unknown>>> }; setState(p: object): void };
        };
      }
    ).__quillmarkTestHooks;
    await w.keyVaultReady();
    // The start-up reconnection of kept jobs has run: a job a test lays out later stays as laid out.
    await w.canvasAutosave.jobsResumed;
    const configs = w.settings.getState().modelConfigs;
    const keyed = Object.fromEntries(Object.entries(configs).map(([k, list]) => [k, list.map((c) => ({ ...c, apiKey: 'sk-test' }))]));
    w.settings.setState({ modelConfigs: keyed });
  });
}

/**
 * Waits until the key vault holds the key `openWithFake` put in: the settings write it a moment
 * later, so a reload sooner would start without it.
 */
export async function waitKeysStored(page: Page): Promise<void> {
  await expect.poll(async () => (await decryptInPage(page))?.text.includes('sk-test') ?? false).toBe(true);
}

export interface PageNode {
  id: string;
  kind?: string;
  prompt?: string;
  status?: string;
  result?: string;
  stale?: boolean;
  extra?: Record<string, unknown>;
}

/** Replaces the live page's nodes (side by side, 420 px apart) and edges ("A>B" pairs). */
export async function layOut(page: Page, nodes: PageNode[], edges: string[] = []): Promise<void> {
  await page.evaluate(
    ({ nodes, edges }) => {
      const store = (window as unknown as { __debugCanvasStore: { setState(p: object): void } }).__debugCanvasStore;
      store.setState({
        nodes: nodes.map((n, i) => ({
          id: n.id,
          type: n.kind ?? 'text',
          position: { x: i * 420, y: 0 },
          data: {
            kind: n.kind ?? 'text',
            label: n.id,
            status: n.status ?? 'idle',
            prompt: n.prompt ?? n.id,
            ...(n.result ? { result: n.result } : {}),
            ...(n.stale ? { stale: true } : {}),
            ...(n.extra ?? {}),
          },
        })),
        edges: edges.map((pair) => {
          const [source, target] = pair.split('>');
          return { id: `flow-edge-${source}-${target}`, source, target };
        }),
      });
    },
    { nodes, edges },
  );
}

/** A node's data as the store holds it. */
export function nodeData(page: Page, id: string): Promise<Record<string, unknown>> {
  return page.evaluate(
    (id) =>
      (window as unknown as { __debugCanvasStore: { getState(): { nodes: Array<{ id: string; data: Record<string, unknown> }> } } })
        .__debugCanvasStore.getState()
        .nodes.find((n) => n.id === id)!.data,
    id,
  );
}

/** The own prompt at the end of each chat request, in arrival order, with how many requests were in flight then. */
export function chatArrivals(fake: FakeAiServer): Array<{ node: string; concurrent: number }> {
  return fake.requestsOf('chat').map((r) => {
    const content = (r.json as { messages: Array<{ content: string }> }).messages.at(-1)!.content;
    return { node: content.split('\n').at(-1)!, concurrent: r.concurrent ?? 0 };
  });
}

type LedgerWindow = {
  __debugCanvasStore: {
    getState(): {
      activePageId: string;
      nodes: Array<{ id: string }>;
      pageData: Record<string, { nodes: Array<{ id: string }> }>;
      isNodeRunInFlight(id: string): boolean;
    };
  };
  __quillmarkTestHooks: { credits: { getState(): { records: unknown[]; pending: unknown[] } } };
};

/** The canvas (every page) and the credits, as the ledger reads them. */
export function ledgerInputOf(page: Page): Promise<LedgerInput> {
  return page.evaluate(() => {
    const w = window as unknown as LedgerWindow;
    const s = w.__debugCanvasStore.getState();
    const c = w.__quillmarkTestHooks.credits.getState();
    return JSON.parse(
      JSON.stringify({ activePageId: s.activePageId, nodes: s.nodes, pageData: s.pageData, records: c.records, pending: c.pending }),
    ) as LedgerInput;
  });
}

/** Ids of the nodes (on any page) whose run is in flight or that a cascade still holds. */
export function busyNodes(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const s = (window as unknown as LedgerWindow).__debugCanvasStore.getState();
    const ids = [...s.nodes, ...Object.values(s.pageData).flatMap((p) => p.nodes)].map((n) => n.id);
    return [...new Set(ids)].filter((id) => s.isNodeRunInFlight(id));
  });
}

/**
 * Once no run is in flight: every settled hold pays for a result kept on a
 * node, and no hold is pending but a kept video job's.
 */
export async function expectLedgerBalanced(page: Page, timeout = 30_000): Promise<void> {
  await expect.poll(() => busyNodes(page), { timeout }).toEqual([]);
  expect(ledgerProblems(await ledgerInputOf(page))).toEqual([]);
}

/** The credit store's balance, records and pending holds. */
export function creditsOf(page: Page): Promise<{ balance: number; records: Array<{ cost: number }>; pending: Array<{ id: string; cost: number }> }> {
  return page.evaluate(() => {
    const c = (window as unknown as LedgerWindow).__quillmarkTestHooks.credits.getState() as unknown as {
      balance: number;
      records: Array<{ cost: number }>;
      pending: Array<{ id: string; cost: number }>;
    };
    return { balance: c.balance, records: c.records, pending: c.pending };
  });
}

/** Sends a card's prompt as the user does: Enter in its composer field. */
export async function send(page: Page, id: string): Promise<void> {
  await page.locator(`.react-flow__node[data-id="${id}"] textarea.nd-composer-ta`).press('Enter');
}

/**
 * A fake endpoint started before each test of the file and closed after it;
 * `timeout` is the test time-out (runs and page start-up are slow on a busy
 * machine).
 */
export function useFakeAi(timeout: number): { readonly fake: FakeAiServer } {
  let current: FakeAiServer | null = null;
  test.describe.configure({ timeout });
  test.beforeEach(async () => {
    current = await startFakeAi();
  });
  test.afterEach(async () => {
    await current?.close();
  });
  return {
    get fake() {
      if (!current) throw new Error('the fake endpoint starts before each test');
      return current;
    },
  };
}

/** A node's history as [result, cost] pairs, newest first. */
export async function historyOf(page: Page, id: string): Promise<Array<[string, number | undefined]> | undefined> {
  const history = (await nodeData(page, id)).history as Array<{ resultRef: string; cost?: number }> | undefined;
  return history?.map((e) => [e.resultRef, e.cost]);
}
