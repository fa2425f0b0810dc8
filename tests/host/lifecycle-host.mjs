#!/usr/bin/env node
// The program's life on one profile in the real executable, under a virtual
// display with a window manager:
//
//   xvfb-run -a node tests/host/lifecycle-host.mjs <quillmark executable>
//
// - one window per profile: a second start brings the running window to the
//   front and exits 0; a start on another profile runs its own window;
// - a profile whose folders cannot be written: the window says, on every
//   page, that nothing is kept and names the folder (when the web view's
//   data folder is the one), and a second start still hands over;
// - closing ends the program with code 0 within its 2 s whatever is going
//   on: a folder picker open, a script of the page that never ends, a large
//   write or read, an update download;
// - what the user did just before closing (a prompt typed on a card, a key
//   typed in the settings, a wheel step that zoomed the canvas) is there at
//   the next start, whether the window manager or the title bar's close
//   button closes the window;
// - a result whose answer arrives once the close has begun is charged only
//   when it is written: at the next start it is on its card and charged once,
//   or nothing is charged, and no credit hold is left;
// - writes refuse named pipes, sockets and devices at once, keep only the
//   permission bits of a mode and refuse JSON arguments.
//
// Needs a host built with -DQUILL_TESTING=ON (its control channel runs
// scripts in the page; its updater takes a local endpoint and certificate
// authority from QUILL_TEST_UPDATE_*).

import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { createServer as createHttpsServer } from 'node:https';
import { createServer as createNetServer } from 'node:net';
import { join } from 'node:path';
import {
  HostProcess,
  answerFolderPicker,
  pressInPage,
  ceiling,
  checks,
  isolatedHome,
  removeTree,
  startWindowManager,
  tool,
  until,
  xdotool,
  withLimit,
} from '../../host/smoke/driver.mjs';
import {
  bytes,
  call,
  certificates,
  closeSettings,
  json,
  openKeysPanel,
  pageUntil,
  run,
  startFakeAi,
  startHost,
  typeGlobalEndpoint,
  typeInto,
  vaultKeys,
  withReadyHost,
} from './support.mjs';
import { CHARGE_CHECK_KEY, watchCreditWrites } from '../e2e/support/creditWrites.mjs';

const exe = process.argv[2];
const { check, settle } = checks();
const { home, env } = isolatedHome('quill-life-', { GTK_USE_PORTAL: '0' });
const appData = join(env.XDG_CONFIG_HOME, 'com.tallowmere.studio');

// What closing may take: the program's own 2 s, and room for a machine busy
// with other work to schedule its last steps. A program that does not end
// on its own never gets there.
const CLOSE_MS = 2000;
const CLOSE_SLACK_MS = 3000;

const netState = (xid) => tool('xprop', '-id', String(xid), '_NET_WM_STATE');
const activeWindow = () => Number.parseInt(tool('xprop', '-root', '_NET_ACTIVE_WINDOW').split('#')[1], 16);

const inAppData = (path, options = '{"baseDir":14}') => ({ headers: { path: encodeURIComponent(path), options } });

/** Closes the window (as the page or the window manager asks, or as `how` does it) and times the exit. */
async function timedClose(host, how = true) {
  const started = Date.now();
  if (typeof how === 'function') await how();
  else await host.send({ close: how });
  const exit = await withLimit(host.exited, 'the exit after closing', 20000).catch((e) => ({ error: String(e) }));
  const ms = Date.now() - started;
  console.log(`# closed in ${ms} ms`);
  return { ...exit, ms };
}
const closedInTime = (exit) => exit.code === 0 && exit.ms < CLOSE_MS + CLOSE_SLACK_MS;

/**
 * A second start on the profile `profileEnv` names, whose running window `xid` is minimised
 * beforehand: it opens no window and exits 0, and the running window comes
 * back to the front.
 */
