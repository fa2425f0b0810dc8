// What the scripts that drive the real executable under a virtual display
// share: a tally of checks, a throw-away HOME, the control channel of a host
// built with -DQUILL_TESTING=ON, and a few X tools.
//
// The control channel reads JSON lines on standard input ({"id","js"} runs a
// function body in the page, {"id","close"} closes the window) and prints the
// answers and the host's events as JSON lines.

import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { ceiling } from '../../scripts/machine.mjs';

export { ceiling };

// Every time limit below is a ceiling on a wait for a condition, given as it
// is on a quiet machine and stretched here for this one: a slow machine
// without a fault passes, a real hang still fails. Speed checks measure and
// compare their own times and do not come through here.
const STEP_LIMIT_MS = 60_000;

/** `ok - name` / `not ok - name: detail` lines, and the count of each. */
export function checks() {
  const tally = { passed: 0, failed: 0 };
  const check = (name, ok, detail = '') => {
    if (ok) {
      tally.passed += 1;
      console.log(`ok - ${name}`);
    } else {
      tally.failed += 1;
      console.log(`not ok - ${name}${detail ? `: ${detail}` : ''}`);
    }
  };
  /** Prints the totals and ends the process: 0 when nothing failed. */
  const finish = () => {
    console.log(`${tally.passed} passed, ${tally.failed} failed`);
    process.exit(tally.failed === 0 ? 0 : 1);
  };
  /** Runs the script's body (a throw is one failed check named `what`), then `cleanup`, then finishes. */
  const settle = async (what, main, cleanup = () => {}) => {
    try {
      await main();
    } catch (error) {
      check(what, false, error.stack || String(error));
    } finally {
      cleanup();
    }
    finish();
  };
  return { check, finish, settle };
}

/** A temporary HOME with the XDG folders inside it, and the environment that points there. */
export function isolatedHome(prefix, extraEnv = {}) {
  const home = mkdtempSync(join(tmpdir(), prefix));
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_RUNTIME_DIR: join(home, 'runtime'),
    WEBKIT_DISABLE_DMABUF_RENDERER: '1',
    WEBKIT_DISABLE_COMPOSITING_MODE: '1',
    NO_AT_BRIDGE: '1',
    ...extraEnv,
  };
  mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700, recursive: true });
  return { home, env };
}

/**
 * Removes a throw-away folder. The web view's helper processes outlive a
 * killed host by a moment and may still write into its profile, so a folder
 * that is not yet empty is tried again; one that stays is named, not thrown.
 */
