// The desktop host's memory, as proportional set size (PSS: shared pages
// counted once), the host process and its web-view processes (web content,
// network) summed, with the network cut off (loopback only):
//
// - idle once the start page has rendered, beside the smallest window of the
//   same web-view library showing the same built interface
//   (host-memory/minimal_view.cpp);
// - the peak above idle while the interface exports a 300 MB video into a
//   folder (its largest file write), beside the bound of 1.5 times the
//   file's size, and beside one bridge call carrying the same 300 MB (which
//   the bridge sends ahead in pieces).
//
// Runs under its own virtual display (with a window manager for the folder
// picker) when there is none. Builds the host in release form with its
// control channel (host/build-bench) and the minimal window beside it.
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { HostProcess, answerFolderPicker, isolatedHome, pressInPage, startWindowManager, until, withLimit } from '../host/smoke/driver.mjs';
import { buildHost, buildMinimalView, dist } from './support/host-build.mjs';
import { offlineEnv, rerunWithoutNetwork, treePss } from './support/host-run.mjs';

const here = fileURLToPath(import.meta.url);
rerunWithoutNetwork(here);

if (!process.env.DISPLAY) {
  const r = spawnSync('xvfb-run', ['-a', '-s', '-screen 0 2400x1600x24', process.execPath, here], { stdio: 'inherit' });
  process.exit(r.status ?? 1);
}

const RUNS = 3;

const build = buildHost('build-bench', { testing: true });
const minimal = buildMinimalView(build);