async function secondStartHandsOver(xid, profileEnv, what) {
  tool('xdotool', 'windowminimize', String(xid));
  await until('the window to be minimised', () => /_NET_WM_STATE_HIDDEN/.test(netState(xid)));
  const second = new HostProcess(exe, profileEnv);
  const outcome = await withLimit(
    Promise.race([second.exited, second.event('window').then(() => 'a window')]),
    'the second start',
    30000,
  );
  second.kill();
  check(`${what}: a second start on the profile opens no window and exits 0`, outcome.code === 0, json(outcome) + second.stderr);
  const shown = await until('the running window to come back', () => !/_NET_WM_STATE_HIDDEN/.test(netState(xid)), 10000).catch(() => false);
  check(`${what}: the running window comes to the front for it`, shown && activeWindow() === xid, `${netState(xid)} active ${activeWindow()} window ${xid}`);
}

/** The text of the strip that says nothing is kept, when it is drawn in view and not covered; null without one. */
const unkeptBanner = (host) =>
  host.js(`
    const el = document.querySelector('.al-unkept');
    if (!el) return null;
    const r = el.getBoundingClientRect();
    const seen = r.width > 0 && r.height > 0 && r.top >= 0 && r.bottom <= innerHeight &&
      el.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));
    return seen ? el.textContent : 'drawn out of sight: ' + el.textContent;`);

const goTo = (host, path) => host.js(`history.pushState(null, '', ${json(path)}); dispatchEvent(new PopStateEvent('popstate')); return null;`);

async function oneWindowPerProfile() {
  const first = new HostProcess(exe, env);
  try {
    const { xid } = await first.event('window');
    await first.ready();
    check('a profile that can be written shows no notice that nothing is kept', (await unkeptBanner(first)) === null);
    await secondStartHandsOver(xid, env, 'a writable profile');
    check('the running program goes on', (await first.js('return location.pathname')) === '/discover');

    // Another profile: its own folders, its own window.
    const otherHome = join(home, 'other');
    const other = new HostProcess(exe, {
      ...env,
      XDG_CONFIG_HOME: join(otherHome, 'config'),
      XDG_DATA_HOME: join(otherHome, 'data'),
    });
    try {
      const ownWindow = await other.event('window').catch(() => null);
      check('a start on another profile runs its own window', ownWindow !== null && ownWindow.xid !== xid, json(ownWindow));
      if (ownWindow) await other.ready();
      const otherExit = await timedClose(other);
      check('the other profile closes with code 0', closedInTime(otherExit), json(otherExit));
    } finally {
      other.kill();
    }
    const exit = await timedClose(first);
    check('the first closes with code 0', closedInTime(exit), json(exit));
    // Once it has ended, a start on the profile runs again.
    const third = new HostProcess(exe, env);
    try {
      check('after it has ended the next start opens its window', (await third.event('window').catch(() => null)) !== null);
      await third.ready();
    } finally {
      await timedClose(third);
      third.kill();
    }
  } finally {
    first.kill();
  }
}

/** Opens a canvas page in the running program and waits until the canvas shows it. */
async function openCanvasPage(host, page) {
  await host.js(`history.pushState(null, '', '/canvas/${page}'); dispatchEvent(new PopStateEvent('popstate')); return null;`);
  await pageUntil(host, 'the canvas page', `return window.__debugCanvasStore?.getState().activePageId === ${json(page)} && !!document.querySelector('.react-flow__pane');`);
}

/**
 * Profiles whose folders cannot be written: folders under a regular file,
 * which nobody can make, root included. Where the web view's data folder
 * cannot be written nothing outlives the run: the window says so, naming
 * that folder, on each page the user goes to. Where only the configuration
 * folder cannot be written the records are kept and nothing is said. In
 * every case the lock is held in the runtime folder and a second start
 * hands over.
 */
