// What several of the scripts that drive the real executable do alike: the
// fake AI endpoint in a process of its own, waits and typing in the page, the
// settings dialog's keys panel, bridge calls from the page, and a local
// certificate authority for servers on 127.0.0.1.

import { spawn, spawnSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { HostProcess, ceiling, isolatedHome, pressInPage, removeTree, startWindowManager, typeText, until, withLimit, xdotool } from '../../host/smoke/driver.mjs';

export const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const json = (v) => JSON.stringify(v);

/** The fake endpoint in a process of its own, scripted and read over its control paths. */
export async function startFakeAi() {
  const child = spawn(join(repo, 'node_modules', '.bin', 'tsx'), ['tests/fake-ai/server.ts', '--port', '0'], {
    cwd: repo,
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const baseUrl = await withLimit(
    new Promise((resolveUrl, reject) => {
      child.on('exit', (code) => reject(new Error(`the fake endpoint ended with ${code}`)));
      createInterface({ input: child.stdout }).on('line', (line) => {
        const m = /base address \(use in settings\): (\S+)/.exec(line);
        if (m) resolveUrl(m[1]);
      });
    }),
    'the fake endpoint',
  );
  const root = baseUrl.replace(/\/v1$/, '');
  const control = async (path, body) => {
    const res = await fetch(`${root}/__fake/${path}`, body === undefined ? {} : { method: 'POST', body: json(body) });
    return res.json();
  };
  return {
    baseUrl,
    root,
    requests: () => control('requests'),
    requestsOf: async (route) => (await control('requests')).filter((r) => r.route === route),
    script: (route, ...replies) => control('script', { route, replies }),
    nextJob: (job) => control('job', job),
    /** Lets the answers scripted with `heldAs: name` go. */
    release: (name) => control('release', { name }),
    reset: () => control('reset', {}),
    close: () => child.kill(),
  };
}

/** A run of the executable once its window is up and its interface has rendered. */
export async function startHost(exe, env) {
  const host = new HostProcess(exe, env);
  const { xid } = await host.event('window');
  await host.ready();
  return { host, xid };
}

/** Runs `body` with a run of the executable once its interface has rendered; the run is ended after it either way. */
export async function withReadyHost(exe, env, body) {
  const host = new HostProcess(exe, env);
  try {
    await host.ready();
    return await body(host);
  } finally {
    host.kill();
  }
}

/** A window manager on a throw-away profile of its own; `stop` ends it and removes the profile. */
export async function ownWindowManager(prefix) {
  const profile = isolatedHome(prefix);
  const wm = await startWindowManager(profile.env);
  return {
    stop() {
      wm.kill();
      removeTree(profile.home);
    },
  };
}

/** The display's pixels in a rectangle of the window's page, as rgb24. */
export function screenPixels(xid, rect) {
  const geo = spawnSync('xdotool', ['getwindowgeometry', '--shell', String(xid)], { encoding: 'utf8' }).stdout;
  const at = Object.fromEntries(geo.trim().split('\n').map((l) => l.split('=')));
  return spawnSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-nostdin', '-f', 'x11grab', '-video_size', `${rect.w}x${rect.h}`, '-i',
    `${process.env.DISPLAY}+${Number(at.X) + rect.x},${Number(at.Y) + rect.y}`, '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'rgb24', 'pipe:1'], { maxBuffer: 1 << 22 }).stdout;
}

/** Waits in the page until the body answers something truthy; answers it. */
export const pageUntil = (host, what, body, ms = 30000) => until(what, () => host.js(body), ms);

/** Waits until the scroll position of the element `selector` finds holds over ten frames; answers whether it did. */
export const scrollStillness = (host, selector) =>
  host.js(`
    const el = document.querySelector(${json(selector)});
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    let last = -1, same = 0;
    const until = Date.now() + ${ceiling(20000)};
    while (same < 10 && Date.now() < until) {
      await frame();
      same = el.scrollTop === last ? same + 1 : 0;
      last = el.scrollTop;
    }
    return same >= 10;`);

/** Presses into a field and replaces its text by typing. */
export async function typeInto(host, xid, selector, text) {
  // Keys go where the focus is: a press that lands while the view still moves
  // is pressed again, as a user would.
  const focused = () => host.js(`return document.activeElement === document.querySelector(${json(selector)});`);
  for (let attempt = 1; ; attempt++) {
    await pressInPage(host, xid, selector);
    if (await until(`${selector} to take the focus`, focused, 3000).catch(() => false)) break;
    if (attempt === 3) throw new Error(`${selector} does not take the focus`);
  }
  xdotool('key', 'ctrl+a', 'Delete');
  typeText(xid, text);
  const typed = await pageUntil(host, `${selector} to hold the typed text`, `return document.querySelector(${json(selector)})?.value === ${json(text)};`)
    .catch(() => false);
  if (!typed) {
    const seen = await host.js(`const a = document.activeElement; return { value: document.querySelector(${json(selector)})?.value, focus: a && (a.tagName + '.' + a.className) };`);
    throw new Error(`typing into ${selector} gave ${json(seen)}`);
  }
}

/** Every key the vault holds, decrypted in the page with the profile's device key. */
export const vaultKeys = (host) =>
  host.js(`
    const cipher = localStorage.getItem('varnel-secrets-v1');
    if (!cipher) return [];
    const db = await new Promise((ok, no) => { const r = indexedDB.open('varnel-secrets-v1'); r.onsuccess = () => ok(r.result); r.onerror = () => no(r.error); });
    const key = await new Promise((ok, no) => { const r = db.transaction('keys').objectStore('keys').get('master'); r.onsuccess = () => ok(r.result); r.onerror = () => no(r.error); });
    db.close();
    const bytes = (b64) => Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const [, iv, body] = cipher.split('.');
    const plain = await crypto.subtle.decrypt({ name: 'AES-GCM', iv: bytes(iv) }, key, bytes(body));
    const r = JSON.parse(new TextDecoder().decode(plain));
    return [r.globalApiKey, ...Object.values(r.modelApiKeys ?? {}), ...Object.values(r.keptModelKeys ?? {})].filter(Boolean);`);

/** The sidebar's settings menu (`opener`) → 设置密钥, pressed with the pointer, up to the keys panel. */
export async function openKeysPanel(host, xid, opener = 'button[aria-label="设置"]') {
  await pressInPage(host, xid, opener);
  await pressInPage(host, xid, '[role="menuitem"]', { text: '设置密钥' });
  await pageUntil(host, 'the keys panel', `return document.querySelector('.stg-dialog .stg-panel-title')?.textContent === '设置密钥';`);
}

/** The global Base URL and API key typed into the keys panel (the settings dialog stays open). */
export async function typeGlobalEndpoint(host, xid, baseUrl, key) {
  await openKeysPanel(host, xid);
  await typeInto(host, xid, 'input[aria-label="全局 Base URL"]', baseUrl);
  await typeInto(host, xid, 'input[aria-label="全局 API Key"]', key);
}

/** Escape closes the settings dialog. */
export async function closeSettings(host) {
  xdotool('key', 'Escape');
  await pageUntil(host, 'the settings dialog to close', `return !document.querySelector('.stg-dialog');`);
}

/** A bridge call from the page: {ok: value} or {error: text}. `args` is a page expression. */
export function call(host, cmd, args, options) {
  return host.js(`
    try {
      const v = await window.desktopBridge.invoke(${json(cmd)}, ${args}, ${json(options ?? {})});
      return { ok: v === undefined ? null : v };
    } catch (e) { return { error: typeof e === 'string' ? e : String(e) }; }`);
}

/** A page expression for the text's UTF-8 bytes. */
export const bytes = (text) => `new TextEncoder().encode(${json(text)})`;

/** Runs a command in a folder; a failure throws with what it said. */
export function run(cmd, args, cwd) {
  const r = spawnSync(cmd, args, { cwd, encoding: 'utf8', input: '' });
  if (r.status !== 0) throw new Error(`${cmd} ${args.join(' ')}: ${r.stderr || r.stdout}`);
}

/** A certificate authority named `authority` and a certificate for 127.0.0.1 (and `altNames`) signed by it, made in `dir`. */
export function certificates(dir, authority, altNames = 'IP:127.0.0.1') {
  writeFileSync(join(dir, 'ext.cnf'), `subjectAltName=${altNames}\n`);
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  run('openssl', ['req', '-x509', ...ec, '-days', '1', '-subj', `/CN=${authority}`, '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign', '-keyout', 'ca.key', '-out', 'ca.pem'], dir);
  run('openssl', ['req', ...ec, '-subj', '/CN=127.0.0.1', '-keyout', 'server.key', '-out', 'server.csr'], dir);
  run('openssl', ['x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial', '-days', '1', '-extfile', 'ext.cnf', '-out', 'server.pem'], dir);
  return { ca: join(dir, 'ca.pem'), cert: readFileSync(join(dir, 'server.pem')), key: readFileSync(join(dir, 'server.key')) };
}
