// A film of six 1 s 640×360 clips made by the desktop host from the task
// centre, from the moment the folder dialog closes until the hint reports
// the film, against the clips' total length (6 s): the browser's recorder
// needs at least that long. Goal: at most 0.5 × the clips' length, with the
// frame count exact. The same again while two busy processes per core run.
// Runs under its own virtual display when there is none.
//
// Builds the host in release form with its control channel (host/build-bench),
// or uses the executable named by QM_HOST.
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { availableParallelism, loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { HostProcess, answerFolderPicker, isolatedHome, startWindowManager, until } from '../host/smoke/driver.mjs';
import { buildHost } from './support/host-build.mjs';

const here = fileURLToPath(import.meta.url);
if (!process.env.DISPLAY) {
  const r = spawnSync('xvfb-run', ['-a', '-s', '-screen 0 2400x1600x24', process.execPath, here], { stdio: 'inherit' });
  process.exit(r.status ?? 1);
}

const CLIPS = 6;
const FPS = 30;
const ROUNDS = Number(process.env.QM_BENCH_ROUNDS ?? 3);
const colours = ['red', 'lime', 'blue', 'yellow', 'magenta', 'cyan'];

const exe = process.env.QM_HOST ?? join(buildHost('build-bench', { testing: true }), 'quillmark');
const media = mkdtempSync(join(tmpdir(), 'quill-film-bench-'));
for (let i = 0; i < CLIPS; i++) {
  const r = spawnSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-nostdin', '-y', '-f', 'lavfi', '-i', `color=c=${colours[i]}:s=640x360:r=${FPS}:d=1`,
    '-f', 'lavfi', '-i', 'sine=frequency=220:duration=1', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-movflags', '+faststart', '-shortest', join(media, `clip-${i}.mp4`)]);
  if (r.status !== 0) throw new Error(String(r.stderr));
}
spawnSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-nostdin', '-y', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=2', '-c:a', 'libmp3lame', join(media, 'music.mp3')]);