async function unwritableProfiles() {
  const cases = [
    { what: 'neither folder can be written', data: true, config: true },
    { what: 'the data folder cannot be written', data: true, config: false },
    { what: 'the configuration folder cannot be written', data: false, config: true },
  ];
  for (const c of cases) {
    const profile = isolatedHome('quill-unwritable-', { GTK_USE_PORTAL: '0' });
    const blocked = join(profile.home, 'a-file');
    writeFileSync(blocked, 'not a folder');
    const profileEnv = {
      ...profile.env,
      ...(c.data ? { XDG_DATA_HOME: join(blocked, 'data') } : {}),
      ...(c.config ? { XDG_CONFIG_HOME: join(blocked, 'config') } : {}),
    };
    const folder = join(blocked, 'data', 'com.tallowmere.studio');
    const first = new HostProcess(exe, profileEnv);
    try {
      const { xid } = await first.event('window');
      await first.ready();
      const shown = [];
      for (const path of ['/discover', '/projects', '/canvas/c-unkept', '/library']) {
        if (path !== '/discover') await goTo(first, path);
        await pageUntil(first, `the page ${path}`, `return location.pathname === ${json(path)} && !document.querySelector('.app-suspense');`);
        shown.push(await unkeptBanner(first));
        if (c.data && path.startsWith('/canvas/')) {
          // A change on the canvas is written, but its badge never says it is kept where it is not.
          await first.js(`window.__debugCanvasStore.getState().addNode('text', { x: 0, y: 0 }); return true;`);
          const badge = await pageUntil(
            first,
            `${c.what}: the save badge saying 保存失败 and naming the folder after a change`,
            `const b = document.querySelector('.cv-save-status');
             return b && b.textContent.trim() === '保存失败' && b.getAttribute('title')?.includes(${json(folder)}) && b.getAttribute('title');`,
          );
          check(`${c.what}: the save badge says 保存失败 and names the folder`, badge.startsWith('无法写入资料文件夹'), json(badge));
        }
      }
      if (c.data) {
        const expected = `无法写入资料文件夹「${folder}」：本次的所有改动都不会保存，关闭后将全部丢失。请检查该文件夹的权限后重新启动。`;
        check(`${c.what}: every page says that nothing is kept and names the folder`, shown.every((t) => t === expected), json(shown));
      } else {
        check(`${c.what}: the records are kept and nothing is said`, shown.every((t) => t === null), json(shown));
      }
      await secondStartHandsOver(xid, profileEnv, c.what);
      const exit = await timedClose(first);
      check(`${c.what}: the program closes with code 0`, closedInTime(exit), json(exit));
    } finally {
      first.kill();
      removeTree(profile.home);
    }
  }
}

/**
 * The last prompt typed on a card and the last key typed in the settings,
 * each well within its write's wait (the canvas half a second, the key vault
 * 0.4 s) when the window closes, and the window closed both ways.
 */