export function removeTree(path) {
  try {
    rmSync(path, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  } catch (error) {
    console.log(`# left ${path}: ${error.code ?? error.message}`);
  }
}

/** Answers the promise, or fails once the (stretched) limit has passed without its answer. */
export function withLimit(promise, what, quietMs = STEP_LIMIT_MS) {
  const ms = ceiling(quietMs);
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: no answer within ${ms / 1000} s`)), ms);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

/** One run of the executable, spoken to over its control channel. */
export class HostProcess {
  constructor(exe, env) {
    this.child = spawn(exe, [], { env, stdio: ['pipe', 'pipe', 'pipe'] });
    this.stderr = '';
    this.child.stderr.on('data', (d) => (this.stderr += d));
    this.pending = new Map();
    this.events = [];
    this.waiters = [];
    this.nextId = 1;
    this.exited = new Promise((resolve) => this.child.on('exit', (code, signal) => resolve({ code, signal })));
    createInterface({ input: this.child.stdout }).on('line', (line) => {
      let msg;
      try {
        msg = JSON.parse(line);
      } catch {
        return;
      }
      if (msg.event) {
        this.events.push(msg);
        this.waiters = this.waiters.filter((w) => !(w.test(msg) && (w.resolve(msg), true)));
      } else if (this.pending.has(msg.id)) {
        this.pending.get(msg.id)(msg);
        this.pending.delete(msg.id);
      }
    });
  }
  /** The first event of that name, seen already or still to come. */
  event(name) {
    const seen = this.events.find((e) => e.event === name);
    if (seen) return Promise.resolve(seen);
    return withLimit(new Promise((resolve) => this.waiters.push({ test: (e) => e.event === name, resolve })), `event ${name}`);
  }
  /** The next event of that name after those already seen (a restarted program keeps the same standard input and output). */
  nextEvent(name) {
    const seen = this.events.filter((e) => e.event === name).length;
    return withLimit(
      new Promise((resolve) => {
        let count = seen;
        this.waiters.push({ test: (e) => e.event === name && ++count > seen, resolve });
      }),
      `next event ${name}`,
    );
  }
  send(command) {
    const id = this.nextId++;
    const answer = new Promise((resolve) => this.pending.set(id, resolve));
    this.child.stdin.write(`${JSON.stringify({ id, ...command })}\n`);
    return withLimit(answer, `command ${JSON.stringify(command).slice(0, 80)}`);
  }
  /** Runs a function body in the page and answers what it returns. */
  async js(body) {
    const answer = await this.send({ js: body });
    if (!answer.ok) throw new Error(`page script failed: ${answer.error}`);
    return answer.value;
  }
  /**
   * Runs a page script once the page has loaded: a script sent while the first document is still
   * being replaced is lost with it, so it is sent again.
   */
  async whenLoaded(body, loaded) {
    await (loaded ?? this.event('loaded'));
    for (let attempt = 1; ; attempt++) {
      try {
        return await this.js(body);
      } catch (error) {
        if (attempt >= 3 || !/no longer reachable|destroyed/i.test(String(error))) throw error;
      }
    }
  }
  /** Once the interface has rendered its title bar and the bridge exists (after `loaded`, or the first load). */
  ready(loaded) {
    return this.whenLoaded(
      `
        const until = Date.now() + ${ceiling(45000)};
        // The document's first frame has a title bar too; the interface's own is the one to wait for.
        while (!(document.querySelector('.al-root:not([data-first-frame]) [data-drag-region]') && window.desktopBridge)) {
          if (Date.now() > until) throw new Error('the interface did not render: ' + location.href);
          await new Promise((r) => setTimeout(r, 25));
        }
        return location.href;`,
      loaded,
    );
  }
  /** A point in the page directly on the title bar's drag region, clear of the edge grips; null without one. */
  dragSpot() {
    return this.js(`
      for (const el of document.querySelectorAll('[data-drag-region]')) {
        const r = el.getBoundingClientRect();
        for (let x = Math.max(r.left, 40); x < Math.min(r.right, innerWidth - 40); x += 4) {
          const y = r.top + r.height / 2;
          if (document.elementFromPoint(x, y) === el) return { x: Math.round(x), y: Math.round(y) };
        }
      }
      return null;`);
  }
  async close() {
    await this.send({ close: true });
    return withLimit(this.exited, 'exit after closing the window');
  }
  kill() {
    if (this.child.exitCode === null) this.child.kill('SIGKILL');
  }
}

/** Runs an X tool and answers its output; a failure throws with what it said. */
export function tool(cmd, ...args) {
  const r = spawnSync(cmd, args, { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`${cmd} ${args.join(' ')}: ${r.stderr}`);
  return r.stdout;
}
export const xdotool = (...args) => tool('xdotool', ...args);

/**
 * Polls `probe` until it answers something truthy. The probe may be a
 * synchronous X query or a page script: an answer that is a promise is
 * awaited, so a page still on its way counts as not yet.
 */
export async function until(what, probe, quietMs = 20000) {
  const ms = ceiling(quietMs);
  const started = Date.now();
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() - started > ms) throw new Error(`${what}: not within ${ms / 1000} s`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

/**
 * Starts openbox on the virtual display and waits until it manages windows. An openbox that ends
 * before it does is started again, a few times; what it printed goes with the error if it never does.
 */
export async function startWindowManager(env) {
  let said = '';
  let starts = 0;
  let wm = null;
  const start = () => {
    starts += 1;
    wm = spawn('openbox', ['--sm-disable'], { env, stdio: ['ignore', 'ignore', 'pipe'] });
    wm.stderr.on('data', (chunk) => {
      said = (said + chunk).slice(-2000);
    });
  };
  start();
  try {
    await until('openbox', () => {
      const r = spawnSync('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { encoding: 'utf8' });
      if (r.status === 0 && /window id/.test(r.stdout)) return true;
      if (wm.exitCode !== null || wm.signalCode !== null) {
        if (starts >= 3) throw new Error(`openbox: ended ${starts} times before it managed windows`);
        start();
      }
      return false;
    });
  } catch (error) {
    wm.kill();
    throw new Error(`${error.message}${said.trim() ? ` (openbox said: ${said.trim()})` : ''}`);
  }
  return wm;
}

/** Answers the open folder dialog with a folder, typed into it as a user does. */
export async function answerFolderPicker(picked, title = '选择画布产物导出目录') {
  const dialog = await until('the folder dialog', () => {
    const r = spawnSync('xdotool', ['search', '--name', title], { encoding: 'utf8' });
    return r.status === 0 ? r.stdout.trim().split('\n').pop() : null;
  });
  xdotool('windowactivate', '--sync', dialog);
  // Typed keys go to the focused window (the dialog ignores sent events).
  // Leave the "recent" view first: its location field selects nothing.
  xdotool('key', 'alt+Home');
  xdotool('key', 'ctrl+l');
  typeText(dialog, picked + '/', 5);
  // Return may first open the typed folder in the dialog; the next one then
  // chooses it (the dialog's default button).
  const dialogOpen = () => spawnSync('xdotool', ['search', '--name', title], { encoding: 'utf8' }).status === 0;
  for (let i = 0; i < 4 && dialogOpen(); i++) {
    spawnSync('xdotool', ['windowactivate', '--sync', dialog]);
    spawnSync('xdotool', ['key', 'Return']);
    await until('the dialog to react', () => !dialogOpen() || null, 1000).catch(() => {});
  }
}

/**
 * Presses an element of the page with the real pointer, at its middle, once
 * it is drawn and nothing covers that point; `text` picks the first match
 * whose text or label holds it; `twice` makes it a double press. Answers the
 * point pressed; throws when no such element can be pressed within the time.
 */
export async function pressInPage(host, xid, selector, { text = null, ms = 20000, button = '1', twice = false } = {}) {
  const spot = await until(`${selector}${text ? ` "${text}"` : ''} to press`, () =>
    host.js(`
      const text = ${JSON.stringify(text)};
      const el = [...document.querySelectorAll(${JSON.stringify(selector)})].find((e) => {
        if (text === null) return true;
        return (e.textContent || '').includes(text) || e.getAttribute('aria-label') === text || e.title === text;
      });
      if (!el) return null;
      el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
      const r = el.getBoundingClientRect();
      if (r.width < 1 || r.height < 1) return null;
      const x = Math.round(r.left + r.width / 2), y = Math.round(r.top + r.height / 2);
      const top = document.elementFromPoint(x, y);
      return top && (top === el || el.contains(top)) ? { x, y } : null;`),
    ms);
  xdotool('mousemove', '--window', String(xid), String(spot.x), String(spot.y));
  if (twice) xdotool('click', '--repeat', '2', '--delay', '80', button);
  else xdotool('click', button);
  return spot;
}

// Characters beyond the keyboard map (Chinese text) get keys of their own
// before they are typed. Left to itself xdotool binds each such character to
// one spare key just for its stroke and unbinds it after; a window that reads
// the stroke after that sees another character or none, so characters go
// missing. Keys bound once, before typing, hold still.
const boundKeys = new Map();
let baseKeymap = null;

function bindCharacters(text) {
  const needed = [...new Set(text)].filter((c) => c.codePointAt(0) > 0x7e && !boundKeys.has(c));
  if (needed.length === 0) return;
  baseKeymap ??= tool('xkbcomp', '-xkb', process.env.DISPLAY, '-');
  const codesAt = baseKeymap.indexOf('xkb_keycodes');
  const codes = baseKeymap.slice(codesAt, baseKeymap.indexOf('};', codesAt));
  // Keys 120 and up carry media and vendor keys nobody presses here.
  const taken = new Set(boundKeys.values());
  const spare = [...codes.matchAll(/<(I\d+)>\s*=\s*(\d+);/g)].filter((m) => Number(m[2]) >= 120 && !taken.has(m[1])).map((m) => m[1]);
  if (spare.length < needed.length) throw new Error(`no spare keys left for ${needed.length} more characters`);
  needed.forEach((c, i) => boundKeys.set(c, spare[i]));
  const symbolsEnd = baseKeymap.indexOf('\n};', baseKeymap.indexOf('xkb_symbols'));
  const keys = [...boundKeys].map(([c, key]) => `    key <${key}> { [ U${c.codePointAt(0).toString(16).toUpperCase().padStart(4, '0')} ] };`);
  const file = join(mkdtempSync(join(tmpdir(), 'quill-keymap-')), 'keymap.xkb');
  writeFileSync(file, `${baseKeymap.slice(0, symbolsEnd)}\n${keys.join('\n')}${baseKeymap.slice(symbolsEnd)}`);
  try {
    tool('xkbcomp', '-w', '0', file, process.env.DISPLAY);
  } finally {
    removeTree(dirname(file));
  }
}

/** Types text with the keyboard into whatever holds the focus in that window. */
export function typeText(xid, text, delay = 15) {
  bindCharacters(text);
  xdotool('windowactivate', '--sync', String(xid));
  xdotool('type', '--delay', String(delay), text);
}
