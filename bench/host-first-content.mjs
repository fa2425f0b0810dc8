// The desktop host from process start to the start page's first content (the
// view's first contentful paint, with the start page's title in the page),
// beside the smallest window of the same web-view library showing the same
// built interface (host-memory/minimal_view.cpp). Each run starts cold in a
// fresh profile; the two alternate run by run. Runs under its own virtual
// display when there is none, with the network cut off (loopback only), so
// the host's start-up update check depends on no name service or server.
//
// Builds the host in release form with its control channel (host/build-bench)
// and the minimal window beside it.
import { spawn, spawnSync } from 'node:child_process';
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { HostProcess, isolatedHome, withLimit } from '../host/smoke/driver.mjs';
import { buildHost, buildMinimalView, dist } from './support/host-build.mjs';
import { offlineEnv, rerunWithoutNetwork } from './support/host-run.mjs';

const here = fileURLToPath(import.meta.url);
rerunWithoutNetwork(here);

if (!process.env.DISPLAY) {
  const r = spawnSync('xvfb-run', ['-a', '-s', '-screen 0 2400x1600x24', process.execPath, here], { stdio: 'inherit' });
  process.exit(r.status ?? 1);
}

const RUNS = Number(process.env.BENCH_RUNS ?? 5);

const build = buildHost('build-bench', { testing: true });
const minimal = buildMinimalView(build);

// Milliseconds since the epoch, the clock the page's performance.timeOrigin uses.
const now = () => performance.timeOrigin + performance.now();

const FIRST_CONTENT = `
  const until = Date.now() + 45000;
  for (;;) {
    const paint = performance.getEntriesByName('first-contentful-paint')[0];
    if (paint && location.pathname === '/discover' && document.querySelector('.dp-title')) return performance.timeOrigin + paint.startTime;
    if (Date.now() > until) throw new Error('no first content on the start page: ' + location.href);
    await new Promise((r) => setTimeout(r, 25));
  }`;

async function hostRun() {
  const { home, env } = isolatedHome('quill-first-host-');
  const started = now();
  const host = new HostProcess(join(build, 'quillmark'), offlineEnv(env));
  try {
    return (await host.whenLoaded(FIRST_CONTENT)) - started;
  } finally {
    await host.close().catch(() => host.kill());
    rmSync(home, { recursive: true, force: true });
  }
}

async function minimalRun() {
  const { home, env } = isolatedHome('quill-first-min-');
  const started = now();
  const child = spawn(minimal, [dist, join(home, 'webview')], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  const exited = new Promise((r) => child.on('exit', r));
  try {
    const lines = createInterface({ input: child.stdout });
    const at = await withLimit(
      new Promise((r) => lines.on('line', (l) => l.startsWith('first-content ') && r(Number(l.slice('first-content '.length))))),
      'the minimal window',
    );
    return at - started;
  } finally {
    child.stdin.end();
    await withLimit(exited, 'the minimal window to exit').catch(() => child.kill('SIGKILL'));
    rmSync(home, { recursive: true, force: true });
  }
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const hostTimes = [];
const minimalTimes = [];
for (let i = 0; i < RUNS; i++) {
  // Alternate, so that whatever else the machine does falls on both.
  hostTimes.push(await hostRun());
  minimalTimes.push(await minimalRun());
}
const ms = (xs) => xs.map((x) => Math.round(x)).join(' / ');
const h = median(hostTimes);
const m = median(minimalTimes);
console.log(`process start to the start page's first content (cold, fresh profile, network cut off; ${RUNS} alternating runs, median)`);
console.log(`  quillmark:          ${String(Math.round(h)).padStart(6)} ms   (${ms(hostTimes)})`);
console.log(`  minimal web view:   ${String(Math.round(m)).padStart(6)} ms   (${ms(minimalTimes)})`);
console.log(`  ratio:              ${(h / m).toFixed(2)}`);