async function closeKeepsTheLastChanges() {
  const profile = isolatedHome('quill-close-keep-', { GTK_USE_PORTAL: '0' });
  const PAGE = 'c-close-keep';
  const openCanvas = (host) => openCanvasPage(host, PAGE);
  const promptOnCard = (host) => host.js(`return window.__debugCanvasStore.getState().nodes[0]?.data.prompt ?? null;`);
  // the canvas's view as drawn: x, y, zoom
  const viewShown = (host) =>
    host.js(`const m = new DOMMatrix(getComputedStyle(document.querySelector('.react-flow__viewport')).transform);
      return [Math.round(m.e), Math.round(m.f), Math.round(m.a * 1000) / 1000].join(',');`);
  // one wheel step up with the real pointer over empty canvas: the view zooms in
  const zoomWithWheel = async (host, xid) => {
    const before = await viewShown(host);
    const spot = await host.js(`const r = document.querySelector('.react-flow__pane').getBoundingClientRect();
      for (const [fx, fy] of [[0.2, 0.8], [0.8, 0.8], [0.2, 0.3], [0.8, 0.3]]) {
        const x = Math.round(r.left + r.width * fx), y = Math.round(r.top + r.height * fy);
        if (document.elementFromPoint(x, y)?.classList.contains('react-flow__pane')) return { x, y };
      }
      return null;`);
    xdotool('mousemove', '--window', String(xid), String(spot.x), String(spot.y));
    xdotool('click', '4');
    return until('the zoom of the wheel step drawn', async () => {
      const now = await viewShown(host);
      return now !== before && now;
    });
  };
  const typeKey = async (host, xid, key) => {
    await openKeysPanel(host, xid);
    await typeInto(host, xid, 'input[aria-label="全局 API Key"]', key);
  };
  const rounds = [
    { close: 'window-manager', prompt: '第一句', key: 'sk-keep-1', last: 'key' },
    { close: 'button', prompt: '第二句', key: 'sk-keep-2', last: 'prompt' },
    { close: 'window-manager', prompt: '第三句', key: 'sk-keep-3', last: 'view' },
  ];
  let host;
  try {
    let xid;
    ({ host, xid } = await startHost(exe, profile.env));
    await openCanvas(host);
    // the card to type on, stored before the rounds begin
    const id = await host.js(`return window.__debugCanvasStore.getState().addNode('text', { x: 0, y: 0 });`);
    await pageUntil(host, 'the card stored', `return (localStorage.getItem('varnel-canvas-state-v1') ?? '').includes(${json(id)});`);
    for (const [i, round] of rounds.entries()) {
      const what = `${round.close === 'button' ? 'the close button' : 'the window manager'} closing straight after ${{ key: 'the key was typed', prompt: 'the prompt was typed', view: 'a wheel step zoomed the canvas' }[round.last]}`;
      if (round.last === 'key') {
        await typeInto(host, xid, '.nd-composer-ta', round.prompt);
        await typeKey(host, xid, round.key);
      } else {
        await typeKey(host, xid, round.key);
        await closeSettings(host);
        await typeInto(host, xid, '.nd-composer-ta', round.prompt);
      }
      const view = round.last === 'view' ? await zoomWithWheel(host, xid) : null;
      const exit = await timedClose(host, round.close === 'button' ? () => pressInPage(host, xid, 'button.al-win-btn.is-danger') : 'window-manager');
      check(`round ${i + 1}, ${what}: ends with code 0 within 2 s`, closedInTime(exit), json(exit));

      ({ host, xid } = await startHost(exe, profile.env));
      await openCanvas(host);
      const prompt = await promptOnCard(host);
      check(`round ${i + 1}, ${what}: the prompt is on the card at the next start`, prompt === round.prompt, json(prompt));
      const keys = await vaultKeys(host).catch((e) => [String(e)]);
      check(`round ${i + 1}, ${what}: the key is in the vault at the next start`, json(keys) === json([round.key]), json(keys));
      if (view) {
        const shown = await until('the view of the last start', async () => (await viewShown(host)) === view && view, 10000).catch(() => viewShown(host));
        check(`round ${i + 1}, ${what}: the canvas opens at the zoomed view`, shown === view, `${shown} against ${view}`);
      }
    }
    await host.close();
  } finally {
    host?.kill();
    removeTree(profile.home);
  }
}

/**
 * A script card sent, its answer held by the fake endpoint until the page's
 * before-unload handlers have run, then let go while the window waits for
 * the page's writes (another write of the page keeps it until the answer has
 * landed, within the host's bound); the window closed both ways.
 */
