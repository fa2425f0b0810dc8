/**
 * The sidebar's project tree and the search palette over a tree of 2,000
 * canvas pages in 50 projects, in headless chromium:
 *  - the tree's first render (every project expanded, and the flat list of
 *    every page) and one rename's render, each beside a bare React list of
 *    the same 2,000 labels (goal: at most 2 times the bare list);
 *  - the palette per keystroke (filter and redraw; goal: under one frame,
 *    16 ms), with its filter alone beside the floor of a plain array filter.
 * Render times are from handing React the change to the end of style and
 * layout of the committed result, read synchronously. A rename also writes
 * the whole tree to local storage in the same task: that write is timed and
 * printed apart from the render. Medians of alternating
 * rounds, so a change in the machine's load hits both sides alike.
 */
import { rmSync } from 'node:fs';
import { chromium } from '@playwright/test';
import { entryBundle } from './lib/barePage.mjs';
import { chromiumLaunchOptions } from '../scripts/chromium.mjs';
import { startServer } from '../scripts/serve.mjs';

const PROJECTS = 50;
const PER_PROJECT = 40;
const ROUNDS = Number(process.env.QM_BENCH_ROUNDS ?? 15);
const FRAME_MS = 16;

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const ms = (x) => `${x.toFixed(2)} ms`;

function tree() {
  const folders = [];
  for (let p = 0; p < PROJECTS; p += 1) {
    const children = [];
    for (let i = 0; i < PER_PROJECT; i += 1) {
      const n = p * PER_PROJECT + i;
      children.push({ id: `id-page${String(n).padStart(5, '0')}`, label: `创作页 ${p + 1}-${i + 1}`, path: `/canvas/c-page${n}`, type: 'detail' });
    }
    folders.push({ id: `id-proj${p}`, label: `项目 ${p + 1}`, path: `/projects/folder-id-proj${p}`, children });
  }
  return { pinned: [], folders, ungrouped: [] };
}

const dir = await entryBundle('qm-bench-tree-', 'bench/pages/sidebarTree.tsx');
const server = await startServer({ root: dir, port: 0 });
const browser = await chromium.launch(chromiumLaunchOptions);
try {
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.waitForFunction(() => Boolean(window.__bench));
  await page.evaluate((t) => window.__bench.seed(t), tree());
  // The tree draws the rows in view; the scroll box holds the height of all of them.
  const drawn = await page.evaluate(() => {
    window.__bench.mountTree('flat');
    const d = window.__bench.drawn();
    window.__bench.unmount();
    return d;
  });
  const all = PROJECTS * PER_PROJECT;
  if (drawn.scrollHeight < all * 36) throw new Error(`the tree's scroll height ${drawn.scrollHeight} px cannot hold ${all} rows`);

  const runs = { folder: [], flat: [], bare: [], renameTree: [], renameWrite: [], renameTotal: [], renameBare: [] };
  for (let round = 0; round <= ROUNDS; round += 1) {
    const r = await page.evaluate((round) => {
      const b = window.__bench;
      const out = {};
      for (const side of round % 2 ? ['bare', 'folder', 'flat'] : ['flat', 'folder', 'bare']) {
        out[side] = side === 'bare' ? b.mountBare() : b.mountTree(side);
        if (side === 'bare') out.renameBare = b.renameBare(round);
        if (side === 'folder') {
          const r = b.renameTree(round);
          out.renameTree = r.render;
          out.renameWrite = r.write;
          out.renameTotal = r.total;
        }
        b.unmount();
      }
      return out;
    }, round);
    // round 0 warms the page up
    if (round > 0) for (const k of Object.keys(runs)) runs[k].push(r[k]);
  }

  // Scrolling from top to bottom, 300 px a frame: the tree draws each new window of rows.
  const scroll = {};
  for (const [side, selector] of [
    ['tree', '.al-tree'],
    ['bare', '.bare-list'],
  ]) {
    await page.evaluate((side) => (side === 'tree' ? window.__bench.mountTree('flat') : window.__bench.mountBare()), side);
    scroll[side] = await page.evaluate((selector) => window.__bench.scrollFrames(selector, 300), selector);
    await page.evaluate(() => window.__bench.unmount());
  }
  if (scroll.tree.lastRow !== scroll.bare.lastRow) throw new Error(`the tree's last row is "${scroll.tree.lastRow}", the list's "${scroll.bare.lastRow}"`);

  const keys = ['创', '创作', '创作页', '创作页 1', '创作页 12', '创作页 12-', '创作页 12-3', '创作页 12-', '创作页 1', '项目'];
  await page.evaluate(() => window.__bench.mountPalette());
  const typed = [];
  const filters = { palette: [], floor: [] };
  for (let round = 0; round < ROUNDS; round += 1) {
    const r = await page.evaluate((keys) => {
      const b = window.__bench;
      const t = [];
      const f = [];
      for (const k of keys) {
        t.push(b.type(k));
        f.push(b.filterOnly(k));
      }
      b.type('');
      return { t, f };
    }, keys);
    typed.push(...r.t);
    for (const f of r.f) {
      filters.palette.push(f.palette);
      filters.floor.push(f.floor);
    }
  }

  const bare = median(runs.bare);
  const line = (name, value, base, goal) =>
    console.log(`${name.padEnd(44)} ${ms(value).padStart(10)}   bare list ${ms(base).padStart(10)}   ratio ${(value / base).toFixed(2)}   goal ≤ ${goal}`);
  console.log(
    `sidebar tree: ${all} pages in ${PROJECTS} projects, medians of ${ROUNDS} rounds; the tree draws the ${drawn.rows} rows in and near the view, the bare list all ${all}`,
  );
  line('first render, every project expanded', median(runs.folder), bare, '2×');
  line('first render, flat list of every page', median(runs.flat), bare, '2×');
  line('one rename, its render', median(runs.renameTree), median(runs.renameBare), '2×');
  console.log(
    `${'  + the store writing the tree (JSON, storage)'.padEnd(44)} ${ms(median(runs.renameWrite)).padStart(10)}   rename in all ${ms(median(runs.renameTotal))}`,
  );
  const p90 = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length * 0.9)];
  console.log(
    `${'scrolling every row into view, frame interval'.padEnd(44)} ${ms(median(scroll.tree.frames)).padStart(10)}   bare list ${ms(median(scroll.bare.frames)).padStart(10)}   p90 ${ms(p90(scroll.tree.frames))} / ${ms(p90(scroll.bare.frames))}   last row "${scroll.tree.lastRow}"`,
  );
  console.log(
    `${'palette, one keystroke (filter and redraw)'.padEnd(44)} ${ms(median(typed)).padStart(10)}   p90 ${ms(p90(typed))}   goal < ${FRAME_MS} ms`,
  );
  console.log(
    `${'palette filter alone'.padEnd(44)} ${ms(median(filters.palette)).padStart(10)}   plain array filter ${ms(median(filters.floor)).padStart(10)}`,
  );
} finally {
  await browser.close();
  server.close();
  rmSync(dir, { recursive: true, force: true });
}
