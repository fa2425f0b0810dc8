/**
 * Canvas store costs on a page of 1,000 nodes and 1,000 edges, each printed
 * beside the cost of copying an array of 1,000 node records once (the floor a
 * store write cannot beat), as a ratio. The same actions on a page four times
 * larger show how each cost grows (4× is linear, 16× quadratic). The
 * single-node writes are measured again with the autosave subscribed to the
 * store, as the program wires it at start-up: its change rule runs after
 * every write.
 */
import { markDownstreamStale } from '../web/canvas/engine/graph';
import { createCanvasStore } from '../web/canvas/engine/store/canvasStore';
import { resetEditingSession } from '../web/canvas/engine/store/editingSession';
import { chain, edge } from '../web/canvas/engine/testFixtures';
import type { CanvasNode } from '../web/canvas/engine/types';

let sink: unknown = null;

/** A chain of `count` finished nodes plus one side edge: `count` edges in all. */
function page(count: number) {
  const { nodes, edges } = chain(count);
  edges.push(edge('n0', `n${count >> 1}`));
  const scattered = nodes.map((n) => ({ ...n, position: { x: 0, y: 0 } }));
  scattered.forEach((n, i) => {
    n.position = { x: (i * 7919) % 5000, y: (i * 104729) % 3000 };
  });
  return { nodes, edges, scattered };
}

/**
 * Microseconds of one call: the fastest of many batches of a few milliseconds
 * after a warm-up (the least disturbed by other work on the machine).
 */
function time(fn: (i: number) => void, setup?: () => void): number {
  let batch = 1;
  let counter = 0;
  for (let warm = performance.now(); performance.now() - warm < 60; ) {
    setup?.();
    for (let i = 0; i < batch; i += 1) fn(counter++);
    if (batch < 1 << 14) batch *= 2;
  }
  for (;;) {
    setup?.();
    const t0 = performance.now();
    for (let i = 0; i < batch; i += 1) fn(counter++);
    if (performance.now() - t0 > 4 || batch >= 1 << 16) break;
    batch *= 2;
  }
  const samples: number[] = [];
  for (let r = 0; r < 31; r += 1) {
    setup?.();
    const t0 = performance.now();
    for (let i = 0; i < batch; i += 1) fn(counter++);
    samples.push(((performance.now() - t0) * 1000) / batch);
  }
  return Math.min(...samples);
}

/** Microseconds of a call that needs its own setup before every run: the fastest run. */
function timeEach(fn: () => void, setup: () => void, runs = 41): number {
  for (let i = 0; i < 5; i += 1) {
    setup();
    fn();
  }
  const samples: number[] = [];
  for (let r = 0; r < runs; r += 1) {
    setup();
    const t0 = performance.now();
    fn();
    samples.push((performance.now() - t0) * 1000);
  }
  return Math.min(...samples);
}

interface Figures {
  floor: number;
  recordCopy: number;
  rows: Row[];
}

interface Row {
  name: string;
  us: number;
  /** The most this action may cost, in floors; rows without one are only watched for growth. */
  goal?: number;
}

type AutosaveModule = typeof import('../web/canvas/persistence/autosave');

/** The autosave module, or why it could not be loaded (the bench still measures the store). */
const autosaveModule: AutosaveModule | string = await import('../web/canvas/persistence/autosave').catch((error: unknown) =>
  error instanceof Error ? error.message : String(error),
);

/** The autosave as the program wires it at start-up, with nothing written anywhere. */
function attachAutosave(store: ReturnType<typeof createCanvasStore>): (() => void) | string {
  if (typeof autosaveModule === 'string') return autosaveModule;
  try {
    const autosave = autosaveModule.createCanvasAutosave(
      store,
      { snapshot: null },
      {
        readMirrorText: async () => null,
        keyVaultReady: () => new Promise<void>(() => {}),
        setStatus: () => {},
        notify: () => {},
      },
    );
    return () => autosave.stop();
  } catch (error) {
    return error instanceof Error ? error.message : String(error);
  }
}

