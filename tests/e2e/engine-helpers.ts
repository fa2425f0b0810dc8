/** Opens the interface with every model category pointed at the fake AI endpoint, and drives the canvas store. */
import type { Page } from '@playwright/test';
import type { FakeAiServer } from '../fake-ai/server';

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
          settings: { getState(): { modelConfigs: Record<string, Array<Record<string, unknown>>> }; setState(p: object): void };
        };
      }
    ).__quillmarkTestHooks;
    await w.keyVaultReady();
    const configs = w.settings.getState().modelConfigs;
    const keyed = Object.fromEntries(Object.entries(configs).map(([k, list]) => [k, list.map((c) => ({ ...c, apiKey: 'sk-test' }))]));
    w.settings.setState({ modelConfigs: keyed });
  });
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

/** Replaces the live page's nodes and edges ("A>B" pairs). */
export async function layOut(page: Page, nodes: PageNode[], edges: string[] = []): Promise<void> {
  await page.evaluate(
    ({ nodes, edges }) => {
      const store = (window as unknown as { __debugCanvasStore: { setState(p: object): void } }).__debugCanvasStore;
      store.setState({
        nodes: nodes.map((n, i) => ({
          id: n.id,
          type: n.kind ?? 'text',
          position: { x: i * 300, y: 0 },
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