async function closeChargesOnlyAWrittenResult() {
  const profile = isolatedHome('quill-close-charge-', { GTK_USE_PORTAL: '0' });
  const fake = await startFakeAi();
  const ANSWER = '第一幕：雨夜，巷口，两人擦肩而过。';
  const credits = (host) => host.js(`return JSON.parse(localStorage.getItem('varnel-credits-v1') ?? 'null')?.state ?? null;`);
  let host;
  try {
    let xid;
    ({ host, xid } = await startHost(exe, profile.env));
    await typeGlobalEndpoint(host, xid, fake.baseUrl, 'sk-close-charge');
    await closeSettings(host);
    for (const [i, how] of ['window-manager', 'button'].entries()) {
      const page = `c-close-charge-${i + 1}`;
      const what = how === 'button' ? 'the close button' : 'the window manager';
      await fake.script('chat', { heldAs: page, json: { model: 'deepseek-chat', choices: [{ message: { content: ANSWER } }] } });
      await openCanvasPage(host, page);
      const id = await host.js(`return window.__debugCanvasStore.getState().addNode('script', { x: 0, y: 0 });`);
      const chats = (await fake.requestsOf('chat')).length;
      await typeInto(host, xid, `.react-flow__node[data-id="${id}"] textarea.nd-composer-ta`, '雨夜追逐');
      xdotool('key', 'Return');
      await until('the request at the endpoint', async () => (await fake.requestsOf('chat')).length > chats);
      const held = await credits(host);
      check(`round ${i + 1}: the run holds 12 credits`, json(held?.pending.map((h) => h.cost)) === '[12]', json(held));
      const before = held?.records.length ?? 0;

      // Once the page's own before-unload handlers have run, the answer is let go; a write of
      // the page keeps the window until the hold has left the list (or the host stops waiting).
      // Every write of the credits from then on is checked against the stored canvas.
      await host.js(`
        (${watchCreditWrites})(${json(CHARGE_CHECK_KEY)});
        addEventListener('beforeunload', () => {
          fetch(${json(`${fake.root}/__fake/release`)}, { method: 'POST', body: ${json(json({ name: page }))}, keepalive: true });
          window.desktopBridge.holdClose(window.__qmNoHoldPending);
        });
        return null;`);
      const exit = await timedClose(host, how === 'button' ? () => pressInPage(host, xid, 'button.al-win-btn.is-danger') : 'window-manager');
      check(`round ${i + 1}, ${what}: ends with code 0 within 2 s`, closedInTime(exit), json(exit));

      ({ host, xid } = await startHost(exe, profile.env));
      await openCanvasPage(host, page);
      const left = await until('the holds of the last run settled or returned', async () => {
        const c = await credits(host);
        return c && c.pending.length === 0 && c;
      }).catch(() => credits(host));
      const node = await host.js(`const n = window.__debugCanvasStore.getState().nodes.find((x) => x.id === ${json(id)});
        return n && { status: n.data.status, result: n.data.result ?? null, history: (n.data.history ?? []).map((e) => [e.resultRef, e.cost]) };`);
      const charged = (left?.records.length ?? 0) - before;
      const landed = node?.history.length === 1;
      console.log(`# round ${i + 1}: the result is ${landed ? '' : 'not '}on the node at the next start`);
      check(`round ${i + 1}, ${what}: no credit hold is left at the next start`, left?.pending.length === 0, json(left));
      check(
        `round ${i + 1}, ${what}: the result is on its card and charged once, or nothing is charged`,
        landed
          ? node.result === ANSWER && json(node.history) === json([[ANSWER, 12]]) && charged === 1 && left.records[0].cost === 12
          : charged === 0 && node?.status === 'idle',
        json({ node, charged, records: left?.records }),
      );
      const noted = await host.js(`return localStorage.getItem(${json(CHARGE_CHECK_KEY)});`);
      check(`round ${i + 1}, ${what}: no write of the credits charged for a result the stored canvas did not hold`, noted === null, noted);
      if (landed) {
        const shown = await pageUntil(host, 'the result on its card', `return document.querySelector(${json(`.react-flow__node[data-id="${id}"]`)})?.textContent.includes(${json(ANSWER)});`, 10000).catch(() => false);
        check(`round ${i + 1}, ${what}: the card shows the result`, shown === true);
      }
    }
    await host.close();
  } finally {
    host?.kill();
    fake.close();
    removeTree(profile.home);
  }
}

