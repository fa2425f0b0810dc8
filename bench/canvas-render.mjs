/**
 * Canvas render costs in headless chromium, for canvases of 1,000 and of 3,000
 * nodes with as many edges: time to first render, JavaScript heap and DOM size
 * once drawn, and frame times while panning and zooming, side by side with a
 * bare node-graph page (built here, in a temp folder) that draws the same graph
 * with the library's default nodes. Frames are taken twice: from the page's
 * first fit (far out, where our cards draw their overview: kind, status,
 * thumbnails) and at reading zoom (0.5 and closer), and while the wheel takes the
 * view from the one to the other (the time its frames took past one display frame
 * each, and the longest). In every frame at reading
 * zoom the page counts the cards inside the view drawn as their outline alone,
 * or not drawn at all (set aside): there must be none. Then, with 20 nodes running (progress every 120 ms), how
 * often the other cards render.
 * The edits of many cards come first, on pages of their own, at the page's first view: select all,
 * one arrow step of the whole selection, deselect, paste as many copies, and undo their delete, each
 * timed from its key to the end of the first frame that shows it; the bare page makes the same state
 * changes with the library's own calls.
 *
 * `node bench/canvas-render.mjs 3000` measures one count alone (default: 1000 and 3000);
 * QM_BENCH_PARTS picks what is measured (frames, edits, renders; all by default), QM_BENCH_ROUNDS the rounds.
 * Needs the built interface (QM_DIST or ./dist); `./quill bench` builds it first.
 */
import { rmSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from '@playwright/test';
import { chromiumLaunchOptions } from '../scripts/chromium.mjs';
import { startServer } from '../scripts/serve.mjs';
import { bareBundle } from './lib/barePage.mjs';
import { frameModes, frameStats, longFrameMs, slowFrameMs, startFrames, stopFrames } from './lib/frames.mjs';

const repo = fileURLToPath(new URL('..', import.meta.url));
const dist = process.env.QM_DIST ?? join(repo, 'dist');
const COUNTS = process.argv[2] ? process.argv[2].split(',').map(Number) : [1000, 3000];
if (!COUNTS.every((n) => Number.isInteger(n) && n > 1)) {
  console.error('canvas-render: the count is a whole number above 1 (or several, comma-separated)');
  process.exit(2);
}
let COUNT = COUNTS[0];
const COLS = 40;
const RUNNING = 20;
const INTERACT_MS = 3000;
const ROUNDS = Number(process.env.QM_BENCH_ROUNDS ?? 3);
// What is measured: the frames of pans and zooms (with first render and size), the edits of many
// cards, and the renders of idle cards while others run (QM_BENCH_PARTS=edits: the edits alone).
const PARTS = new Set((process.env.QM_BENCH_PARTS ?? 'frames,edits,renders').split(','));

if (!existsSync(join(dist, 'index.html'))) {
  console.error(`canvas-render: no built interface in ${dist} (run ./quill bench or npx vite build)`);
  process.exit(1);
}

/** The same layout for both pages: a grid, a chain through it and one extra edge. */
function graph() {
  const cells = [];
  for (let i = 0; i < COUNT; i += 1) cells.push({ x: (i % COLS) * 460, y: Math.floor(i / COLS) * 620 });
  const links = [];
  for (let i = 1; i < COUNT; i += 1) links.push([i - 1, i]);
  links.push([0, COUNT >> 1]);
  return { cells, links };
}

const bareGraphPage = () =>
  bareBundle(
    'qm-bare-flow-',
    `import { createRoot } from 'react-dom/client';
import { useEffect } from 'react';
import { ReactFlow, useReactFlow } from '@xyflow/react';
import '@xyflow/react/dist/style.css';
// The same edits as the canvas's keys make, as the library's own state changes: select all, move
// the selection by a step, deselect, copy and paste at the window's centre, and undo a delete (the
// nodes come back first, their edges with a second undo, as on the canvas).
function Keys() {
  const flow = useReactFlow();
  useEffect(() => {
    let clipboard = [];
    let pasted = 0;
    const undo = [];
    const onKey = (e) => {
      const mod = e.ctrlKey || e.metaKey;
      const step = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] }[e.key];
      if (mod && e.key === 'a') {
        e.preventDefault();
        flow.setNodes((ns) => ns.map((n) => (n.selected ? n : { ...n, selected: true })));
      } else if (e.key === 'Escape') {
        flow.setNodes((ns) => ns.map((n) => (n.selected ? { ...n, selected: false } : n)));
      } else if (step) {
        e.preventDefault();
        flow.setNodes((ns) => ns.map((n) => (n.selected ? { ...n, position: { x: n.position.x + step[0], y: n.position.y + step[1] } } : n)));
      } else if (mod && e.key === 'c') {
        clipboard = flow.getNodes().filter((n) => n.selected);
      } else if (mod && e.key === 'v') {
        e.preventDefault();
        const at = flow.screenToFlowPosition({ x: window.innerWidth / 2, y: window.innerHeight / 2 });
        const copies = clipboard.map((n) => ({ id: 'p' + (pasted += 1), position: { x: at.x + 40, y: at.y + 40 }, data: n.data, selected: false }));
        undo.push({ nodes: flow.getNodes() });
        flow.setNodes((ns) => [...ns, ...copies]);
      } else if (e.key === 'Delete' || e.key === 'Backspace') {
        // Taken before the library deletes: edges first, then the nodes, one undo step each.
        undo.push({ edges: flow.getEdges() }, { nodes: flow.getNodes() });
      } else if (mod && e.key === 'z') {
        e.preventDefault();
        const last = undo.pop();
        if (last?.nodes) flow.setNodes(last.nodes);
        if (last?.edges) flow.setEdges(last.edges);
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [flow]);
  return null;
}
function Page({ nodes, edges }) {
  return (
    <div style={{ width: '100vw', height: '100vh' }}>
      <ReactFlow defaultNodes={nodes} defaultEdges={edges} minZoom={0.1} maxZoom={3} fitView fitViewOptions={{ padding: '10%', maxZoom: 1 }} panOnDrag={[1]} deleteKeyCode={['Backspace', 'Delete']}>
        <Keys />
      </ReactFlow>
    </div>
  );
}
const root = createRoot(document.getElementById('root'));
window.__render = (nodes, edges) => root.render(<Page nodes={nodes} edges={edges} />);
`,
  );

/**
 * Time from handing the graph over to the first paint of a drawn graph: every node is measured
 * and shown. The bare page draws every node and edge; ours draws every card too, the cards far
 * from the view as their frame only, and waits until the store holds every card's measured size.
 */
async function firstRender(page, kick, ours) {
  return page.evaluate(
    async ({ kick, count, ours }) => {
      const start = performance.now();
      // eslint-disable-next-line no-new-func
      new Function(kick)();
      const drawn = () => {
        const nodes = document.querySelectorAll('.react-flow__node');
        if (nodes.length === 0) return false;
        for (const n of nodes) if (n.style.visibility === 'hidden') return false;
        if (ours) return window.__debugCanvasStore.getState().nodes.every((n) => n.measured?.width && n.measured?.height);
        return nodes.length >= count && document.querySelectorAll('.react-flow__edge').length >= count;
      };
      await new Promise((resolve) => {
        const tick = () => (drawn() ? resolve() : requestAnimationFrame(tick));
        tick();
      });
      await new Promise((r) => requestAnimationFrame(() => r()));
      return performance.now() - start;
    },
    { kick, count: COUNT, ours },
  );
}

/** JavaScript heap in use after a full collection, DOM nodes alive, and elements in the document. */
async function footprint(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('HeapProfiler.collectGarbage');
  await cdp.send('Performance.enable');
  const { metrics } = await cdp.send('Performance.getMetrics');
  const m = Object.fromEntries(metrics.map((x) => [x.name, x.value]));
  const elements = await page.evaluate(() => document.getElementsByTagName('*').length);
  await cdp.detach();
  return { heap: m.JSHeapUsedSize, nodes: m.Nodes, elements };
}

/** Pans (middle-button drag) and zooms (wheel) for a while; frame intervals recorded in the page. */
async function interact(page) {
  await startFrames(page);
  const vw = 1440;
  const vh = 900;
  const end = Date.now() + INTERACT_MS;
  let round = 0;
  while (Date.now() < end) {
    round += 1;
    const cx = vw / 2 + (round % 5) * 20;
    const cy = vh / 2;
    await page.mouse.move(cx, cy);
    for (let i = 0; i < 6; i += 1) await page.mouse.wheel(0, round % 2 ? -120 : 120);
    await page.mouse.down({ button: 'middle' });
    for (let i = 1; i <= 10; i += 1) await page.mouse.move(cx + (round % 2 ? 25 : -25) * i, cy + 8 * i);
    await page.mouse.up({ button: 'middle' });
  }
  return stopFrames(page);
}

/** The view's zoom, read from the drawn transform (the same on both pages). */
const viewZoom = (page) =>
  page.evaluate(() => {
    const m = /scale\(([\d.e-]+)\)/.exec(document.querySelector('.react-flow__viewport')?.style.transform ?? '');
    return m ? Number(m[1]) : NaN;
  });

/** Zoom at which the reading-zoom frames are taken, and the zoom the wheel stays above there. */
const READING_ZOOM = 0.5;
const DETAIL_ZOOM = 0.4;

/**
 * Counts, in every frame, whether a card inside the view is drawn as its outline alone (or not at
 * all) while the view is at reading zoom (ours only: the bare page has no outlines). Where each
 * card stands and its measured size come from the store, so the count lays nothing out and costs a
 * few arithmetic steps per card.
 */
async function startOutlineCount(page) {
  await page.evaluate((detailZoom) => {
    const view = document.querySelector('.react-flow').getBoundingClientRect();
    const vp = document.querySelector('.react-flow__viewport');
    const store = window.__debugCanvasStore;
    let ids = [];
    let boxes = new Float64Array(0);
    let boxesOf = null;
    // Where each card stands and its measured size, read again only when the store's nodes change
    // (a card drawn in full once keeps that height as its frame). Kept as plain numbers in a row:
    // the count walks every card in every frame, and must cost the page as little as it can.
    const readBoxes = () => {
      const nodes = store.getState().nodes;
      if (nodes === boxesOf) return;
      boxesOf = nodes;
      ids = nodes.map((n) => n.id);
      boxes = Float64Array.from(nodes.flatMap((n) => [n.position.x, n.position.y, n.measured?.width ?? 340, n.measured?.height ?? 800]));
    };
    // Each card's element, found once: its frame (`node-shell`) and the graph's node element.
    const elements = new Map();
    const elementOf = (id) => {
      let el = elements.get(id);
      if (!el || !el.node.isConnected) {
        const node = document.querySelector(`.react-flow__node[data-id="${CSS.escape(id)}"]`);
        el = node ? { node, shell: node.querySelector('.node-shell') } : null;
        if (el) elements.set(id, el);
      }
      return el;
    };
    const num = /translate\(([-\d.e]+)px, ?([-\d.e]+)px\) scale\(([\d.e-]+)\)/;
    const state = { frames: 0, outlined: 0, worst: 0, on: true, costMs: 0, seen: [] };
    window.__outlines = state;
    const loop = () => {
      if (!state.on) return;
      const t0 = performance.now();
      const m = num.exec(vp.style.transform);
      const zoom = m ? Number(m[3]) : NaN;
      if (zoom >= detailZoom) {
        const [tx, ty] = [Number(m[1]), Number(m[2])];
        readBoxes();
        let bad = 0;
        // Every card inside the view must be drawn, and drawn in full: neither its outline alone
        // nor left out of the page.
        for (let i = 0; i < ids.length; i += 1) {
          const x = tx + boxes[4 * i] * zoom;
          const y = ty + boxes[4 * i + 1] * zoom;
          if (!(x < view.width && y < view.height && x + boxes[4 * i + 2] * zoom > 0 && y + boxes[4 * i + 3] * zoom > 0)) continue;
          const id = ids[i];
          const el = elementOf(id);
          const outline = !el || !el.shell || el.shell.classList.contains('node-outline');
          const away = !el || el.node.hasAttribute('data-aside');
          if (outline || away) {
            bad += 1;
            if (state.seen.length < 4) state.seen.push(`${id}${away ? ' (not drawn)' : ''} at (${x.toFixed(0)}, ${y.toFixed(0)}) ${(boxes[4 * i + 2] * zoom).toFixed(0)}×${(boxes[4 * i + 3] * zoom).toFixed(0)}, zoom ${zoom.toFixed(2)}`);
          }
        }
        state.frames += 1;
        if (bad > 0) state.outlined += 1;
        state.worst = Math.max(state.worst, bad);
      }
      state.costMs += performance.now() - t0;
      requestAnimationFrame(loop);
    };
    requestAnimationFrame(loop);
  }, DETAIL_ZOOM);
}

function stopOutlineCount(page) {
  return page.evaluate(() => {
    const s = window.__outlines;
    s.on = false;
    return { frames: s.frames, outlined: s.outlined, worst: s.worst, costMs: s.costMs, seen: s.seen };
  });
}

/**
 * Zooms in with the wheel to reading zoom, then pans (middle-button drags that bring new cards
 * in) and zooms (between reading zoom and closer) for a while; frame intervals recorded in the page.
 */
async function interactReading(page, ours) {
  const vw = 1440;
  const vh = 900;
  await page.mouse.move(vw / 2, vh / 2);
  await startFrames(page);
  for (let i = 0; i < 40 && !((await viewZoom(page)) >= READING_ZOOM); i += 1) await page.mouse.wheel(0, -120);
  await page.waitForFunction(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true)))));
  const zoomIn = await stopFrames(page);
  if (ours) await startOutlineCount(page);
  await startFrames(page);
  const end = Date.now() + INTERACT_MS;
  let round = 0;
  while (Date.now() < end) {
    round += 1;
    const cx = vw / 2 + (round % 5) * 20;
    const cy = vh / 2;
    await page.mouse.move(cx, cy);
    // Two steps in and two out: the zoom stays at reading zoom or closer.
    for (let i = 0; i < 2; i += 1) await page.mouse.wheel(0, -120);
    for (let i = 0; i < 2; i += 1) await page.mouse.wheel(0, 120);
    await page.mouse.down({ button: 'middle' });
    // Strokes to the left and up, then back: each brings in cards not seen before.
    const dir = round % 4 < 2 ? 1 : -1;
    for (let i = 1; i <= 10; i += 1) await page.mouse.move(cx - dir * 40 * i, cy - dir * 12 * i);
    await page.mouse.up({ button: 'middle' });
  }
  const frames = await stopFrames(page);
  const outlines = ours ? await stopOutlineCount(page) : null;
  return { frames, outlines, zoomIn };
}

