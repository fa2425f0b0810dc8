/**
 * The canvas store's runs on the real store and the real gateway, against the
 * in-process fake AI endpoint over real HTTP: the set-up the run tests share,
 * and the credit ledger check after every test (every settled hold pays for a
 * result kept on a node; no hold is left pending without a run or a job).
 */
import { afterAll, afterEach, beforeAll, beforeEach, expect, vi } from 'vitest';
import { startFakeAi, type FakeAiServer, type FakeReply } from '../../../../tests/fake-ai/server';
import { initGatewayRegistries } from '../../../gateway/registries';
import { cancelRunningTask, hasRunningTask, runningTasks } from '../../../gateway/taskRegistry';
import { initSettingsStore, useSettingsStore } from '../../../settings/settingsStore';
import { initNoticeStore } from '../../../core/noticeStore';
import { ledgerProblems, type LedgerInput } from '../creditLedger';
import { initCreditsStore, useCreditsStore } from '../creditsStore';
import type { MaterialDeposit } from '../run/runRecords';
import { registerCanvasSaveRequest, registerMaterialDeposit, registerRunningJobRegistry, resetCanvasSeams } from '../seams';
import type { CanvasEdge, CanvasNode, NodeData } from '../types';
import { initCanvasStore } from './canvasStore';
import type { CanvasStartState } from './canvasState';

export const harness = {
  fake: null as unknown as FakeAiServer,
  store: null as unknown as ReturnType<typeof initCanvasStore>,
  materials: [] as MaterialDeposit[],
  saves: 0,
};

export const st = () => harness.store.getState();
export const data = (id: string): NodeData => st().nodes.find((n) => n.id === id)!.data;
export const chatPrompts = () =>
  harness.fake.requestsOf('chat').map((r) => (r.json as { messages: { content: string }[] }).messages.at(-1)!.content);

/** Points every model category at the fake endpoint. */
export function configure(videoModel = 'hailuo') {
  const cfg = (category: string, modelId: string) => ({
    id: `${category}-1`,
    name: `${category} model`,
    useGlobal: false,
    baseUrl: harness.fake.baseUrl,
    apiKey: 'sk-test',
    modelId,
    enabled: true,
  });
  useSettingsStore.setState({
    modelConfigs: {
      chat: [cfg('chat', 'deepseek-chat')],
      image: [cfg('image', 'flux.1-pro')],
      video: [cfg('video', videoModel)],
      audio: [cfg('audio', 'tts-1')],
    },
  } as never);
}

/** A chat answer that arrives after `ms`. */
export const slow = (ms: number, content = `慢答 ${ms}`): FakeReply => ({
  delayMs: ms,
  json: { model: 'deepseek-chat', choices: [{ message: { content } }] },
});

export function open(nodes: CanvasNode[], edges: CanvasEdge[] = [], start: Partial<CanvasStartState> = {}) {
  harness.store = initCanvasStore({ activePageId: 'c-page', nodes, edges, ...start });
}

/** The canvas and the credits as the ledger reads them. */
export function ledgerInput(): LedgerInput {
  const s = st();
  const c = useCreditsStore.getState();
  return { activePageId: s.activePageId, nodes: s.nodes, pageData: s.pageData, records: c.records, pending: c.pending };
}

/** Waits until no run, reconnection or video job of the store is in flight. */
export async function settled(timeout = 8000): Promise<void> {
  await vi.waitFor(
    () => {
      const busy = st().nodes.filter((n) => st().isNodeRunInFlight(n.id)).map((n) => n.id);
      expect({ busy, jobs: runningTasks().keys() }).toEqual({ busy: [], jobs: [] });
    },
    { timeout },
  );
}

/**
 * Registers the shared set-up. After each test that opened a store, the
 * ledger must balance once its runs have ended.
 */
export function useRunHarness(): void {
  beforeAll(async () => {
    harness.fake = await startFakeAi();
  });
  afterAll(async () => {
    await harness.fake.close();
  });
  beforeEach(() => {
    harness.fake.reset();
    resetCanvasSeams();
    initNoticeStore();
    initSettingsStore();
    initCreditsStore();
    initGatewayRegistries();
    registerRunningJobRegistry({ cancelRunningTask, hasRunningTask });
    harness.materials = [];
    harness.saves = 0;
    registerMaterialDeposit((m) => {
      harness.materials.push(m);
    });
    registerCanvasSaveRequest(() => {
      harness.saves += 1;
    });
    harness.store = null as unknown as ReturnType<typeof initCanvasStore>;
    configure();
  });
  afterEach(async () => {
    vi.useRealTimers();
    vi.restoreAllMocks();
    if (!harness.store) return;
    await settled();
    expect(ledgerProblems(ledgerInput())).toEqual([]);
  });
}