function measure(count: number): Figures & { autosaveError?: string } {
  const { nodes, edges, scattered } = page(count);
  const floor = time(() => {
    sink = nodes.slice();
  });
  const recordCopy = time(() => {
    sink = nodes.map((n: CanvasNode) => ({ ...n, data: { ...n.data } }));
  });
  const store = createCanvasStore({ nodes, edges });
  const mid = `n${count >> 1}`;
  const last = `n${count - 1}`;
  const rows: Row[] = [];
  const row = (name: string, us: number, goal?: number) => rows.push({ name, us, goal });

  row('updateNodeData: progress of one node (runtime)', time((i) => store.getState().updateNodeData(mid, { progress: i % 100 })), 3);
  row('updateNodeData: typing into one prompt', time((i) => store.getState().updateNodeData(last, { prompt: `p${i}` })), 3);
  store.setState({ nodes, edges, past: [], future: [] });
  row(
    'updateNodeData: ratio of one node (stale marking, undo step)',
    time((i) => store.getState().updateNodeData(last, { ratio: i % 2 ? '1:1' : '16:9' })),
    3,
  );
  row(
    `markDownstreamStale from the head of a ${count}-node chain`,
    time(() => {
      sink = markDownstreamStale(nodes, edges, 'n0');
    }),
  );
  row(
    'autoLayout of the page',
    timeEach(
      () => store.getState().autoLayout(),
      () => store.setState({ nodes: scattered, edges, past: [], future: [] }),
    ),
  );
  store.setState({ nodes, edges, past: [], future: [] });
  store.getState().updateNodeData(mid, { result: 'changed' });
  row(
    'undo of one step, then its redo (each)',
    time(() => {
      store.getState().undo();
      store.getState().redo();
    }) / 2,
  );

  // The same single-node writes with the autosave subscribed, as at start-up.
  store.setState({ nodes, edges, past: [], future: [] });
  const detach = attachAutosave(store);
  if (typeof detach === 'string') return { floor, recordCopy, rows, autosaveError: detach };
  row('  with the autosave attached: progress of one node', time((i) => store.getState().updateNodeData(mid, { progress: i % 100 })), 3);
  row('  with the autosave attached: typing into one prompt', time((i) => store.getState().updateNodeData(last, { prompt: `q${i}` })), 3);
  detach();
  resetEditingSession();
  return { floor, recordCopy, rows };
}

const small = measure(1000);
const large = measure(4000);
resetEditingSession();
void sink;

const pad = Math.max(...small.rows.map((r) => r.name.length));
console.log(`page: 1,000 nodes and 1,000 edges`);
console.log(`floor: copy an array of 1,000 node records once: ${small.floor.toFixed(2)} µs`);
console.log(`(copying all 1,000 records themselves, with their data: ${small.recordCopy.toFixed(2)} µs)`);
console.log(`goal: a single-node write within 3× the floor; no action quadratic in the number of nodes`);
console.log(`      (growth at 4× the page: about 4× is linear, 16× quadratic; the floor's own growth is below)`);
console.log(`${'action'.padEnd(pad)}  ${'time'.padStart(12)}  ${'vs floor'.padStart(9)}  ${'goal'.padStart(12)}  growth at 4×`);
small.rows.forEach((r, i) => {
  const growth = large.rows[i].us / r.us;
  const ratio = r.us / small.floor;
  const goal = r.goal === undefined ? '' : `≤${r.goal}× ${ratio <= r.goal ? 'met' : 'missed'}`;
  console.log(
    `${r.name.padEnd(pad)}  ${`${r.us.toFixed(2)} µs`.padStart(12)}  ${`${ratio.toFixed(1)}×`.padStart(9)}  ${goal.padStart(12)}  ${growth.toFixed(1)}×`,
  );
});
if (small.autosaveError) console.log(`(autosave not measured: ${small.autosaveError})`);
console.log(`floor growth at 4×: ${(large.floor / small.floor).toFixed(1)}×`);
process.exit(0);