// Samples until the sum holds still (ten samples 200 ms apart within 1 %),
// at most 30 s; answers the last sample.
async function idlePss(pid) {
  const samples = [];
  const until = Date.now() + 30_000;
  for (;;) {
    samples.push(treePss(pid));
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
  const host = new HostProcess(join(build, 'quillmark'), offlineEnv(env));
  try {
    await host.whenLoaded(WAIT_FOR_DISCOVER);
    return await idlePss(host.child.pid);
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
    return await idlePss(child.pid);
  } finally {
    child.stdin.end();
    await withLimit(exited, 'the minimal window to exit').catch(() => child.kill('SIGKILL'));
    rmSync(home, { recursive: true, force: true });
  }
}

const WRITE_BYTES = 300e6;

// A server for the video the export fetches.
async function videoServer() {
  const video = Buffer.alloc(WRITE_BYTES, 0x42);
  const server = createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'video/mp4', 'Content-Length': video.length, 'Access-Control-Allow-Origin': '*' });
    res.end(video);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}/film.mp4`, close: () => server.close() };
}

// Samples the tree every 20 ms while `work` runs; answers the peaks (the
// host process alone, and the tree summed) and the idle figures before it.
async function peakDuring(pid, work) {
  const idle = await idlePss(pid);
  let peakHost = idle.byPid.get(pid) ?? 0;
  let peakTree = idle.kib;
  let sampling = true;
  const sampler = (async () => {
    while (sampling) {
      const now = treePss(pid);
      peakHost = Math.max(peakHost, now.byPid.get(pid) ?? 0);
      peakTree = Math.max(peakTree, now.kib);
      await new Promise((r) => setTimeout(r, 20));
    }
  })();
  try {
    await work();
  } finally {
    sampling = false;
    await sampler;
  }
  return { host: peakHost - (idle.byPid.get(pid) ?? 0), tree: peakTree - idle.kib };
}

// The interface's export of one 300 MB video into a folder picked in the dialog.
async function measureExport() {
  const { home, env } = isolatedHome('quill-mem-write-', { GTK_USE_PORTAL: '0' });
  const server = await videoServer();
  const host = new HostProcess(join(build, 'quillmark'), offlineEnv(env));
  try {
    const { xid } = await host.event('window');
    await host.ready();
    await host.js(`history.pushState(null, '', '/canvas/bench-export'); dispatchEvent(new PopStateEvent('popstate')); return null;`);
    await host.js(`
      const until = Date.now() + 45000;
      while (!(window.__debugCanvasStore && document.querySelector('.tc-toggle'))) {
        if (Date.now() > until) throw new Error('no canvas page: ' + location.href);
        await new Promise((r) => setTimeout(r, 25));
      }
      window.__debugCanvasStore.setState({ nodes: [{ id: 'bench-film', type: 'video', position: { x: 0, y: 0 },
        data: { kind: 'video', label: '成片', status: 'done', result: ${JSON.stringify(server.url)}, prompt: '成片' } }], edges: [] });
      return null;`);
    await pressInPage(host, xid, '.tc-toggle');
    await until('the task panel', () => host.js(`return !!document.querySelector('.tc-panel');`));
    const picked = join(home, 'exports');
    mkdirSync(picked);
    let hint = '';
    const peak = await peakDuring(host.child.pid, async () => {
      await pressInPage(host, xid, '.tc-panel [title="导出全部产物"]');
      await answerFolderPicker(picked);
      hint = await until('the export to end', () => host.js(`const t = document.querySelector('.tc-hint')?.textContent; return t && t.startsWith('已导出') ? t : null;`), 120000);
    });
    const dir = hint.replace(/^已导出 \d+ 个产物到 /, '');
    const size = statSync(join(dir, '成片-film.mp4'), { throwIfNoEntry: false })?.size ?? 0;
    if (size !== WRITE_BYTES) throw new Error(`the exported file has ${size} bytes (${hint})`);
    return peak;
  } finally {
    await host.close().catch(() => host.kill());
    server.close();
    rmSync(home, { recursive: true, force: true });
  }
}

// The same 300 MB in one bridge call, as any page script may make it.
async function measureOneCall() {
  const { home, env } = isolatedHome('quill-mem-call-');
  const host = new HostProcess(join(build, 'quillmark'), offlineEnv(env));
  try {
    await host.ready();
    // The page has the bytes before the call: the peak is what the write adds.
    await host.js(`window.__big = new Uint8Array(${WRITE_BYTES}).fill(66); return null;`);
    return await peakDuring(host.child.pid, () =>
      host.js(`
        await window.desktopBridge.invoke('fs.write_file', window.__big, { headers: { path: 'one-call.bin', options: '{"baseDir":14}' } });
        return null;`),
    );
  } finally {
    await host.close().catch(() => host.kill());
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
console.log(`idle memory after /discover (PSS, process and web-view processes summed; network cut off; median of ${RUNS})`);
console.log(`  quillmark:          ${mib(h).padStart(7)} MiB in ${hostRuns[0].processes} processes`);
console.log(`  minimal web view:   ${mib(m).padStart(7)} MiB in ${minimalRuns[0].processes} processes`);
console.log(`  ratio:              ${(h / m).toFixed(2)} (goal at most 1.10)`);

const wm = await startWindowManager(process.env);
try {
  const exported = await measureExport();
  const oneCall = await measureOneCall();
  const bound = (1.5 * WRITE_BYTES) / 1024;
  const share = (kib) => ((kib * 1024) / WRITE_BYTES).toFixed(2);
  console.log(`peak memory above idle while 300 MB are written to a file (PSS; bound ${mib(bound)} MiB = 1.5 times the file)`);
  console.log(`  the interface's export, host process:       ${mib(exported.host).padStart(7)} MiB  (${share(exported.host)} x the file; ${exported.host <= bound ? 'within' : 'OVER'} the bound)`);
  console.log(`  the interface's export, all processes:      ${mib(exported.tree).padStart(7)} MiB  (${share(exported.tree)} x; the page holds the fetched video itself)`);
  console.log(`  one bridge call of 300 MB the page holds, host process:  ${mib(oneCall.host).padStart(7)} MiB  (${share(oneCall.host)} x; ${oneCall.host <= bound ? 'within' : 'OVER'} the bound)`);
  console.log(`  one bridge call of 300 MB the page holds, all processes: ${mib(oneCall.tree).padStart(7)} MiB  (${share(oneCall.tree)} x; ${oneCall.tree <= bound ? 'within' : 'OVER'} the bound)`);
} finally {
  wm.kill();
}
