/**
 * Run-all over 300 text nodes in 10 dependency levels against the fake AI
 * endpoint answering after a fixed 50 ms, beside the lower bound of
 * three-at-a-time scheduling of that graph: the sum over levels of
 * ceil(nodes in level / 3) × (50 ms + the pauses of one run), as a ratio.
 *
 * Beside it, the same bound with the round trip of a bare three-at-a-time
 * batch of requests measured on this machine in place of the 50 ms, which
 * shows the scheduling's own share when the machine is busy.
 *
 * Then the engine's own work per run, with the endpoint answering at once:
 * the event loop's busy time per run beside the busy time of one bare request
 * to the same endpoint (the floor a run cannot go under), as a ratio.
 */
import { performance } from 'node:perf_hooks';
import { startFakeAi, type FakeAiServer } from '../tests/fake-ai/server';
import { initGatewayRegistries } from '../web/gateway/registries';
import { cancelRunningTask, hasRunningTask } from '../web/gateway/taskRegistry';
import { initSettingsStore, useSettingsStore } from '../web/settings/settingsStore';
import { initNoticeStore } from '../web/core/noticeStore';
import { initCreditsStore, useCreditsStore } from '../web/canvas/engine/creditsStore';
import { registerRunningJobRegistry } from '../web/canvas/engine/seams';
import { createCanvasStore } from '../web/canvas/engine/store/canvasStore';
import { finalPauseMs, prepPauseMs } from '../web/canvas/engine/store/generationSlice';
import { dependencyWaves, runAllLowerBound } from '../web/canvas/engine/run/schedule';
import type { CanvasEdge, CanvasNode } from '../web/canvas/engine/types';

// The persisted stores write through local storage; keep it in memory here.
const memory = new Map<string, string>();
(globalThis as { localStorage?: unknown }).localStorage ??= {
  getItem: (k: string) => memory.get(k) ?? null,
  setItem: (k: string, v: string) => void memory.set(k, v),
  removeItem: (k: string) => void memory.delete(k),
};

const LEVELS = 10;
const PER_LEVEL = 30;
const ANSWER_MS = 50;

function graph(levels: number, perLevel: number): { nodes: CanvasNode[]; edges: CanvasEdge[] } {
  const nodes: CanvasNode[] = [];
  const edges: CanvasEdge[] = [];
  const id = (l: number, i: number) => `text-L${l}N${i}`;
  for (let l = 0; l < levels; l += 1) {
    for (let i = 0; i < perLevel; i += 1) {
      nodes.push({
        id: id(l, i),
        type: 'text',
        position: { x: l * 600, y: i * 200 },
        data: { kind: 'text', label: id(l, i), status: 'idle', prompt: `第 ${l} 层第 ${i} 个` },
      });
      if (l > 0) {
        // Each node waits on two nodes of the level above.
        edges.push({ id: `e-${l}-${i}-a`, source: id(l - 1, i), target: id(l, i) });
        edges.push({ id: `e-${l}-${i}-b`, source: id(l - 1, (i + 7) % perLevel), target: id(l, i) });
      }
    }
  }
  return { nodes, edges };
}

function setUp(fake: FakeAiServer) {
  initNoticeStore();
  initSettingsStore();
  initCreditsStore();
  useCreditsStore.getState().reset(1e12);
  initGatewayRegistries();
  registerRunningJobRegistry({ cancelRunningTask, hasRunningTask });
  useSettingsStore.setState({
    modelConfigs: {
      chat: [{ id: 'chat-1', name: 'chat', useGlobal: false, baseUrl: fake.baseUrl, apiKey: 'sk', modelId: 'deepseek-chat', enabled: true }],
    },
  } as never);
}

const answer = (delayMs: number) => ({
  delayMs,
  json: { model: 'deepseek-chat', choices: [{ message: { content: '好的，这一段写完了。' } }] },
});

function bareRequest(fake: FakeAiServer, i: number): Promise<unknown> {
  return fetch(`${fake.baseUrl}/chat/completions`, {
    method: 'POST',
    headers: { Authorization: 'Bearer sk', 'Content-Type': 'application/json' },
    body: JSON.stringify({ model: 'deepseek-chat', messages: [{ role: 'user', content: `第 ${i} 个` }] }),
  }).then((r) => r.json());
}

