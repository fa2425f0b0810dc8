// 300 MB written and read through the desktop host's bridge, beside `cat` of
// the same file to /dev/null: the time of each and the peak memory above idle
// (PSS of the host and its web-view processes summed, sampled every 20 ms).
//
// - write: the page holds the bytes and writes them as the interface's
//   writeFile does (fs.write_file in pieces of 8 MiB, each after the first
//   added to the end); the page's own copy is part of idle.
// - read: a fresh host reads the file with fs.read_text_file into an
//   ArrayBuffer, which the page holds at the end (so at least 1× the body).
//
// Goal: memory at most 1.2 times the body for each; time is printed as the
// ratio to cat. Runs under its own virtual display when there is none.
// Builds the host in release form with its control channel (host/build-bench),
// or uses the executable named by QM_HOST.
import { spawn, spawnSync } from 'node:child_process';
import { copyFileSync, mkdirSync, rmSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { HostProcess, isolatedHome } from '../host/smoke/driver.mjs';
import { buildHost } from './support/host-build.mjs';
import { offlineEnv, treePss } from './support/host-run.mjs';

const here = fileURLToPath(import.meta.url);
if (!process.env.DISPLAY) {
  const r = spawnSync('xvfb-run', ['-a', '-s', '-screen 0 2400x1600x24', process.execPath, here], { stdio: 'inherit' });
  process.exit(r.status ?? 1);
}

const BYTES = Number(process.env.QM_BENCH_BYTES ?? 300e6);
const PIECE = 8 << 20;
const ROUNDS = Number(process.env.QM_BENCH_ROUNDS ?? 3);
const exe = process.env.QM_HOST ?? join(buildHost('build-bench', { testing: true }), 'quillmark');

/** PSS of the tree once it holds still (ten samples 200 ms apart within 1 %, at most 30 s). */
async function idlePss(pid) {
  const samples = [];
  const stop = Date.now() + 30_000;
  for (;;) {
    samples.push(treePss(pid).kib);
    const last = samples.slice(-10);
    if (last.length === 10 && Math.max(...last) - Math.min(...last) <= Math.max(...last) * 0.01) break;
    if (Date.now() > stop) break;
    await new Promise((r) => setTimeout(r, 200));
  }
  return samples.at(-1);
}

/** Peak PSS of the tree above `idle` (KiB) while `work` runs, sampled every `everyMs`. */
async function peakAbove(pid, idle, work, everyMs = 20) {
  let peak = idle;
  let sampling = true;
  const sampler = (async () => {
    while (sampling) {
      peak = Math.max(peak, treePss(pid).kib);
      await new Promise((r) => setTimeout(r, everyMs));
    }
  })();
  let value;
  try {
    value = await work();
  } finally {
    sampling = false;
    await sampler;
  }
  return { kib: peak - idle, value };
}

async function withHost(prefix, body) {
  const { home, env } = isolatedHome(prefix);
  const host = new HostProcess(exe, offlineEnv(env));
  try {
    await host.ready();
    const appData = join(home, 'config', 'com.tallowmere.studio');
    mkdirSync(appData, { recursive: true });
    return await body(host, appData);
  } finally {
    await host.close().catch(() => host.kill());
    rmSync(home, { recursive: true, force: true });
  }
}

/** The page writes BYTES it already holds; answers seconds (timed in the page) and memory above idle. The file is copied to `keep`. */
function writeRound(keep) {
  return withHost('quill-io-write-', async (host, appData) => {
    await host.js(`
      const big = new Uint8Array(${BYTES});
      for (let i = 0; i < big.length; i += 4096) big[i] = (i >> 12) & 0xff;
      window.__big = big;
      return null;`);
    const idle = await idlePss(host.child.pid);
    const { kib, value: seconds } = await peakAbove(host.child.pid, idle, () =>
      host.js(`
        const big = window.__big;
        const started = performance.now();
        for (let at = 0; at < big.byteLength; at += ${PIECE}) {
          await window.desktopBridge.invoke('fs.write_file', big.subarray(at, at + ${PIECE}),
            { headers: { path: 'io.bin', options: JSON.stringify(at === 0 ? { baseDir: 14 } : { baseDir: 14, append: true }) } });
        }
        return (performance.now() - started) / 1000;`),
    );
    const file = join(appData, 'io.bin');
    if (statSync(file).size !== BYTES) throw new Error(`the written file has ${statSync(file).size} bytes`);
    copyFileSync(file, keep);
    return { seconds, kib };
  });
}

/** A fresh host reads the file; answers seconds (timed in the page) and memory above idle. */
function readRound(source) {
  return withHost('quill-io-read-', async (host, appData) => {
    const file = join(appData, 'io.bin');
    copyFileSync(source, file);
    spawnSync('cat', [file], { stdio: ['ignore', 'ignore', 'ignore'] }); // in the page cache, as for cat below
    const idle = await idlePss(host.child.pid);
    const { kib, value } = await peakAbove(host.child.pid, idle, () =>
      host.js(`
        const started = performance.now();
        const bytes = await window.desktopBridge.invoke('fs.read_text_file', { path: 'io.bin', options: { baseDir: 14 } });
        const seconds = (performance.now() - started) / 1000;
        const view = new Uint8Array(bytes);
        let same = view.byteLength === ${BYTES};
        for (let i = 0; same && i < view.length; i += 4096) same = view[i] === ((i >> 12) & 0xff);
        window.__read = bytes;
        return { seconds, same };`),
    );
    if (!value.same) throw new Error('the bytes read are not those written');
    return { seconds: value.seconds, kib };
  });
}

/** cat of the file to /dev/null: seconds and its own memory (PSS, sampled every 2 ms). */
async function catRound(file) {
  const started = performance.now();
  const child = spawn('cat', [file], { stdio: ['ignore', 'ignore', 'ignore'] });
  const exited = new Promise((r) => child.on('exit', r));
  let peak = 0;
  let running = true;
  exited.then(() => (running = false));
  while (running) {
    peak = Math.max(peak, treePss(child.pid).kib);
    await new Promise((r) => setTimeout(r, 2));
  }
  await exited;
  return { seconds: (performance.now() - started) / 1000, kib: peak };
}

const rows = { write: [], read: [], cat: [] };
const scratch = join(process.env.TMPDIR ?? '/tmp', `quill-io-${process.pid}.bin`);
try {
  for (let r = 0; r < ROUNDS; r++) {
    // The file the write made is the one read and catted.
    rows.write.push(await writeRound(scratch));
    rows.read.push(await readRound(scratch));
    spawnSync('cat', [scratch], { stdio: 'ignore' });
    rows.cat.push(await catRound(scratch));
  }
} finally {
  rmSync(scratch, { force: true });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor((xs.length - 1) / 2)];
const mb = BYTES / 1e6;
const cat = { seconds: median(rows.cat.map((r) => r.seconds)), kib: median(rows.cat.map((r) => r.kib)) };
const body = BYTES / 1024;
console.log(`${mb} MB through the bridge of the real executable, beside cat to /dev/null (median of ${ROUNDS}; memory: PSS above idle, host and web-view processes)`);
console.log(`                     time        vs cat     memory above idle   vs the body (goal ≤ 1.20)`);
for (const kind of ['write', 'read']) {
  const seconds = median(rows[kind].map((r) => r.seconds));
  const kib = median(rows[kind].map((r) => r.kib));
  const share = kib / body;
  console.log(
    `  ${kind.padEnd(18)} ${`${seconds.toFixed(2)} s`.padStart(8)}  ${`${(seconds / cat.seconds).toFixed(1)}×`.padStart(8)}   ${`${(kib / 1024).toFixed(0)} MiB`.padStart(10)}          ${share.toFixed(2)}× ${share <= 1.2 ? '(within)' : '(OVER)'}`,
  );
  console.log(`      rounds: ${rows[kind].map((r) => `${r.seconds.toFixed(2)} s / ${(r.kib / 1024).toFixed(0)} MiB`).join(', ')}`);
}
console.log(`  ${'cat > /dev/null'.padEnd(18)} ${`${cat.seconds.toFixed(2)} s`.padStart(8)}  ${'1.0×'.padStart(8)}   ${`${(cat.kib / 1024).toFixed(1)} MiB`.padStart(10)}`);