const PICKER_TITLE = '选择画布产物导出目录';
const pickerOpen = () => spawnSync('xdotool', ['search', '--onlyvisible', '--name', PICKER_TITLE], { encoding: 'utf8' }).status === 0;

async function closeWithPickerOpen() {
  for (const how of [true, 'window-manager']) {
    await withReadyHost(exe, env, async (host) => {
      await host.js(`window.desktopBridge.invoke('dialog.open', { options: { directory: true, multiple: false, title: ${json(PICKER_TITLE)} } }); return null;`);
      await until('the folder picker', pickerOpen);
      const exit = await timedClose(host, how);
      check(`closing (${how === true ? 'the window' : 'by the window manager'}) with the folder picker open ends with code 0 within 2 s`, closedInTime(exit), json(exit));
    });
  }
}

async function closeWithPageStuck() {
  await withReadyHost(exe, env, async (host) => {
    // a script that never ends: the page cannot answer the close
    host.child.stdin.write(`${json({ id: 'stuck', js: 'for (;;) {}' })}\n`);
    const exit = await timedClose(host, 'window-manager');
    check('closing while a script of the page never ends ends with code 0 within 2 s', closedInTime(exit), json(exit));
  });
}

async function closeWithWriteInFlight() {
  await withReadyHost(exe, env, async (host) => {
    const target = join(appData, 'large-write.bin');
    // 300 MB in one call: the host takes it as it arrives.
    await host.js(`
      const big = new Uint8Array(300e6).fill(65);
      window.desktopBridge.invoke('fs.write_file', big, ${json(inAppData('large-write.bin'))}).catch(() => {});
      return null;`);
    await until('the write to start', () => existsSync(target), 30000);
    const exit = await timedClose(host);
    check('closing with a 300 MB write in flight ends with code 0 within 2 s', closedInTime(exit), json(exit));
  });
}

async function closeWithLargeRead() {
  await withReadyHost(exe, env, async (host) => {
    writeFileSync(join(appData, 'large-read.json'), Buffer.alloc(200e6, 32));
    await host.js(`
      window.__read = window.desktopBridge.invoke('fs.read_text_file', { path: 'large-read.json', options: { baseDir: 14 } })
        .then((b) => b.byteLength, (e) => String(e));
      return null;`);
    const exit = await timedClose(host);
    check('closing with a 200 MB read under way ends with code 0 within 2 s', closedInTime(exit), json(exit));
  });
}

/** An update server whose package sends its first part and then nothing more. */
async function stallingUpdateServer(tls) {
  const arch = process.arch === 'arm64' ? 'aarch64' : 'x86_64';
  const open = new Set();
  let port = 0;
  const server = createHttpsServer(tls, (req, res) => {
    open.add(res);
    if (req.url === '/latest.json') {
      const url = `https://127.0.0.1:${port}/package`;
      const body = json({ version: '0.2.0', platforms: { [`linux-${arch}`]: { url, signature: 'c2lnbmF0dXJl' } } });
      res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) });
      res.end(body);
    } else {
      res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': 64 << 20 });
      res.write(Buffer.alloc(1 << 20, 1));
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  port = server.address().port;
  return {
    endpoint: `https://127.0.0.1:${port}/latest.json`,
    close: () => {
      for (const res of open) res.destroy();
      server.close();
    },
  };
}