const server = createServer((req, res) => {
  try {
    const body = readFileSync(join(media, new URL(req.url, 'http://x').pathname.slice(1).replace(/[/\\]/g, '')));
    res.writeHead(200, { 'Access-Control-Allow-Origin': '*', 'Content-Length': body.length }).end(body);
  } catch {
    res.writeHead(404, { 'Access-Control-Allow-Origin': '*' }).end();
  }
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const base = `http://127.0.0.1:${server.address().port}`;

const { home, env } = isolatedHome('quill-film-bench-', { GTK_USE_PORTAL: '0' });
const wm = await startWindowManager(env);
const host = new HostProcess(exe, env);

/** CPU seconds used so far by the host and each process it started (the web view's), by name. */
function cpuSeconds(pid) {
  const out = {};
  const visit = (p) => {
    try {
      const stat = readFileSync(`/proc/${p}/stat`, 'utf8');
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      out[name] = (out[name] ?? 0) + (Number(fields[11]) + Number(fields[12])) / 100;
      const kids = spawnSync('pgrep', ['-P', String(p)], { encoding: 'utf8' }).stdout.trim().split('\n').filter(Boolean);
      for (const k of kids) visit(Number(k));
    } catch {
      /* gone */
    }
  };
  visit(pid);
  return out;
}

function frameCount(path) {
  const r = spawnSync('ffprobe', ['-v', 'error', '-count_frames', '-select_streams', 'v:0', '-show_entries', 'stream=nb_read_frames', '-of', 'csv=p=0', path], { encoding: 'utf8' });
  return Number(r.stdout.trim());
}

/** One film through the task centre; answers its seconds from the dialog closing to the hint, and its frames. */
async function oneFilm(round, load) {
  const picked = join(home, `out-${load}-${round}`);
  mkdirSync(picked);
  await host.js(`
    if (!document.querySelector('.tc-panel')) document.querySelector('.tc-toggle').click();
    while (!document.querySelector('.tc-panel [title="合成成片（${CLIPS} 段）"]')) await new Promise((r) => setTimeout(r, 25));
    document.querySelector('.tc-panel [title="合成成片（${CLIPS} 段）"]').click();
    return null;`);
  await answerFolderPicker(picked);
  const started = performance.now();
  const cpuBefore = cpuSeconds(host.child.pid);
  const hint = await until('the film', () => host.js(`const t = document.querySelector('.tc-hint')?.textContent ?? ''; return t.startsWith('成片已导出') || t.startsWith('第 ') ? t : null;`), 300000);
  const seconds = (performance.now() - started) / 1000;
  const cpuAfter = cpuSeconds(host.child.pid);
  const cpu = Object.fromEntries(Object.entries(cpuAfter).map(([k, v]) => [k, v - (cpuBefore[k] ?? 0)]));
  const files = readdirSync(picked);
  if (!hint.startsWith('成片已导出') || files.length !== 1) throw new Error(`no film: ${hint} ${files.join(', ')}`);
  // The hint goes 8 s after the end; the next round waits for a clear line.
  await until('the hint to clear', () => host.js(`return !document.querySelector('.tc-hint');`), 30000);
  return { seconds, cpu, frames: frameCount(join(picked, files[0])) };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
try {
  const { xid } = await host.event('window');
  void xid;
  await host.ready();
  await host.js(`history.pushState(null, '', '/canvas/c-filmbench'); dispatchEvent(new PopStateEvent('popstate')); return null;`);
  await until('the canvas page', () => host.js(`return window.__debugCanvasStore?.getState().activePageId === 'c-filmbench';`), 30000);
  await host.js(`
    const nodes = Array.from({ length: ${CLIPS} }, (_, i) => ({ id: 'clip-' + i, type: 'video', position: { x: i * 420, y: 100 },
      data: { kind: 'video', status: 'done', label: '片段 ' + (i + 1), result: '${base}/clip-' + i + '.mp4' } }));
    nodes.push({ id: 'music', type: 'audio', position: { x: 0, y: 600 }, data: { kind: 'audio', status: 'done', result: '${base}/music.mp3' } });
    window.__debugCanvasStore.setState({ nodes, edges: [] });
    return null;`);
  const rows = [];
  for (const load of ['idle', 'busy']) {
    const busy = load === 'busy' ? Array.from({ length: 2 * availableParallelism() }, () => spawn('timeout', ['600', 'sh', '-c', 'while :; do :; done'], { stdio: 'ignore' })) : [];
    try {
      const runs = [];
      for (let round = 0; round < ROUNDS; round++) runs.push(await oneFilm(round, load));
      rows.push({ load, seconds: median(runs.map((r) => r.seconds)), frames: runs.map((r) => r.frames), cpu: runs.at(-1).cpu, loadavg: loadavg()[0] });
    } finally {
      for (const p of busy) p.kill('SIGTERM'); // timeout passes it on to its loop; a SIGKILL would leave the loop running
    }
  }
  const length = CLIPS;
  console.log(`film of ${CLIPS} clips of 1 s at 640×360 with music, press to file (median of ${ROUNDS}), against the clips' length of ${length} s:`);
  for (const r of rows) {
    const exact = r.frames.every((f) => f === CLIPS * FPS);
    console.log(`  ${r.load.padEnd(4)}  ${r.seconds.toFixed(2)} s  = ${(r.seconds / length).toFixed(2)} × the length (goal ≤ 0.50)   frames ${r.frames.join('/')} (exact: ${CLIPS * FPS}) ${exact ? 'ok' : 'WRONG'}`);
    const cpu = Object.values(r.cpu).reduce((a, b) => a + b, 0);
    console.log(`        CPU seconds used meanwhile: ${Object.entries(r.cpu).map(([k, v]) => `${k} ${v.toFixed(2)}`).join(', ')} = ${(cpu / length).toFixed(2)} × the length; machine load ${r.loadavg.toFixed(0)} on ${availableParallelism()} cores`);
  }
  await host.close();
} finally {
  host.kill();
  wm.kill();
  server.close();
  rmSync(media, { recursive: true, force: true });
  rmSync(home, { recursive: true, force: true });
}
