#!/usr/bin/env node
// The message bridge and its services in the real executable, under a
// virtual display with a window manager:
//
//   xvfb-run -a node tests/host/bridge-host.mjs <quillmark executable>
//
// Needs a host built with -DQUILL_TESTING=ON (its control channel on standard
// input runs scripts in the page). HOME and the XDG folders point into a
// temporary folder. The folder picker is the real GTK dialog, answered by
// typing into it with xdotool.

import { spawnSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { HostProcess, answerFolderPicker, ceiling, checks, isolatedHome, pressInPage, removeTree, startWindowManager, tool, until, withLimit, xdotool } from '../../host/smoke/driver.mjs';
import { treePss } from '../../bench/support/host-run.mjs';
import { bytes, call, json, withReadyHost } from './support.mjs';

const exe = process.argv[2];

const { check, settle } = checks();
const { home, env } = isolatedHome('quill-bridge-', { GTK_USE_PORTAL: '0' });
const appData = join(env.XDG_CONFIG_HOME, 'com.tallowmere.studio');

// The system's browser, as far as this session knows: a handler for http and
// https that writes down each address it is given.
const browserLog = join(home, 'browser.log');
function installTestBrowser() {
  const script = join(home, 'test-browser.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${browserLog}'\n`);
  chmodSync(script, 0o755);
  const apps = join(env.XDG_DATA_HOME, 'applications');
  mkdirSync(apps, { recursive: true });
  writeFileSync(join(apps, 'quill-test-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Test browser\nExec=${script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`);
  mkdirSync(env.XDG_CONFIG_HOME, { recursive: true });
  writeFileSync(join(env.XDG_CONFIG_HOME, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=quill-test-browser.desktop\nx-scheme-handler/https=quill-test-browser.desktop\n');
}
const browserOpened = () => (existsSync(browserLog) ? readFileSync(browserLog, 'utf8').split('\n').filter(Boolean) : []);

// An outside web server that counts what it is asked.
async function outsideServer() {
  const seen = [];
  const server = createServer((req, res) => {
    seen.push(req.url);
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end('<title>outside</title><p>outside</p>');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { seen, url: (path) => `http://127.0.0.1:${server.address().port}${path}`, close: () => server.close() };
}

// Visible windows of the host's X client, its main window's children
// included. A dialog may carry neither a name nor a process id; it is known by
// its X client, whose part of every window id is the same.
function hostWindows(mainXid) {
  const r = spawnSync('xdotool', ['search', '--onlyvisible', '--name', '.*'], { encoding: 'utf8' });
  const client = (id) => Math.floor(Number(id) / 0x200000);
  return r.stdout.split('\n').filter(Boolean).filter((id) => client(id) === client(mainXid));
}

class Host extends HostProcess {
  constructor() {
    super(exe, env);
  }
}

function netState(xid) {
  return tool('xprop', '-id', String(xid), '_NET_WM_STATE');
}
const isMaximized = (xid) => /_NET_WM_STATE_MAXIMIZED_VERT/.test(netState(xid)) && /_NET_WM_STATE_MAXIMIZED_HORZ/.test(netState(xid));
const isHidden = (xid) => /_NET_WM_STATE_HIDDEN/.test(netState(xid));

async function files(host) {
  const version = await call(host, 'app.version', 'undefined');
  check('app.version answers 0.1.0', version.ok === '0.1.0', json(version));
  const refused = await call(host, 'dialog.save', '{}');
  check('a command off the list answers the ACL text', refused.error === 'Command dialog.save not allowed by ACL', json(refused));

  writeFileSync(join(appData, 'canvas-state.json'), 'old');
  const opts = { headers: { path: 'canvas-state.tmp.json', options: '{"baseDir":14}' } };
  const w = await call(host, 'fs.write_text_file', bytes('{"画布":2}'), opts);
  check('write_text_file in the application-data folder', w.ok === null, json(w));
  check('the file is on disk', existsSync(join(appData, 'canvas-state.tmp.json')));
  const mv = await call(host, 'fs.rename', json({ oldPath: 'canvas-state.tmp.json', newPath: 'canvas-state.json', options: { oldPathBaseDir: 14, newPathBaseDir: 14 } }));
  check('rename over the old file', mv.ok === null && readFileSync(join(appData, 'canvas-state.json'), 'utf8') === '{"画布":2}', json(mv));
  const rd = await host.js(`
    const b = await window.desktopBridge.invoke('fs.read_text_file', { path: 'canvas-state.json', options: { baseDir: 14 } });
    return new TextDecoder().decode(b);`);
  check('read_text_file answers the bytes', rd === '{"画布":2}', rd);
  const escape = await call(host, 'fs.write_text_file', bytes('x'), { headers: { path: encodeURIComponent('../escape.txt'), options: '{"baseDir":14}' } });
  check('".." is refused', /^Unsafe PathBuf: /.test(escape.error ?? ''), json(escape));
}

async function exportFolder(host, xid) {
  const picked = join(home, 'exports [1]');
  mkdirSync(picked);
  const manifest = join(picked, 'canvas-export-1', 'manifest.json');
  const grantEarly = await call(host, 'allow_export_dir', json({ path: picked }));
  check('allow_export_dir with a folder the picker did not return is refused', typeof grantEarly.error === 'string', json(grantEarly));

  // Open the picker from the page and answer it in the dialog itself.
  await host.js(`window.__pick = window.desktopBridge.invoke('dialog.open', { options: { directory: true, multiple: false, title: '选择画布产物导出目录' } }); return null;`);
  await answerFolderPicker(picked);
  const chosen = await host.js(`return await window.__pick;`);
  check('dialog.open answers the picked folder', chosen === picked, json(chosen));

  const sub = json({ path: join(picked, 'canvas-export-1'), options: { recursive: true } });
  const before = await call(host, 'fs.write_text_file', bytes('{}'), { headers: { path: encodeURIComponent(manifest), options: 'undefined' } });
  check('below the picked folder is refused before allow_export_dir', /^forbidden path: /.test(before.error ?? ''), json(before));
  const grant = await call(host, 'allow_export_dir', json({ path: picked }));
  check('allow_export_dir with the picked folder', grant.ok === null, json(grant));
  const mk = await call(host, 'fs.mkdir', sub);
  const wr = await call(host, 'fs.write_text_file', bytes('{"count":0}'), { headers: { path: encodeURIComponent(manifest), options: 'undefined' } });
  check('a file can be written below it', mk.ok === null && wr.ok === null && readFileSync(manifest, 'utf8') === '{"count":0}', json([mk, wr]));
  void xid;
}

// A one-pixel picture, and a server for products given by address (with the
// cross-origin header the page needs to read them).
const PIXEL = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');
async function productServer() {
  const server = createServer((req, res) => {
    if (req.url?.startsWith('/poster.png')) {
      res.writeHead(200, { 'Content-Type': 'image/png', 'Access-Control-Allow-Origin': '*' });
      res.end(PIXEL);
    } else {
      res.writeHead(404, { 'Access-Control-Allow-Origin': '*' }).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: (path) => `http://127.0.0.1:${server.address().port}${path}`, close: () => server.close() };
}

// The task centre's export of all products into a folder picked in the real dialog.
async function exportFromTaskCentre(host, xid) {
  const server = await productServer();
  try {
    await host.js(`history.pushState(null, '', '/canvas/host-export'); dispatchEvent(new PopStateEvent('popstate')); return null;`);
    await host.js(`
      const until = Date.now() + ${ceiling(45000)};
      while (!(window.__debugCanvasStore && document.querySelector('.canvas-wrapper .react-flow__pane') && document.querySelector('.tc-toggle'))) {
        if (Date.now() > until) throw new Error('no canvas page: ' + location.href);
        await new Promise((r) => setTimeout(r, 25));
      }
      return null;`);
    const products = [
      { id: 'host-text', kind: 'text', label: '开场旁白', result: '雨夜，霓虹灯下。' },
      { id: 'host-table', kind: 'table', label: '镜头表', result: '| 镜头 | 时长 |\n| --- | --- |' },
      { id: 'host-inline', kind: 'image', label: '分镜/01: 开场', result: `data:image/png;base64,${PIXEL.toString('base64')}` },
      { id: 'host-poster', kind: 'image', label: '海报', result: server.url('/poster.png?v=1') },
      { id: 'host-gone', kind: 'image', label: '丢失', result: server.url('/gone.exe') },
    ];
    await host.js(`
      const store = window.__debugCanvasStore;
      store.setState({ nodes: ${json(products)}.map((p, i) => ({ id: p.id, type: p.kind, position: { x: i * 420, y: 0 },
        data: { kind: p.kind, label: p.label, status: 'done', result: p.result, prompt: p.label } })), edges: [] });
      return null;`);
    await pressInPage(host, xid, '.tc-toggle');
    check('the task centre opens by its toggle',
      await until('the task panel', () => host.js(`return !!document.querySelector('.tc-panel');`), 10000).catch(() => false));
    const picked = join(home, 'products 导出');
    mkdirSync(picked);
    await pressInPage(host, xid, '.tc-panel [title="导出全部产物"]');
    await answerFolderPicker(picked);
    const hint = await until('the export hint', () => host.js(`const t = document.querySelector('.tc-hint')?.textContent; return t && t.startsWith('已导出') ? t : null;`), 30000);
    const m = /^已导出 4 个产物到 (.+\/canvas-export-\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d)$/.exec(hint);
    check('the hint names the new folder and the 4 files written', m !== null && m[1].startsWith(`${picked}/canvas-export-`), hint);
    if (!m) return;
    const dir = m[1];
    const onDisk = (name) => (existsSync(join(dir, name)) ? readFileSync(join(dir, name)) : null);
    check('the text product is on disk', onDisk('开场旁白-text.txt')?.toString('utf8') === '雨夜，霓虹灯下。');
    check('the table product is on disk as md', onDisk('镜头表-able.md')?.toString('utf8') === '| 镜头 | 时长 |\n| --- | --- |');
    check('the inline picture is on disk', onDisk('分镜-01-开场-line.png')?.equals(PIXEL) === true);
    check('the fetched picture is on disk', onDisk('海报-ster.png')?.equals(PIXEL) === true);
    const manifest = JSON.parse(onDisk('manifest.json')?.toString('utf8') ?? '{}');
    check('manifest.json counts the files written and lists the failed one with its address',
      manifest.total === 4 && manifest.items?.length === 5 && manifest.items[4].file === null && manifest.items[4].url === server.url('/gone.exe'),
      json(manifest));
    check('nothing with a program name was written', !spawnSync('ls', [dir], { encoding: 'utf8' }).stdout.includes('.exe'));
  } finally {
    server.close();
  }
}

async function restart(host) {
  const token = `restart-${Date.now()}`;
  await host.js(`localStorage.setItem('quill-restart', ${json(token)}); return null;`);
  const nextWindow = host.nextEvent('window');
  const nextLoad = host.nextEvent('loaded');
  // Neither the call nor this script answers: the program closes and starts again.
  host.child.stdin.write(`${JSON.stringify({ id: 0, js: "window.desktopBridge.invoke('process.restart'); return null;" })}\n`);
  const { xid } = await nextWindow;
  await host.ready(nextLoad);
  const stored = await host.js(`return localStorage.getItem('quill-restart');`);
  check('process.restart starts the program again, local storage flushed', stored === token, String(stored));
  return xid;
}

async function windowButtons(host, xid) {
  // A double press on the title bar's drag region toggles maximise.
  const spot = await host.dragSpot();
  check('the title bar has a drag region', spot !== null);
  if (spot) {
    xdotool('mousemove', '--window', String(xid), String(spot.x), String(spot.y));
    xdotool('click', '--repeat', '2', '--delay', '80', '1');
    await until('maximised by a double press', () => isMaximized(xid));
    check('a double press on the drag region maximises', true);
    // Pressed right after the first pair, the window system may count these
    // presses as the third and fourth of one series; a user's next double
    // press comes later, so press again until it is read as a pair.
    let restored = false;
    for (let attempt = 0; attempt < 5 && !restored; attempt += 1) {
      xdotool('mousemove', '--window', String(xid), String(spot.x), String(spot.y));
      xdotool('click', '--repeat', '2', '--delay', '80', '1');
      restored = await until('restored by a second double press', () => !isMaximized(xid), 3000).catch(() => false);
    }
    check('a second double press restores', restored);
  }

  // The title bar's own buttons, through the bridge.
  // The click runs after the answer, so a window that closes still answers.
  const press = (label) => host.js(`
    const b = [...document.querySelectorAll('button')].find((el) => el.getAttribute('aria-label') === ${json(label)} || el.title === ${json(label)});
    if (!b) return false;
    setTimeout(() => b.click(), 0);
    return true;`);
  const labels = await host.js(`return [...document.querySelectorAll('[data-drag-region] button, button')].map((b) => b.getAttribute('aria-label') || b.title).filter(Boolean);`);
  const find = (re) => labels.find((l) => re.test(l));
  const maxLabel = find(/最大化|还原/);
  if (maxLabel && (await press(maxLabel))) {
    await until('maximised by its button', () => isMaximized(xid));
    check('the maximise button maximises the real window', true);
    await press(find(/最大化|还原/));
    await until('restored by its button', () => !isMaximized(xid));
    check('pressing it again restores', true);
  } else {
    check('the title bar has a maximise button', false, json(labels));
  }
  const minLabel = find(/最小化/);
  if (minLabel && (await press(minLabel))) {
    await until('minimised', () => isHidden(xid));
    check('the minimise button minimises the real window', true);
    xdotool('windowactivate', String(xid));
    await until('shown again', () => !isHidden(xid));
  } else {
    check('the title bar has a minimise button', false, json(labels));
  }
  const closeLabel = find(/关闭/);
  if (closeLabel) {
    await press(closeLabel);
    const exit = await withLimit(host.exited, 'exit after the close button');
    check('the close button ends the program with code 0', exit.code === 0, json(exit) + host.stderr);
  } else {
    check('the title bar has a close button', false, json(labels));
  }
}


// The control channel runs its scripts as though the user had just acted;
// this waits in the page until that has lapsed, so what follows is a script
// acting on its own.
const NO_USER_ACTION = `while (navigator.userActivation.isActive) await new Promise((r) => setTimeout(r, 50));`;

// alert(), confirm() and prompt() answer at once and show nothing.
async function pageDialogs(host, xid) {
  const before = new Set(hostWindows(xid));
  const newWindows = () => hostWindows(xid).filter((id) => !before.has(id));
  const started = Date.now();
  const answered = host.js(`
    const t0 = performance.now();
    const confirmed = confirm('确定删除这个项目吗？');
    const alerted = alert('提示');
    const named = prompt('名称', '默认名称');
    return { confirmed, alerted: alerted === undefined, named, ms: performance.now() - t0 };`);
  // A dialog that does open holds the page: the run cannot go on.
  let settled = false;
  answered.then(() => (settled = true), () => (settled = true));
  while (!settled) {
    const opened = newWindows();
    if (opened.length || Date.now() - started > ceiling(10000)) {
      check('page dialogs open no window and answer', false, opened.length ? `new windows ${opened.join(' ')}` : `no answer within ${ceiling(10000) / 1000} s`);
      throw new Error('a page dialog holds the page');
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  const r = await answered;
  check('confirm() answers false, prompt() null, alert() nothing', r.confirmed === false && r.named === null && r.alerted, json(r));
  // A fixed bound, not a stretched ceiling: answered by the host without
  // showing anything, the three take a few milliseconds on any machine; a
  // dialog shown and closed again by a timer would take a good part of it.
  check('page dialogs answer at once', r.ms < 1000, `${Math.round(r.ms)} ms`);
  check('page dialogs open no window', newWindows().length === 0, newWindows().join(' '));
}

// The view stays on the app origin; a link the user follows opens in the browser.
async function navigation(host, xid) {
  const outside = await outsideServer();
  try {
    const navigations = () => host.events.filter((e) => e.event === 'navigation' || (e.event === 'loaded' && !e.uri.startsWith('quillmark:')));
    const next = async (action) => {
      const seen = navigations().length;
      await action();
      return until('the view to decide on the navigation', () => navigations()[seen] ?? null);
    };
    // The engine may still count a script as the user's for a moment after the
    // control channel's call (it judges that apart from userActivation); such
    // a try shows nothing about scripts acting alone, so it is made again.
    let byScript;
    for (let tries = 0; tries < 5; tries++) {
      byScript = await next(() => host.js(`${NO_USER_ACTION} location.href = ${json(outside.url('/by-script'))}; return null;`));
      if (byScript.gesture !== true) break;
    }
    check('a script cannot send the view to an outside address', byScript.event === 'navigation' && byScript.gesture === false && byScript.verdict === 'refused', json(byScript));
    const popup = await host.js(`${NO_USER_ACTION} return window.open(${json(outside.url('/popup'))}) === null;`);
    check('a script cannot open an outside window', popup === true);
    const page = await host.js(`return location.origin + location.pathname;`);
    check('the view stays on /discover', page === 'quillmark://localhost/discover', page);

    // A real click on a link: the system's browser gets the address.
    const linkUrl = outside.url('/clicked');
    const spot = await host.js(`
      const a = document.createElement('a');
      a.href = ${json(linkUrl)};
      a.textContent = '外部链接';
      a.id = 'outside-link';
      Object.assign(a.style, { position: 'fixed', left: '600px', top: '400px', zIndex: 99999, padding: '20px', background: '#fff' });
      document.body.appendChild(a);
      const r = a.getBoundingClientRect();
      return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`);
    const clicked = await next(() => {
      xdotool('mousemove', '--window', String(xid), String(spot.x), String(spot.y));
      xdotool('click', '1');
    });
    check('a link the user clicks goes to the browser', clicked.event === 'navigation' && clicked.verdict === 'browser', json(clicked));
    const inBrowser = await until('the browser to be handed the link', () => (browserOpened().includes(linkUrl) ? true : null)).catch(() => false);
    check('the system browser opens the clicked address', inBrowser, json(browserOpened()));
    await host.js(`document.getElementById('outside-link').remove(); return null;`);
    const after = await host.js(`return location.origin + location.pathname;`);
    check('the view is still on /discover after the click', after === 'quillmark://localhost/discover', after);
    check('the outside server was never asked', outside.seen.length === 0, json(outside.seen));
  } finally {
    outside.close();
  }
}

// Page scripts cannot read the clipboard; the user's own copy and paste work.
async function clipboard(host, xid) {
  const secret = `剪贴板-${process.pid}-${Date.now()}`;
  const field = await host.js(`
    const box = document.createElement('div');
    box.id = 'clip-test';
    Object.assign(box.style, { position: 'fixed', left: '300px', top: '300px', zIndex: 99999, background: '#fff' });
    box.innerHTML = '<textarea id="clip-src"></textarea><textarea id="clip-user"></textarea><textarea id="clip-script"></textarea>';
    document.body.appendChild(box);
    const src = document.getElementById('clip-src');
    src.value = ${json(secret)};
    const r = document.getElementById('clip-user').getBoundingClientRect();
    src.focus();
    src.select();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`);
  // The user copies, then pastes into the second field.
  xdotool('windowactivate', '--sync', String(xid));
  xdotool('key', 'ctrl+c');
  xdotool('mousemove', '--window', String(xid), String(field.x), String(field.y));
  xdotool('click', '1');
  xdotool('key', 'ctrl+v');
  const pasted = await host.js(`
    const until = Date.now() + ${ceiling(20000)};
    while (document.getElementById('clip-user').value === '' && Date.now() < until) await new Promise((r) => setTimeout(r, 25));
    return document.getElementById('clip-user').value;`);
  check("the user's own copy and paste work", pasted === secret, pasted);

  // A script, later, with no user action behind it.
  const read = await host.js(`
    ${NO_USER_ACTION}
    const target = document.getElementById('clip-script');
    target.focus();
    const pasted = document.execCommand('paste');
    let api;
    try { api = await navigator.clipboard.readText(); } catch (e) { api = 'refused: ' + e.name; }
    document.getElementById('clip-test').remove();
    return { pasted, value: target.value, api };`);
  check('a script cannot paste the clipboard', read.pasted === false && read.value === '', json(read));
  check('a script cannot read the clipboard', typeof read.api === 'string' && read.api.startsWith('refused') && !read.api.includes(secret), json(read));
}

// Folder pickers wait for the user on the main loop, not on the bridge's
// workers: with as many pickers open as there are workers at most, a 10 MiB
// write and an update check still answer within a second. On a machine too busy for
// that even with no picker open, within three times what they take then.
async function pickersHoldNothing(host) {
  const writeAndCheck = () => host.js(`
    const timed = async (what) => {
      const t0 = performance.now();
      const limit = new Promise((r) => setTimeout(() => r({ error: 'no answer within ${ceiling(45000) / 1000} s' }), ${ceiling(45000)}));
      const answer = await Promise.race([what().then((ok) => ({ ok: ok ?? null }), (error) => ({ error: String(error) })), limit]);
      return { ...answer, ms: Math.round(performance.now() - t0) };
    };
    const big = new Uint8Array(10 << 20).fill(120);
    const [write, update] = await Promise.all([
      timed(() => window.desktopBridge.invoke('fs.write_file', big, { headers: { path: 'big.bin', options: '{"baseDir":14}' } })),
      timed(() => window.desktopBridge.invoke('updater.check', {})),
    ]);
    return { write, update };`);
  const alone = await writeAndCheck();
  const titles = ['选择目录一', '选择目录二', '选择目录三', '选择目录四'];
  await host.js(`window.__picks = ${json(titles)}.map((title) =>
    window.desktopBridge.invoke('dialog.open', { options: { directory: true, multiple: false, title } }).catch((e) => 'error: ' + e));
    return null;`);
  const dialogOf = (title) => spawnSync('xdotool', ['search', '--onlyvisible', '--name', title], { encoding: 'utf8' }).stdout.trim().split('\n').pop();
  await until('the folder dialogs', () => titles.every((t) => dialogOf(t)) || null);
  const timed = await writeAndCheck();
  const within = (what) => Math.max(1000, 3 * alone[what].ms);
  check('a 10 MiB write answers while pickers are open', timed.write.ok === null && timed.write.ms < within('write'),
    `${json(timed.write)}; with no picker open ${json(alone.write)}`);
  check('the file is whole', existsSync(join(appData, 'big.bin')) && statSync(join(appData, 'big.bin')).size === 10 << 20);
  check('an update check answers while pickers are open', !/no answer/.test(timed.update.error ?? '') && timed.update.ms < within('update'),
    `${json(timed.update)}; with no picker open ${json(alone.update)}`);
  // The last dialog opened holds the input: cancel them from the last.
  for (const title of [...titles].reverse()) {
    const id = dialogOf(title);
    await until(`the dialog ${title} to close`, () => {
      if (!dialogOf(title)) return true;
      spawnSync('xdotool', ['windowactivate', '--sync', id]);
      spawnSync('xdotool', ['key', 'Escape']);
      return null;
    });
  }
  const picks = await host.js(`return await Promise.all(window.__picks);`);
  check('each cancelled picker answers null', picks.every((p) => p === null), json(picks));
}

// Only regular files are read or written: a named pipe is refused at once,
// and closing then ends the program within its 2 s.
async function specialFiles() {
  const fifo = join(appData, 'pipe');
  spawnSync('mkfifo', [fifo, join(appData, 'pipe-w')]);
  await withReadyHost(exe, env, async (host) => {
    const read = await call(host, 'fs.read_text_file', json({ path: 'pipe', options: { baseDir: 14 } }));
    check('reading a named pipe is refused at once', read.error === `failed to open file at path: ${fifo} with error: not a regular file`, json(read));
    // Nobody reads this pipe: opening it to write would wait for a reader.
    const write = await call(host, 'fs.write_text_file', bytes('x'), { headers: { path: 'pipe-w', options: '{"baseDir":14}' } });
    check('writing a named pipe is refused at once', write.error === `failed to open file at path: ${join(appData, 'pipe-w')} with error: not a regular file`, json(write));
    const started = Date.now();
    const exit = await withLimit(host.close(), 'exit with a write stuck on a pipe', 20000);
    const ms = Date.now() - started;
    check('closing ends the program within its 2 s', exit.code === 0 && ms < 5000, `${json(exit)} after ${ms} ms`);
  });
}

// A large read comes into the page without being held twice: the page's
// memory grows by about the file's size, not by twice it while the pieces read
// wait for the page's garbage collection.
async function largeRead() {
  const size = 200e6;
  const file = Buffer.alloc(size);
  for (let i = 0; i < size; i += 4096) file[i] = (i >> 12) & 0xff;
  mkdirSync(appData, { recursive: true });
  writeFileSync(join(appData, 'large-read.bin'), file);
  await withReadyHost(exe, env, async (host) => {
    const pid = host.child.pid;
    // The page at rest: its memory changes by less than 1 % over ten samples.
    const idle = await until('the page to come to rest', async () => {
      const samples = [];
      for (let i = 0; i < 10; i++) {
        samples.push(treePss(pid).kib);
        await new Promise((r) => setTimeout(r, 100));
      }
      return Math.max(...samples) - Math.min(...samples) <= Math.max(...samples) * 0.01 ? samples.at(-1) : null;
    }, 60000);
    let peak = idle;
    let reading = true;
    const sampler = (async () => {
      while (reading) {
        peak = Math.max(peak, treePss(pid).kib);
        await new Promise((r) => setTimeout(r, 20));
      }
    })();
    let read;
    try {
      read = await host.js(`
        const b = new Uint8Array(await window.desktopBridge.invoke('fs.read_text_file', { path: 'large-read.bin', options: { baseDir: 14 } }));
        let same = b.byteLength === ${size};
        for (let i = 0; same && i < b.length; i += 4096) same = b[i] === ((i >> 12) & 0xff);
        window.__kept = b;
        return same;`);
    } finally {
      reading = false;
      await sampler;
    }
    check('a 200 MB read answers the file\'s bytes', read === true, json(read));
    const share = ((peak - idle) * 1024) / size;
    check('and the program\'s memory grows by at most 1.5 times the file while it is read', share <= 1.5, `${share.toFixed(2)}× the file`);
  });
}

async function main() {
  installTestBrowser();
  const wm = await startWindowManager(env);
  const host = new Host();
  try {
    const { xid } = await host.event('window');
    await host.ready();
    await files(host);
    await pageDialogs(host, xid);
    await navigation(host, xid);
    await clipboard(host, xid);
    await pickersHoldNothing(host);
    await exportFolder(host, xid);
    await exportFromTaskCentre(host, xid);
    const restarted = await restart(host);
    await windowButtons(host, restarted);
    await specialFiles();
    await largeRead();
  } finally {
    host.kill();
    wm.kill();
  }
}

await settle('bridge run', main, () => removeTree(home));