/**
 * Installed before the page's own scripts: the first listener of every key, so that the time of a
 * key is taken before any of the page's handlers has run.
 */
function keyClock() {
  window.addEventListener(
    'keydown',
    (e) => {
      if (!e.repeat) window.__keyAt = performance.now();
    },
    true,
  );
}

/** How long the page waits, at most, for the view to stand still and its frames to be short. */
const QUIET_MS = 15_000;

/**
 * Waits until the view has stood still and the page has drawn 20 frames in a row none of which took
 * over 50 ms: what an edit left to do afterwards (measuring, drawing cards between frames) is done.
 */
function quiet(page) {
  return page.evaluate(async (limit) => {
    const vp = document.querySelector('.react-flow__viewport');
    const end = performance.now() + limit;
    let calm = 0;
    let last = performance.now();
    let transform = vp?.style.transform;
    while (calm < 20 && performance.now() < end) {
      await new Promise((r) => requestAnimationFrame(r));
      const now = performance.now();
      const t = vp?.style.transform;
      calm = now - last < 50 && t === transform ? calm + 1 : 0;
      transform = t;
      last = now;
    }
  }, QUIET_MS);
}

/**
 * Presses `key` (with `mods` held) and answers the time from the key to the end of the first frame
 * whose start finds `shows` (a function source, run in the page) true: the frame that shows what the
 * key did. The end of a frame is taken in a task posted from its animation-frame callback, which
 * runs once the frame's style, layout and paint are done.
 */
