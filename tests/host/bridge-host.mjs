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
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { HostProcess, checks, isolatedHome, startWindowManager, tool, until, withLimit, xdotool } from '../../host/smoke/driver.mjs';

const exe = process.argv[2];

const { check, finish } = checks();
const { home, env } = isolatedHome('quill-bridge-', { GTK_USE_PORTAL: '0' });
const appData = join(env.XDG_CONFIG_HOME, 'com.tallowmere.studio');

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

// A bridge call from the page: {ok: value} or {error: text}.
function call(host, cmd, args, options) {
  return host.js(`
    try {
      const v = await window.desktopBridge.invoke(${JSON.stringify(cmd)}, ${args}, ${JSON.stringify(options ?? {})});
      return { ok: v === undefined ? null : v };
    } catch (e) { return { error: typeof e === 'string' ? e : String(e) }; }`);
}
const json = (v) => JSON.stringify(v);
const bytes = (text) => `new TextEncoder().encode(${JSON.stringify(text)})`;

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
  const dialog = await until('the folder dialog', () => {
    const r = spawnSync('xdotool', ['search', '--name', '选择画布产物导出目录'], { encoding: 'utf8' });
    return r.status === 0 ? r.stdout.trim().split('\n').pop() : null;
  });
  xdotool('windowactivate', '--sync', dialog);
  // Typed keys go to the focused window (the dialog ignores sent events).
  // Leave the "recent" view first: its location field selects nothing.
  xdotool('key', 'alt+Home');
  xdotool('key', 'ctrl+l');
  xdotool('type', '--delay', '5', picked + '/');
  // Return may first open the typed folder in the dialog; the next one then
  // chooses it (the dialog's default button).
  const dialogOpen = () => spawnSync('xdotool', ['search', '--name', '选择画布产物导出目录'], { encoding: 'utf8' }).status === 0;
  for (let i = 0; i < 4 && dialogOpen(); i++) {
    spawnSync('xdotool', ['windowactivate', '--sync', dialog]);
    spawnSync('xdotool', ['key', 'Return']);
    await until('the dialog to react', () => !dialogOpen() || null, 1000).catch(() => {});
  }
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

async function main() {
  const wm = await startWindowManager(env);
  const host = new Host();
  try {
    const { xid } = await host.event('window');
    await host.ready();
    await files(host);
    await exportFolder(host, xid);
    const restarted = await restart(host);
    await windowButtons(host, restarted);
  } finally {
    host.kill();
    wm.kill();
  }
}

try {
  await main();
} catch (error) {
  check('bridge run', false, error.stack || String(error));
} finally {
  rmSync(home, { recursive: true, force: true });
}
finish();