async function closeWithDownloadInFlight() {
  const tls = certificates(home, 'Lifecycle Test CA');
  const server = await stallingUpdateServer(tls);
  try {
    await withReadyHost(exe, { ...env, QUILL_TEST_UPDATE_ENDPOINT: server.endpoint, QUILL_TEST_UPDATE_CA: tls.ca }, async (host) => {
      const progress = await host.js(`
        const update = await window.desktopBridge.invoke('updater.check', {});
        if (!update) return 'no update';
        window.__events = [];
        const channel = window.desktopBridge.channel((p) => window.__events.push(p));
        window.__download = window.desktopBridge.invoke('updater.download_and_install', { onEvent: channel, rid: update.rid })
          .catch((e) => String(e));
        const until = Date.now() + ${ceiling(30000)};
        const settled = { v: null };
        window.__download.then((v) => (settled.v = v));
        // A message arrives as sent ({index, message}) or already in order (the bare message).
        while (!window.__events.some((e) => (e?.message ?? e)?.event === 'Progress')) {
          if (Date.now() > until || settled.v !== null) return 'no progress: ' + JSON.stringify([settled.v, window.__events]);
          await new Promise((r) => setTimeout(r, 25));
        }
        return 'downloading';`);
      check('the download is under way (its first part arrived)', progress === 'downloading', progress);
      const exit = await timedClose(host);
      check('closing with an update download stalled mid-way ends with code 0 within 2 s', closedInTime(exit), json(exit));
    });
  } finally {
    server.close();
  }
}

