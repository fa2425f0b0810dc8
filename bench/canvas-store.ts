/**
 * Canvas store costs on a page of 1,000 nodes and 1,000 edges, each printed
 * beside the cost of copying an array of 1,000 node records once (the floor a
 * store write cannot beat), as a ratio. The same actions on a page four times
 * larger show how each cost grows (4× is linear, 16× quadratic).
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
  rows: [string, number][];
}

function measure(count: number): Figures {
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
  const rows: [string, number][] = [];

  rows.push(['updateNodeData: progress of one node (runtime)', time((i) => store.getState().updateNodeData(mid, { progress: i % 100 }))]);
  rows.push(['updateNodeData: typing into one prompt', time((i) => store.getState().updateNodeData(last, { prompt: `p${i}` }))]);
  store.setState({ nodes, edges, past: [], future: [] });
  rows.push([
    'updateNodeData: ratio of one node (stale marking, undo step)',
    time((i) => store.getState().updateNodeData(last, { ratio: i % 2 ? '1:1' : '16:9' })),
  ]);
  rows.push([
    `markDownstreamStale from the head of a ${count}-node chain`,
    time(() => {
      sink = markDownstreamStale(nodes, edges, 'n0');
    }),
  ]);
  rows.push([
    'autoLayout of the page',
    timeEach(
      () => store.getState().autoLayout(),
      () => store.setState({ nodes: scattered, edges, past: [], future: [] }),
    ),
  ]);
  store.setState({ nodes, edges, past: [], future: [] });
  store.getState().updateNodeData(mid, { result: 'changed' });
  rows.push([
    'undo of one step, then its redo (each)',
    time(() => {
      store.getState().undo();
      store.getState().redo();
    }) / 2,
  ]);
  return { floor, recordCopy, rows };
}

const small = measure(1000);
const large = measure(4000);
resetEditingSession();
void sink;

const pad = Math.max(...small.rows.map(([name]) => name.length));
console.log(`page: 1,000 nodes and 1,000 edges`);
console.log(`floor: copy an array of 1,000 node records once: ${small.floor.toFixed(2)} µs`);
console.log(`(copying all 1,000 records themselves, with their data: ${small.recordCopy.toFixed(2)} µs)`);
console.log(`${'action'.padEnd(pad)}  ${'time'.padStart(12)}  ${'vs floor'.padStart(9)}  growth at 4×`);
small.rows.forEach(([name, us], i) => {
  const growth = large.rows[i][1] / us;
  console.log(
    `${name.padEnd(pad)}  ${`${us.toFixed(2)} µs`.padStart(12)}  ${`${(us / small.floor).toFixed(1)}×`.padStart(9)}  ${growth.toFixed(1)}×`,
  );
});
console.log(`floor growth at 4×: ${(large.floor / small.floor).toFixed(1)}×`);