/** Median wall time of a batch of three bare requests answered after 50 ms. */
async function batchRoundTrip(fake: FakeAiServer): Promise<number> {
  fake.always('chat', answer(ANSWER_MS));
  const samples: number[] = [];
  for (let k = 0; k < 25; k += 1) {
    const t0 = performance.now();
    await Promise.all([0, 1, 2].map((i) => bareRequest(fake, i)));
    if (k >= 5) samples.push(performance.now() - t0);
  }
  samples.sort((a, b) => a - b);
  return samples[samples.length >> 1];
}

async function wallOfRunAll(fake: FakeAiServer): Promise<{ wallMs: number; boundMs: number; done: number }> {
  fake.always('chat', answer(ANSWER_MS));
  const { nodes, edges } = graph(LEVELS, PER_LEVEL);
  const store = createCanvasStore({ nodes, edges, activePageId: 'bench' });
  const waves = dependencyWaves(
    nodes.map((n) => n.id),
    edges,
  );
  const t0 = performance.now();
  await store.getState().runAllNodes();
  const wallMs = performance.now() - t0;
  const done = store.getState().nodes.filter((n) => n.data.status === 'done').length;
  return { wallMs, boundMs: runAllLowerBound(waves, ANSWER_MS + prepPauseMs + finalPauseMs), done };
}

/** Busy time of the event loop (ms) while `fn` runs. */
async function busy(fn: () => Promise<unknown>): Promise<number> {
  const before = performance.eventLoopUtilization();
  await fn();
  return performance.eventLoopUtilization(before).active;
}

async function engineWork(fake: FakeAiServer): Promise<{ perRunMs: number; perRequestMs: number }> {
  fake.always('chat', answer(0));
  const count = 90;
  const bare = async () => {
    for (let i = 0; i < count; i += 1) await bareRequest(fake, i);
  };
  const runs = async () => {
    const { nodes, edges } = graph(count / 30, 30);
    const store = createCanvasStore({ nodes, edges, activePageId: 'bench' });
    await store.getState().runAllNodes();
  };
  await bare(); // warm-up
  await runs();
  const perRequestMs = (await busy(bare)) / count;
  const perRunMs = (await busy(runs)) / count;
  return { perRunMs, perRequestMs };
}

async function main() {
  const fake = await startFakeAi();
  try {
    setUp(fake);
    const roundTrip = await batchRoundTrip(fake);
    const { wallMs, boundMs, done } = await wallOfRunAll(fake);
    const ratio = wallMs / boundMs;
    const batches = boundMs / (ANSWER_MS + prepPauseMs + finalPauseMs);
    const measuredBound = batches * (roundTrip + prepPauseMs + finalPauseMs);
    console.log(
      `run-all, ${LEVELS * PER_LEVEL} text nodes in ${LEVELS} levels, answers after ${ANSWER_MS} ms: ` +
        `${(wallMs / 1000).toFixed(2)} s beside the three-at-a-time bound ${(boundMs / 1000).toFixed(2)} s ` +
        `(${ANSWER_MS} + ${prepPauseMs} + ${finalPauseMs} ms per batch): ratio ${ratio.toFixed(3)} (goal ≤ 1.15)` +
        (done === LEVELS * PER_LEVEL ? '' : `  [only ${done} nodes finished]`),
    );
    console.log(
      `  with the measured round trip of a bare batch of three (${roundTrip.toFixed(1)} ms) in place of ${ANSWER_MS} ms: ` +
        `bound ${(measuredBound / 1000).toFixed(2)} s, ratio ${(wallMs / measuredBound).toFixed(3)}`,
    );
    fake.reset();
    const { perRunMs, perRequestMs } = await engineWork(fake);
    console.log(
      `engine work per run, answers at once: ${perRunMs.toFixed(2)} ms busy beside ${perRequestMs.toFixed(2)} ms for one bare request ` +
        `to the same endpoint: ratio ${(perRunMs / perRequestMs).toFixed(2)}; the engine's own share ${(perRunMs - perRequestMs).toFixed(2)} ms`,
    );
  } finally {
    await fake.close();
  }
}

await main();
