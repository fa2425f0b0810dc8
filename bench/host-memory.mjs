// The desktop host's memory once the start page has rendered and the program
// is idle: the host process and its web-view processes (web content, network),
// resident memory summed, beside the same figure for the smallest window of the
// same web-view library showing the same built interface
// (host-memory/minimal_view.cpp). Runs under its own virtual display when
// there is none.
//
// Builds the host in release form with its control channel (host/build-bench)
// and the minimal window beside it.
import { spawn, spawnSync } from 'node:child_process';
import { readdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { HostProcess, isolatedHome, withLimit } from '../host/smoke/driver.mjs';
import { buildHost, buildMinimalView, dist } from './support/host-build.mjs';

const here = fileURLToPath(import.meta.url);

if (!process.env.DISPLAY) {
  const r = spawnSync('xvfb-run', ['-a', '-s', '-screen 0 2400x1600x24', process.execPath, here], { stdio: 'inherit' });
  process.exit(r.status ?? 1);
}

const RUNS = 3;

const build = buildHost('build-bench', { testing: true });
const minimal = buildMinimalView(build);

// Resident memory of a process and all its descendants, in KiB.
function treeRss(root) {
  const children = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(name));
    } catch {
      // gone meanwhile
    }
  }
  let total = 0;
  let count = 0;
  const stack = [root];
  while (stack.length) {
    const pid = stack.pop();
    try {
      const m = readFileSync(`/proc/${pid}/status`, 'utf8').match(/^VmRSS:\s+(\d+) kB/m);
      if (m) {
        total += Number(m[1]);
        count += 1;
      }
    } catch {
      continue;
    }
    stack.push(...(children.get(pid) ?? []));
  }
  return { kib: total, processes: count };
}

// Samples until the sum holds still (ten samples 200 ms apart within 1 %),
// at most 30 s; answers the last sample.
async function idleRss(pid) {
  const samples = [];
  const until = Date.now() + 30_000;
  for (;;) {
    samples.push(treeRss(pid));
    const last = samples.slice(-10).map((s) => s.kib);
    if (last.length === 10 && Math.max(...last) - Math.min(...last) <= Math.max(...last) * 0.01) break;
    if (Date.now() > until) break;
    await new Promise((r) => setTimeout(r, 200));
  }
  return samples[samples.length - 1];
}

const WAIT_FOR_DISCOVER = `
  const until = Date.now() + 45000;
  while (!(location.pathname === '/discover' && document.getElementById('root')?.innerText.trim())) {
    if (Date.now() > until) throw new Error('the start page did not render: ' + location.href);
    await new Promise((r) => setTimeout(r, 25));
  }
  return location.pathname;`;

async function measureHost() {
  const { home, env } = isolatedHome('quill-mem-host-');
  const host = new HostProcess(join(build, 'quillmark'), env);
  try {
    await host.whenLoaded(WAIT_FOR_DISCOVER);
    return await idleRss(host.child.pid);
  } finally {
    await host.close().catch(() => host.kill());
    rmSync(home, { recursive: true, force: true });
  }
}

async function measureMinimal() {
  const { home, env } = isolatedHome('quill-mem-min-');
  const child = spawn(minimal, [dist, join(home, 'webview')], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  const exited = new Promise((r) => child.on('exit', r));
  try {
    const lines = createInterface({ input: child.stdout });
    await withLimit(new Promise((r) => lines.on('line', (l) => l === 'ready' && r())), 'the minimal window');
    return await idleRss(child.pid);
  } finally {
    child.stdin.end();
    await withLimit(exited, 'the minimal window to exit').catch(() => child.kill('SIGKILL'));
    rmSync(home, { recursive: true, force: true });
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const hostRuns = [];
const minimalRuns = [];
for (let i = 0; i < RUNS; i++) {
  // Alternate, so that whatever else the machine does falls on both.
  hostRuns.push(await measureHost());
  minimalRuns.push(await measureMinimal());
}
const mib = (kib) => (kib / 1024).toFixed(1);
const h = median(hostRuns.map((r) => r.kib));
const m = median(minimalRuns.map((r) => r.kib));
console.log(`idle memory after /discover (resident, process and web-view processes summed; median of ${RUNS})`);
console.log(`  quillmark:          ${mib(h).padStart(7)} MiB in ${hostRuns[0].processes} processes`);
console.log(`  minimal web view:   ${mib(m).padStart(7)} MiB in ${minimalRuns[0].processes} processes`);
console.log(`  ratio:              ${(h / m).toFixed(2)} (goal at most 1.10)`);