async function specialFilesAndOptions() {
  const socketServer = createNetServer();
  try {
    await withReadyHost(exe, env, async (host) => {
      const fifo = join(appData, 'pipe');
      run('mkfifo', [fifo], home);
      const socket = join(appData, 'socket');
      await new Promise((resolve) => socketServer.listen(socket, resolve));
      symlinkSync('/dev/null', join(appData, 'link-to-device'));
      const notRegular = (p) => `failed to open file at path: ${p} with error: not a regular file`;

      // More writes to a pipe than there are workers, then a read: every one answers at once.
      const answers = await host.js(`
        const started = performance.now();
        const write = (path) => window.desktopBridge.invoke('fs.write_text_file', new TextEncoder().encode('x'),
          { headers: { path, options: '{"baseDir":14}' } }).then(() => ({ ok: null }), (e) => ({ error: String(e) }));
        const limit = new Promise((r) => setTimeout(() => r('no answer within ${ceiling(20000) / 1000} s'), ${ceiling(20000)}));
        const all = Promise.all([
          ...Array.from({ length: 6 }, () => write('pipe')),
          write('socket'),
          write('link-to-device'),
          window.desktopBridge.invoke('fs.read_text_file', { path: 'missing.json', options: { baseDir: 14 } }).then(() => ({ ok: null }), (e) => ({ error: String(e) })),
        ]);
        const got = await Promise.race([all, limit]);
        return { got, ms: Math.round(performance.now() - started) };`);
      const got = Array.isArray(answers.got) ? answers.got : [];
      check('writes to a named pipe are refused with the read\'s text', got.length === 9 && got.slice(0, 6).every((a) => a.error === notRegular(fifo)), json(answers));
      check('a write to a socket is refused the same way', got[6]?.error === notRegular(socket), json(got[6]));
      // The link's target lies outside the scope: the scope refuses it first.
      check('a write through a link to a device outside the scope is refused as outside it', got[7]?.error === `forbidden path: ${join(appData, 'link-to-device')}`, json(got[7]));
      check('a read after them still answers', /\(os error 2\)$/.test(got[8]?.error ?? ''), json(got[8]));
      check('nothing reached the pipe or the socket', statSync(fifo).isFIFO() && statSync(socket).isSocket());

      // A device inside a folder the user picked: picking /dev makes /dev/null reachable.
      await host.js(`window.__pick = window.desktopBridge.invoke('dialog.open', { options: { directory: true, multiple: false, title: ${json(PICKER_TITLE)} } }); return null;`);
      await answerFolderPicker('/dev');
      const picked = await host.js('return await window.__pick;');
      const device = await call(host, 'fs.write_file', bytes('x'), { headers: { path: encodeURIComponent('/dev/null'), options: 'undefined' } });
      check('a write to a device in a picked folder is refused at once', picked === '/dev' && device.error === notRegular('/dev/null'), json([picked, device]));
      // Now within the scope, the device behind the link is refused for what it is.
      const linked = await call(host, 'fs.write_file', bytes('x'), inAppData('link-to-device'));
      check('a write through a link to a device within the scope is refused as no regular file', linked.error === notRegular(join(appData, 'link-to-device')), json(linked));

      // Only the permission bits of a mode: 3565 is 0o6755.
      const moded = await call(host, 'fs.write_file', bytes('#!/bin/sh\n'), inAppData('moded.sh', '{"baseDir":14,"mode":3565}'));
      const mode = statSync(join(appData, 'moded.sh')).mode & 0o7777;
      const umask = process.umask();
      check('a mode keeps only its permission bits', moded.ok === null && mode === (0o755 & ~umask), `${json(moded)} mode ${mode.toString(8)}`);

      // JSON arguments in place of the raw bytes are refused and write nothing.
      const asJson = await call(host, 'fs.write_file', json({ path: 'as-json.bin', data: [1, 2, 3], options: { baseDir: 14 } }), inAppData('as-json.bin'));
      check('fs.write_file with a JSON body is refused', typeof asJson.error === 'string' && /raw bytes/.test(asJson.error), json(asJson));
      check('and writes no file', !existsSync(join(appData, 'as-json.bin')));

      // A body larger than a piece, in one call: it arrives whole and in order.
      const SIZE = (20 << 20) + 3;
      const pattern = (i) => (i * 31 + (i >> 16)) & 0xff;
      const large = await host.js(`
        const big = new Uint8Array(${SIZE});
        for (let i = 0; i < big.length; i++) big[i] = (i * 31 + (i >> 16)) & 0xff;
        try {
          return { ok: await window.desktopBridge.invoke('fs.write_file', big, ${json(inAppData('pieces.bin'))}) };
        } catch (e) { return { error: String(e) }; }`);
      const written = existsSync(join(appData, 'pieces.bin')) ? readFileSync(join(appData, 'pieces.bin')) : Buffer.alloc(0);
      let same = written.length === SIZE;
      for (let i = 0; same && i < SIZE; i++) same = written[i] === pattern(i);
      check('a 20 MiB body in one call arrives whole and in order', large.ok === null && same, `${json(large)} ${written.length} bytes`);

      // Reads stop at 512 MiB; a 600 MB file (sparse: it takes no room) is refused at once.
      const huge = join(appData, 'huge.json');
      run('truncate', ['-s', '600000000', huge], home);
      const hugeRead = await call(host, 'fs.read_text_file', json({ path: 'huge.json', options: { baseDir: 14 } }));
      check('a read above the cap is refused with the limit in its text',
        hugeRead.error === `failed to read file at path: ${huge} with error: the file is larger than the limit of ${512 * 1024 * 1024} bytes`, json(hugeRead));
      // JSON arguments are read whole before a command runs: they stop at 64 MiB.
      const padded = await host.js(`
        try {
          await window.desktopBridge.invoke('fs.mkdir', { path: 'padded', options: { baseDir: 14 }, pad: 'x'.repeat(65 << 20) });
          return { ok: null };
        } catch (e) { return { error: String(e) }; }`);
      check('JSON arguments above 64 MiB are refused', padded.error === `the call's body is larger than the limit of ${64 << 20} bytes`, json(padded));
      check('and the command does not run', !existsSync(join(appData, 'padded')));

      const exit = await timedClose(host);
      check('the program then closes with code 0', closedInTime(exit), json(exit));
    });
  } finally {
    socketServer.close();
  }
}

async function main() {
  mkdirSync(appData, { recursive: true });
  const wm = await startWindowManager(env);
  try {
    await oneWindowPerProfile();
    await unwritableProfiles();
    await closeKeepsTheLastChanges();
    await closeChargesOnlyAWrittenResult();
    await closeWithPickerOpen();
    await closeWithPageStuck();
    await closeWithWriteInFlight();
    await closeWithLargeRead();
    await closeWithDownloadInFlight();
    await specialFilesAndOptions();
  } finally {
    wm.kill();
  }
}

await settle('lifecycle run', main, () => removeTree(home));
