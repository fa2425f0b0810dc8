#!/usr/bin/env node
// Smoke test of the real desktop executable under a virtual display.
//
//   xvfb-run -a node host/smoke/smoke.mjs <quillmark executable> [--window-manager]
//
// It needs a host built with -DQUILL_TESTING=ON: that build reads JSON lines on
// standard input ({"id","js"} runs a function body in the page, {"id","close"}
// closes the window) and prints the answers and its events as JSON lines.
// HOME and the XDG folders point into a temporary folder.
//
// Without --window-manager: no display gives exit code 101; the window opens
// and the page renders /discover with the bridge; local storage written in one
// run is read in the next; closing the window exits 0.
// With --window-manager (an openbox session is started): the title bar's drag
// region moves the frameless window and a double press on it maximises and
// restores it; its edges resize it, never below the minimum size.

import { spawnSync } from 'node:child_process';
import { statSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { HostProcess, checks, isolatedHome, removeTree, startWindowManager, xdotool } from './driver.mjs';

const exe = process.argv[2];
const withWindowManager = process.argv.includes('--window-manager');

const { check, finish } = checks();
const { home, env } = isolatedHome('quill-smoke-');

class Host extends HostProcess {
  constructor(extraEnv = {}) {
    super(exe, { ...env, ...extraEnv });
  }
  js(body) {
    return super.js(body.includes('idb(') ? IDB_HELPER + body : body);
  }
  /** The start route, once the page has loaded. */
  discover() {
    return this.whenLoaded(WAIT_FOR_DISCOVER);
  }
}

// One request on the object store "smoke" of the database "quill-smoke".
const IDB_HELPER = `
  const idb = (mode, act) => new Promise((resolve, reject) => {
    const open = indexedDB.open('quill-smoke', 1);
    open.onupgradeneeded = () => open.result.createObjectStore('smoke');
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const tx = open.result.transaction('smoke', mode);
      const req = act(tx.objectStore('smoke'));
      tx.oncomplete = () => { open.result.close(); resolve(req.result); };
      tx.onerror = () => reject(tx.error);
    };
  });
`;

// Waits in the page (re-checking on every frame) until the interface has
// rendered the start route.
const WAIT_FOR_DISCOVER = `
  const until = Date.now() + 45000;
  for (;;) {
    const root = document.getElementById('root');
    if (location.pathname === '/discover' && root && root.childElementCount > 0 && root.innerText.trim() !== '' &&
        !root.querySelector('[data-first-frame]')) {
      return { path: location.pathname, origin: location.origin, title: document.title, secure: isSecureContext };
    }
    if (Date.now() > until) throw new Error('the start route did not render: ' + location.href);
    await new Promise((r) => setTimeout(r, 25));
  }`;

function geometry(xid) {
  const out = xdotool('getwindowgeometry', '--shell', String(xid));
  const get = (k) => Number(out.match(new RegExp(`${k}=(-?\\d+)`))[1]);
  return { x: get('X'), y: get('Y'), width: get('WIDTH'), height: get('HEIGHT') };
}
// Presses at `from` (root coordinates) and moves the pointer step by step
// until `changed` says the window reacted, then to `to`, and releases.
function dragPointer(xid, from, to, changed) {
  xdotool('mousemove', String(from.x), String(from.y));
  xdotool('mousedown', '1');
  let reacted = false;
  for (let i = 1; i <= 200 && !reacted; i++) {
    const f = Math.min(1, i / 20);
    xdotool('mousemove', String(Math.round(from.x + (to.x - from.x) * f)), String(Math.round(from.y + (to.y - from.y) * f)));
    reacted = changed(geometry(xid));
  }
  xdotool('mousemove', String(to.x), String(to.y));
  xdotool('mousemove', String(to.x), String(to.y + 1));
  xdotool('mousemove', String(to.x), String(to.y));
  xdotool('mouseup', '1');
  return reacted;
}

async function settle(xid, test) {
  // Geometry reaches the X server after the window manager acts; re-read it.
  for (let i = 0; i < 200; i++) {
    const g = geometry(xid);
    if (test(g)) return g;
    await new Promise((r) => setImmediate(r));
    spawnSync('xdotool', ['sync']);
  }
  return geometry(xid);
}

async function basics() {
  // 1. Without a display: exit code 101 and one line saying why.
  const noDisplay = { ...env };
  delete noDisplay.DISPLAY;
  delete noDisplay.WAYLAND_DISPLAY;
  const r = spawnSync(exe, [], { env: noDisplay, encoding: 'utf8', timeout: 30000, input: '' });
  check('no display exits 101', r.status === 101, `status ${r.status}`);
  check('no display says so in one line', /^quillmark: .*no display.*\n$/.test(r.stderr), JSON.stringify(r.stderr));

  // 2. First run: the window opens on the start route, the bridge answers.
  const token = `smoke-${process.pid}-${Date.now()}`;
  const first = new Host();
  try {
    await first.event('window');
    const page = await first.discover();
    check('page renders /discover from the app origin', page.path === '/discover' && page.origin === 'quillmark://localhost', JSON.stringify(page));
    check('the app origin is a secure context', page.secure === true);
    check('window title', page.title === 'Quillmark', page.title);
    const bridge = await first.js(`
      const out = {};
      out.version = await window.desktopBridge.invoke('app.version');
      const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode('quill'));
      out.digest = digest.byteLength;
      const errorOf = async (cmd, args) => { try { await window.desktopBridge.invoke(cmd, args); return null; } catch (e) { return e; } };
      out.acl = await errorOf('window.set_title', { title: 'x' });
      out.unknown = await errorOf('allow_export_dir2', {});
      out.grantHome = await errorOf('allow_export_dir', { path: ${JSON.stringify(home)} });
      // A frame cannot reach the bridge's key: the script is not injected there.
      const frame = document.createElement('iframe');
      frame.src = '/discover';
      document.body.appendChild(frame);
      await new Promise((r) => frame.addEventListener('load', r, { once: true }));
      out.frameBridge = frame.contentWindow.desktopBridge === undefined;
      frame.remove();
      // Progress channels deliver in index order and stop at the end marker.
      const got = [];
      const ref = window.desktopBridge.channel((m) => got.push(m));
      for (const p of [{ index: 0, message: 'a' }, { index: 2, message: 'c' }, { index: 1, message: 'b' },
                       { index: 3, end: true }, { index: 4, message: 'late' }]) window.__quillChannel(ref, p);
      out.channel = got.join('');
      // Which presses start a window drag (the press's default action is stopped).
      const box = document.createElement('div');
      box.innerHTML = '<div id="t" data-drag-region="true"><button id="b">x</button><span id="s">s</span></div>' +
        '<div data-drag-region="deep"><span id="d">d</span><span role="button" id="r">r</span></div>' +
        '<div data-drag-region="false" id="f"></div>';
      document.body.appendChild(box);
      const drags = (id, detail = 1, button = 0) => {
        const e = new MouseEvent('mousedown', { bubbles: true, cancelable: true, composed: true, button, detail });
        document.getElementById(id).dispatchEvent(e);
        return e.defaultPrevented;
      };
      out.drags = [drags('t'), drags('b'), drags('s'), drags('d'), drags('r'), drags('f'), drags('t', 1, 2)];
      box.remove();
      localStorage.setItem('quill-smoke', ${JSON.stringify(token)});
      await idb('readwrite', (store) => store.put(${JSON.stringify(token)}, 'token'));
      return out;`);
    check('app.version answers 0.1.0', bridge.version === '0.1.0', JSON.stringify(bridge));
    check('Web Crypto works', bridge.digest === 32);
    check('a command off the list is refused', bridge.acl === 'Command window.set_title not allowed by ACL', bridge.acl);
    check('an unknown host command is not found', bridge.unknown === 'Command allow_export_dir2 not found', bridge.unknown);
    check('allow_export_dir refuses a folder that was not picked', typeof bridge.grantHome === 'string' && bridge.grantHome.length > 0, bridge.grantHome);
    check('frames get no bridge', bridge.frameBridge === true);
    check('channel messages arrive in index order', bridge.channel === 'abc', bridge.channel);
    check('drag regions: the bar and deep children drag; buttons, plain children, "false" and right presses do not',
      JSON.stringify(bridge.drags) === JSON.stringify([true, false, false, true, false, false, false]), JSON.stringify(bridge.drags));
    const appData = join(env.XDG_CONFIG_HOME, 'com.tallowmere.studio');
    check('application-data folder created owner-only', existsSync(appData) && (statSync(appData).mode & 0o777) === 0o700);
    const exit = await first.close();
    check('closing the window exits 0', exit.code === 0, JSON.stringify(exit) + first.stderr);
  } finally {
    first.kill();
  }
  check('web view data kept apart from application data', existsSync(join(env.XDG_DATA_HOME, 'com.tallowmere.studio')));

  // 3. Second run: local storage persisted.
  const second = new Host();
  try {
    await second.discover();
    const stored = await second.js(`return [localStorage.getItem('quill-smoke'),
      await idb('readonly', (store) => store.get('token'))];`);
    check('local storage survives a restart', stored[0] === token, String(stored[0]));
    check('the browser database survives a restart', stored[1] === token, String(stored[1]));
    const exit = await second.close();
    check('second run exits 0', exit.code === 0, JSON.stringify(exit));
  } finally {
    second.kill();
  }
}

const doubleClickSeriesMs = 600;

/** Waits (a few seconds at most) until the page is `width` wide. */
function pageWidth(host, width) {
  return host.js(`
    const until = Date.now() + 10000;
    while (innerWidth !== ${width} && Date.now() < until) await new Promise((r) => setTimeout(r, 25));
    return innerWidth;`);
}

async function windowManager() {
  const wm = await startWindowManager(env);
  const host = new Host();
  try {
    const { xid } = await host.event('window');
    await host.discover();
    const spot = await host.dragSpot();
    check('the title bar has a drag region', spot !== null);
    if (!spot) return;
    const start = await settle(xid, (g) => g.width === 1440 && g.height === 900);
    check('window opens at 1440 x 900', start.width === 1440 && start.height === 900, JSON.stringify(start));

    const from = { x: start.x + spot.x, y: start.y + spot.y };
    const to = { x: from.x + 120, y: from.y + 70 };
    const moved = dragPointer(xid, from, to, (g) => g.x !== start.x || g.y !== start.y);
    const after = await settle(xid, (g) => g.x === start.x + 120 && g.y === start.y + 70);
    check('dragging the title bar moves the window', moved && after.x === start.x + 120 && after.y === start.y + 70,
      `${JSON.stringify(start)} -> ${JSON.stringify(after)}`);

    // What the page sees of the presses: when the last one came (the window system counts its
    // double-click time from there, however late a busy machine delivers them), and, should the
    // window not answer, whether a press missed the title bar.
    const recordPresses = () =>
      host.js(`window.__presses = [];
        if (!window.__pressesRecorded) addEventListener('mousedown', (e) => __presses.push({ detail: e.detail, x: e.clientX, y: e.clientY,
          at: e.target.getAttribute?.('data-drag-region') ?? e.target.tagName, t: performance.now() }), true);
        window.__pressesRecorded = true;
        return true;`);
    // A double press on the title bar maximises the window; another restores it.
    await recordPresses();
    const at = { x: after.x + spot.x, y: after.y + spot.y };
    xdotool('mousemove', String(at.x), String(at.y), 'click', '--repeat', '2', '--delay', '80', '1');
    const screen = xdotool('getdisplaygeometry').trim().split(/\s+/).map(Number);
    const maxed = await settle(xid, (g) => g.width === screen[0] && g.height === screen[1]);
    check('a double press on the title bar maximises', maxed.width === screen[0] && maxed.height === screen[1],
      JSON.stringify(maxed));
    // The page takes the new size a little after the window: the next press goes to the title
    // bar as it is drawn then.
    await pageWidth(host, screen[0]);
    const spotMax = (await host.dragSpot()) ?? spot;
    // Presses within the window system's double-click time (400 ms unless set otherwise) are one
    // series: a pair sent sooner would be its third and fourth press. A user's next double press
    // comes later than that, counted from when the page saw the first pair's last press.
    await host.js(`
      const until = Date.now() + 10000;
      while (__presses.length < 2 && Date.now() < until) await new Promise((r) => setTimeout(r, 25));
      const last = __presses.at(-1)?.t ?? performance.now();
      while (performance.now() - last < ${doubleClickSeriesMs}) await new Promise((r) => setTimeout(r, 25));
      return true;`);
    await recordPresses();
    const spotNow = { x: maxed.x + spotMax.x, y: maxed.y + spotMax.y };
    xdotool('mousemove', String(spotNow.x), String(spotNow.y), 'click', '--repeat', '2', '--delay', '80', '1');
    const restored = await settle(xid, (g) => g.width === 1440 && g.height === 900);
    const presses = restored.width === 1440 ? '' : ` spot ${JSON.stringify(spotMax)}, presses ${JSON.stringify(await host.js('return window.__presses'))}`;
    check('and a second one restores it', restored.width === 1440 && restored.height === 900, JSON.stringify(restored) + presses);
    Object.assign(after, restored);
    await pageWidth(host, 1440);

    // The bottom-right corner grip: larger, then far smaller than allowed.
    const corner = { x: after.x + after.width - 2, y: after.y + after.height - 2 };
    const grown = { x: corner.x + 80, y: corner.y + 40 };
    const resized = dragPointer(xid, corner, grown, (g) => g.width !== after.width);
    const big = await settle(xid, (g) => g.width === after.width + 80 && g.height === after.height + 40);
    check('the window resizes from its corner', resized && big.width === after.width + 80 && big.height === after.height + 40,
      `${JSON.stringify(after)} -> ${JSON.stringify(big)}`);

    const corner2 = { x: big.x + big.width - 2, y: big.y + big.height - 2 };
    dragPointer(xid, corner2, { x: corner2.x - 900, y: corner2.y - 700 }, (g) => g.width !== big.width);
    const small = await settle(xid, (g) => g.width === 1024 && g.height === 680);
    check('never smaller than 1024 x 680', small.width === 1024 && small.height === 680, JSON.stringify(small));

    const exit = await host.close();
    check('closing exits 0', exit.code === 0);
  } finally {
    host.kill();
    wm.kill();
  }
}

try {
  await (withWindowManager ? windowManager() : basics());
} catch (error) {
  check('smoke run', false, error.stack || String(error));
} finally {
  removeTree(home);
}
finish();