async function timeEdit(page, key, shows) {
  await quiet(page);
  await page.evaluate((shows) => {
    window.__keyAt = null;
    // eslint-disable-next-line no-new-func
    const test = new Function(`return (${shows})()`);
    window.__edit = new Promise((resolve, reject) => {
      const end = performance.now() + 60_000;
      const frame = () => {
        if (window.__keyAt !== null && test()) {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => resolve(performance.now() - window.__keyAt);
          channel.port2.postMessage(null);
        } else if (performance.now() > end) reject(new Error('the edit never showed'));
        else requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
    });
  }, shows.toString());
  await page.keyboard.press(key);
  return page.evaluate(() => window.__edit);
}

/** Counts the node elements in the page, selected ones alone with `selected`. */
const nodeCount = (selected) =>
  `() => document.querySelectorAll('.react-flow__node${selected ? '.selected' : ''}').length`;

/**
 * The edits of many cards, each timed from its key to the frame that shows it, at the page's first
 * view (the fit): select all, one arrow step of the whole selection, deselect, paste as many copies
 * as there are cards, and undo their delete.
 */
async function edits(page) {
  const n = COUNT;
  const count = (selected, want) => `() => (${nodeCount(selected)})() === ${want}`;
  const out = {};
  out.selectAll = await timeEdit(page, 'Control+a', count(true, n));
  const first = await page.evaluate(() => document.querySelector('.react-flow__node[data-id="n0"]').style.transform);
  out.arrow = await timeEdit(page, 'ArrowRight', `() => document.querySelector('.react-flow__node[data-id="n0"]').style.transform !== ${JSON.stringify(first)}`);
  out.deselect = await timeEdit(page, 'Escape', count(true, 0));
  await page.keyboard.press('Control+a');
  await quiet(page);
  await page.keyboard.press('Control+c');
  out.paste = await timeEdit(page, 'Control+v', count(false, 2 * n));
  await quiet(page);
  await page.keyboard.press('Control+z');
  await page.waitForFunction(count(false, n), null, { timeout: 60_000 });
  await quiet(page);
  // Delete the originals (still selected), then undo: the nodes come back.
  await page.waitForFunction(count(true, n), null, { timeout: 60_000 });
  await page.keyboard.press('Delete');
  await page.waitForFunction(count(false, 0), null, { timeout: 60_000 });
  out.undoDelete = await timeEdit(page, 'Control+z', count(false, n));
  return out;
}

/** The edits, as printed: the key, what it does, and its name in `edits`. */
const EDITS = [
  ['selectAll', 'Ctrl+A, select all'],
  ['arrow', '→, move the selection 1 px'],
  ['deselect', 'Esc, deselect'],
  ['paste', 'Ctrl+V, paste the copies'],
  ['undoDelete', 'Ctrl+Z, undo their delete'],
];

const ourGraphScript = ({ cells, links }) => `
  const store = window.__debugCanvasStore;
  const kinds = ['text', 'image', 'video', 'audio', 'script', 'table', 'director', 'video-edit'];
  const templates = {};
  for (const k of kinds) {
    const id = store.getState().addNode(k, { x: 0, y: 0 });
    templates[k] = store.getState().nodes.find((n) => n.id === id).data;
  }
  const cells = ${JSON.stringify(cells)};
  const links = ${JSON.stringify(links)};
  const picture = (hue) => 'data:image/svg+xml;utf8,' + encodeURIComponent(
    "<svg xmlns='http://www.w3.org/2000/svg' width='400' height='300'><rect width='400' height='300' fill='hsl(" + hue + ",70%,55%)'/><circle cx='200' cy='150' r='80' fill='#ffffff55'/></svg>");
  // What a real project holds: pictures and videos with results, finished texts, and cards in every status.
  const states = [
    (i) => ({ status: 'done', result: '第 ' + i + ' 段结果\\n两行文字' }),
    () => ({}),
    () => ({ status: 'error', error: '请求超时' }),
    () => ({ status: 'waiting' }),
    (i) => ({ status: 'generating', progress: i % 100 }),
    (i) => ({ status: 'done', result: '第 ' + i + ' 段结果', stale: true }),
  ];
  const dataOf = (kind, i) => {
    if (kind === 'image') { const p = picture(i % 12 * 30); return { status: 'done', result: p, thumbnailUrl: p }; }
    if (kind === 'video') return { status: 'done', result: 'https://media.invalid/clip-' + i + '.mp4', thumbnailUrl: picture(i % 12 * 30 + 15) };
    return states[i % states.length](i);
  };
  const nodes = cells.map((p, i) => {
    const kind = kinds[i % kinds.length];
    return { id: 'n' + i, type: kind, position: p, selected: false, data: { ...templates[kind], ...dataOf(kind, i) } };
  });
  const edges = links.map(([a, b]) => ({ id: 'e' + a + '-' + b, source: 'n' + a, target: 'n' + b, sourceHandle: 'right', targetHandle: 'left' }));
  store.setState({ nodes, edges, past: [], future: [], pendingCenterNodeId: null });
`;

const bareGraphScript = ({ cells, links }) => `
  const cells = ${JSON.stringify(cells)};
  const links = ${JSON.stringify(links)};
  window.__render(
    cells.map((p, i) => ({ id: 'n' + i, position: p, data: { label: '节点 ' + i } })),
    links.map(([a, b]) => ({ id: 'e' + a + '-' + b, source: 'n' + a, target: 'n' + b })),
  );
`;

async function main() {
  const g = graph();
  const bareDir = await bareGraphPage();
  const ours = await startServer({ root: dist, port: 0 });
  const bare = await startServer({ root: bareDir, port: 0 });
  const url = (server) => `http://127.0.0.1:${server.address().port}`;
  // Frame intervals at the display's 60 Hz come in whole frames of 16.7 ms, so a frame that takes
  // 17 ms reads as 33 ms; a second run without the frame-rate limit shows what each frame costs.
  const modes = frameModes;
  const results = [];
  let browser = null;
  let op = null;

  try {
    for (const mode of modes) {
      if (op) await op.context().close();
      op = null;
      await browser?.close();
      browser = await chromium.launch({ ...chromiumLaunchOptions, args: [...chromiumLaunchOptions.args, ...mode.args] });
      // Every page gets a fresh context: the canvas restores what an earlier round saved otherwise.
      const fresh = async () => (await browser.newContext({ viewport: { width: 1440, height: 900 } })).newPage();
      const openBare = async () => {
        const p = await fresh();
        await p.addInitScript(keyClock);
        await p.goto(url(bare) + '/index.html');
        await p.waitForFunction(() => typeof window.__render === 'function');
        return p;
      };
      const openOurs = async () => {
        const p = await fresh();
        await p.addInitScript(() => {
          window.__quillmarkTestHooks = { cardRenders: {} };
        });
        await p.addInitScript(keyClock);
        await p.goto(url(ours) + '/canvas/bench');
        await p.locator('.canvas-wrapper .react-flow__pane').waitFor();
        return p;
      };

      // The two pages take turns, several rounds, so that a busy machine weighs on both alike;
      // the fastest first render of each is kept, and the frames of all rounds are pooled.
      const firsts = { ours: [], bare: [] };
      const frames = { ours: [], bare: [] };
      const reading = { ours: [], bare: [] };
      const sizes = { ours: [], bare: [] };
      const zoomIns = { ours: [], bare: [] };
      const outlines = { frames: 0, outlined: 0, worst: 0, costMs: 0, seen: [] };
      const edited = { ours: [], bare: [] };
      for (let round = 0; round < ROUNDS; round += 1) {
        if (PARTS.has('edits')) {
          const be = await openBare();
          await firstRender(be, bareGraphScript(g), false);
          edited.bare.push(await edits(be));
          await be.context().close();
          const oe = await openOurs();
          await firstRender(oe, ourGraphScript(g), true);
          edited.ours.push(await edits(oe));
          await oe.context().close();
        }
        if (!PARTS.has('frames')) continue;
        const bp = await openBare();
        firsts.bare.push(await firstRender(bp, bareGraphScript(g), false));
        sizes.bare.push(await footprint(bp));
        frames.bare.push(...(await interact(bp)));
        const br = await interactReading(bp, false);
        reading.bare.push(...br.frames);
        zoomIns.bare.push(br.zoomIn);
        await bp.context().close();
        if (op) await op.context().close();
        op = await openOurs();
        firsts.ours.push(await firstRender(op, ourGraphScript(g), true));
        sizes.ours.push(await footprint(op));
        frames.ours.push(...(await interact(op)));
        const r = await interactReading(op, true);
        reading.ours.push(...r.frames);
        zoomIns.ours.push(r.zoomIn);
        outlines.frames += r.outlines.frames;
        outlines.outlined += r.outlines.outlined;
        outlines.worst = Math.max(outlines.worst, r.outlines.worst);
        outlines.costMs += r.outlines.costMs;
        outlines.seen.push(...r.outlines.seen);
      }
      results.push({
        mode,
        firsts,
        sizes,
        ours: frameStats(frames.ours),
        bare: frameStats(frames.bare),
        readingOurs: frameStats(reading.ours),
        readingBare: frameStats(reading.bare),
        zoomIns,
        outlines,
        edited,
      });
    }

    // 20 nodes run; the engine writes their progress every 120 ms.
    const ticks = 20;
    if (PARTS.has('renders') && !op) {
      op = await openOurs();
      await firstRender(op, ourGraphScript(g), true);
    }
    const renders = !PARTS.has('renders') ? null : await op.evaluate(
      async ({ running, ticks }) => {
        const store = window.__debugCanvasStore;
        const counts = window.__quillmarkTestHooks.cardRenders;
        // The cards drawn in detail first, so that their own renders show too, then the others (drawn as frames, or not at all).
        const cards = [...document.querySelectorAll('.react-flow__node')];
        const detailed = cards.filter((el) => !el.querySelector('.node-outline')).map((el) => el.getAttribute('data-id'));
        const shownIds = new Set(detailed);
        const others = store.getState().nodes.map((n) => n.id).filter((id) => !shownIds.has(id));
        const ids = [...detailed, ...others].slice(0, running);
        for (const k of Object.keys(counts)) delete counts[k];
        for (const id of ids) store.getState().updateNodeData(id, { status: 'generating', progress: 0, stageText: '生成中' });
        for (let t = 1; t <= ticks; t += 1) {
          await new Promise((r) => setTimeout(r, 120));
          for (const id of ids) store.getState().updateNodeData(id, { progress: t * 4.3 });
        }
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        const runningSet = new Set(ids);
        let otherRenders = 0;
        let mine = 0;
        for (const [id, c] of Object.entries(counts)) {
          if (runningSet.has(id)) mine += c;
          else otherRenders += c;
        }
        return { others: otherRenders, mine };
      },
      { running: RUNNING, ticks },
    );
    await op?.context().close();

    const f = (v) => v.toFixed(1).padStart(8);
    const r = (a, b) => ` ${`${(a / b).toFixed(2)}×`.padStart(7)}`;
    console.log(`canvas render, ${COUNT} nodes + ${COUNT} edges, headless chromium, 1440×900`);
    const least = (list, key) => Math.min(...list.map((x) => x[key]));
    const pct = (v) => `${(v * 100).toFixed(1)}%`.padStart(8);
    const frameRows = (label, o, b) => {
      console.log(`${`  ${label}, p50 ms`.padEnd(38)}${f(o.median)}${f(b.median)}${r(o.median, b.median)}`);
      console.log(`${`  ${label}, p95 ms`.padEnd(38)}${f(o.p95)}${f(b.p95)}${r(o.p95, b.p95)}`);
      console.log(`${`  ${label}, over ${longFrameMs} ms`.padEnd(38)}${pct(o.long)}${pct(b.long)}`);
      console.log(`${`  ${label}, over ${slowFrameMs} ms`.padEnd(38)}${pct(o.slow)}${pct(b.slow)}`);
      console.log(`${`  ${label}, frames drawn`.padEnd(38)}${String(o.count).padStart(8)}${String(b.count).padStart(8)}`);
    };
    // The wheel steps from the fit into the reading zoom: the time frames took past one display
    // frame each, summed (the median of the rounds), and the longest frame.
    const overFrame = (frames) => frames.reduce((sum, ms) => sum + Math.max(0, ms - 1000 / 60), 0);
    const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
    const ms = (v) => (v === undefined ? '       –' : f(v));
    for (const { mode, firsts, sizes, ours: o, bare: b, readingOurs, readingBare, zoomIns, outlines, edited } of results) {
      if (edited.ours.length > 0) {
        // Each edit's median over the rounds, and every round's figure.
        console.log(`${`edits ${mode.label}, key to frame, ms`.padEnd(38)}${'ours'.padStart(8)}${'bare'.padStart(8)}  ratio  (goal ≤ 1.5×)`);
        for (const [key, label] of EDITS) {
          const [oe, be] = [median(edited.ours.map((e) => e[key])), median(edited.bare.map((e) => e[key]))];
          const rounds = `ours ${edited.ours.map((e) => e[key].toFixed(0)).join(' / ')} · bare ${edited.bare.map((e) => e[key].toFixed(0)).join(' / ')}`;
          console.log(`${`  ${label}`.padEnd(38)}${ms(oe)}${ms(be)}${r(oe, be)}   ${rounds}`);
        }
      }
      if (firsts.ours.length === 0) continue;
      const ourFirst = Math.min(...firsts.ours);
      const bareFirst = Math.min(...firsts.bare);
      const mb = (v) => (v / 2 ** 20).toFixed(1).padStart(8);
      console.log(`${`frames ${mode.label}`.padEnd(38)}${'ours'.padStart(8)}${'bare'.padStart(8)}  ratio  (goal ≤ 1.5×)`);
      console.log(`${'  first render, ms'.padEnd(38)}${f(ourFirst)}${f(bareFirst)}${r(ourFirst, bareFirst)}`);
      frameRows('pan/zoom from the fit', o, b);
      frameRows(`pan/zoom at zoom ≥ ${READING_ZOOM}`, readingOurs, readingBare);
      const [oz, bz] = [median(zoomIns.ours.map(overFrame)), median(zoomIns.bare.map(overFrame))];
      console.log(`${'  wheel into it, ms past each frame'.padEnd(38)}${f(oz)}${f(bz)}${r(oz, bz)}`);
      const [ol, bl] = [Math.max(...zoomIns.ours.flat()), Math.max(...zoomIns.bare.flat())];
      console.log(`${'  wheel into it, longest frame, ms'.padEnd(38)}${f(ol)}${f(bl)}${r(ol, bl)}`);
      const [oh, bh] = [least(sizes.ours, 'heap'), least(sizes.bare, 'heap')];
      console.log(`${'  JS heap after GC, MB'.padEnd(38)}${mb(oh)}${mb(bh)}${r(oh, bh)}`);
      const [on, bn] = [least(sizes.ours, 'nodes'), least(sizes.bare, 'nodes')];
      console.log(`${'  DOM nodes alive'.padEnd(38)}${String(on).padStart(8)}${String(bn).padStart(8)}${r(on, bn)}`);
      const [oe, be] = [least(sizes.ours, 'elements'), least(sizes.bare, 'elements')];
      console.log(`${'  elements in the document'.padEnd(38)}${String(oe).padStart(8)}${String(be).padStart(8)}${r(oe, be)}`);
      console.log(`${'  first render, all rounds'.padEnd(38)}ours ${firsts.ours.map((v) => v.toFixed(0)).join(' / ')} · bare ${firsts.bare.map((v) => v.toFixed(0)).join(' / ')}`);
      console.log(
        `  frames at zoom ≥ ${DETAIL_ZOOM} with a card in view drawn as its outline or not at all: ${outlines.outlined} of ${outlines.frames} (goal 0; most such cards in one frame: ${outlines.worst}; the count took ${outlines.costMs.toFixed(0)} ms of the page's time)`,
      );
      if (outlines.seen.length) console.log(`  for instance: ${outlines.seen.slice(0, 4).join('; ')} (view ${1440}×${900} window)`);
    }
    if (renders) {
      console.log(
        `${RUNNING} nodes running, progress every 120 ms × ${ticks}: renders of the other ${COUNT - RUNNING} cards = ${renders.others} (goal 0); of the running cards = ${renders.mine}`,
      );
    }
  } finally {
    await browser?.close();
    ours.close();
    bare.close();
    rmSync(bareDir, { recursive: true, force: true });
  }
}

for (const count of COUNTS) {
  COUNT = count;
  await main();
}
