// Export of 200 products (pictures given by address, fetched from a local
// server) from the task centre into a folder picked in the real dialog of the
// desktop host, from the moment the dialog closes until the hint reports the
// files written; beside the same work done with plain file writes (each
// address fetched by node and written with fs.writeFile, then the manifest).
// Goal: at most 2 times. Runs under its own virtual display when there is none.
//
// Builds the host in release form with its control channel (host/build-bench),
// or uses the executable named by QM_HOST.
import { spawnSync } from 'node:child_process';
import { mkdirSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { writeFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { HostProcess, answerFolderPicker, isolatedHome, startWindowManager, until } from '../host/smoke/driver.mjs';
import { buildHost } from './support/host-build.mjs';

const here = fileURLToPath(import.meta.url);
if (!process.env.DISPLAY) {
  const r = spawnSync('xvfb-run', ['-a', '-s', '-screen 0 2400x1600x24', process.execPath, here], { stdio: 'inherit' });
  process.exit(r.status ?? 1);
}

const COUNT = 200;
const SIZE = 48 * 1024;
const ROUNDS = Number(process.env.QM_BENCH_ROUNDS ?? 3);

const exe = process.env.QM_HOST ?? join(buildHost('build-bench', { testing: true }), 'quillmark');
const picture = Buffer.alloc(SIZE, 7);
const server = createServer((req, res) => {
  res.writeHead(200, { 'Content-Type': 'image/png', 'Access-Control-Allow-Origin': '*', 'Content-Length': SIZE });
  res.end(picture);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const url = (i) => `http://127.0.0.1:${server.address().port}/shot-${i}.png`;
const products = Array.from({ length: COUNT }, (_, i) => ({ id: `node-${String(i).padStart(4, '0')}`, label: `镜头 ${i + 1}`, result: url(i) }));

const { home, env } = isolatedHome('quill-export-bench-', { GTK_USE_PORTAL: '0' });
const wm = await startWindowManager(env);
const host = new HostProcess(exe, env);

/** One export through the host; answers its seconds from the dialog closing to the hint. */
async function throughHost(round) {
  const picked = join(home, `out-${round}`);
  mkdirSync(picked);
  await host.js(`
    window.__debugCanvasStore.setState({ nodes: ${JSON.stringify(products)}.map((p, i) => ({ id: p.id, type: 'image', position: { x: (i % 20) * 420, y: Math.floor(i / 20) * 500 },
      data: { kind: 'image', label: p.label, status: 'done', result: p.result, prompt: p.label } })), edges: [] });
    return null;`);
  // The export is timed on a page that has settled: the pictures of the cards in view loaded first.
  await until('the pictures on the cards', () => host.js(`
    const inView = (r) => r.bottom > 0 && r.right > 0 && r.top < innerHeight && r.left < innerWidth;
    const imgs = [...document.querySelectorAll('.canvas-wrapper .react-flow__node img')].filter((img) => inView(img.getBoundingClientRect()));
    return imgs.length > 0 && imgs.every((img) => img.complete);`), 120000);
  await host.js(`
    if (!document.querySelector('.tc-panel')) document.querySelector('.tc-toggle').click();
    while (!document.querySelector('.tc-panel [title="导出全部产物"]')) await new Promise((r) => setTimeout(r, 25));
    document.querySelector('.tc-panel [title="导出全部产物"]').click();
    return null;`);
  await answerFolderPicker(picked);
  const started = performance.now();
  const hint = await until(
    'the export hint',
    () => host.js(`return document.querySelector('.tc-hint')?.textContent || null;`).then((t) => (t?.startsWith('已导出') ? t : null)),
    300000,
  );
  const seconds = (performance.now() - started) / 1000;
  const dir = hint.replace(/^已导出 \d+ 个产物到 /, '');
  const files = readdirSync(dir).length;
  if (files !== COUNT + 1) throw new Error(`expected ${COUNT + 1} files in ${dir}, found ${files}`);
  // The hint stays 6 s; the next round waits for it to go.
  await until('the hint to go', () => host.js(`return !document.querySelector('.tc-hint');`).then((v) => v || null), 20000);
  return seconds;
}

/** The same bytes fetched and written by plain file writes. */
async function plainWrites(round) {
  const dir = join(home, `plain-${round}`);
  mkdirSync(dir);
  const started = performance.now();
  const items = [];
  for (const p of products) {
    const res = await fetch(p.result);
    const bytes = new Uint8Array(await res.arrayBuffer());
    const file = `${p.label.replace(/\s+/g, '-')}-${p.id.slice(-4)}.png`;
    await writeFile(join(dir, file), bytes);
    items.push({ nodeId: p.id, kind: 'image', label: p.label, prompt: p.label, file });
  }
  writeFileSync(join(dir, 'manifest.json'), JSON.stringify({ exportedAt: new Date().toISOString(), total: COUNT, items }, null, 2));
  return (performance.now() - started) / 1000;
}

try {
  await host.event('window');
  await host.ready();
  await host.js(`history.pushState(null, '', '/canvas/export-bench'); dispatchEvent(new PopStateEvent('popstate')); return null;`);
  await host.js(`
    const until = Date.now() + 45000;
    while (!(window.__debugCanvasStore && document.querySelector('.tc-toggle'))) {
      if (Date.now() > until) throw new Error('no canvas page');
      await new Promise((r) => setTimeout(r, 25));
    }
    return null;`);
  const hostTimes = [];
  const plainTimes = [];
  for (let round = 0; round < ROUNDS; round++) {
    hostTimes.push(await throughHost(round));
    plainTimes.push(await plainWrites(round));
  }
  const best = (xs) => Math.min(...xs);
  console.log(`export of ${COUNT} pictures by address (${SIZE / 1024} KiB each) into a picked folder, ${ROUNDS} rounds`);
  console.log(`  through the host's bridge: ${hostTimes.map((t) => t.toFixed(2)).join(' / ')} s`);
  console.log(`  plain file writes:         ${plainTimes.map((t) => t.toFixed(2)).join(' / ')} s`);
  console.log(`  best ${best(hostTimes).toFixed(2)} s  |  plain ${best(plainTimes).toFixed(2)} s  |  ratio ${(best(hostTimes) / best(plainTimes)).toFixed(2)} (goal ≤ 2.00)`);
} finally {
  host.kill();
  wm.kill();
  server.close();
  rmSync(home, { recursive: true, force: true });
}
