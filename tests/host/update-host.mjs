#!/usr/bin/env node
// A software update in the real executable, under a virtual display with a
// window manager, driven through the settings dialog with the pointer:
//
//   xvfb-run -a node tests/host/update-host.mjs <quillmark executable>
//
// Needs a host built with -DQUILL_TESTING=ON: its control channel runs
// scripts in the page, and its updater takes a local endpoint, certificate
// authority and signing key from QUILL_TEST_UPDATE_*. This script makes a
// certificate authority and a server certificate (openssl) and a signing key
// (minisign), serves a manifest and a package over HTTPS on 127.0.0.1, and
// runs a copy of the executable. The package is that copy with its version
// text 0.1.0 changed to 0.2.0: after the update the program restarts into
// the downloaded file and reports 0.2.0.

import { createHash } from 'node:crypto';
import { chmodSync, copyFileSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { join } from 'node:path';
import { HostProcess, ceiling, checks, isolatedHome, removeTree, startWindowManager, xdotool } from '../../host/smoke/driver.mjs';
import { certificates, run } from './support.mjs';

const exe = process.argv[2];
const { check, settle } = checks();
const { home, env } = isolatedHome('quill-update-', { GTK_USE_PORTAL: '0' });
const arch = process.arch === 'arm64' ? 'aarch64' : 'x86_64';
const NOTES = '修复了导出\n新增字幕';

/** The executable with every version text "0.1.0" (a whole string) changed to "0.2.0". */
function nextVersion(bytes) {
  const from = Buffer.from('\x000.1.0\x00', 'latin1');
  const to = Buffer.from('\x000.2.0\x00', 'latin1');
  const out = Buffer.from(bytes);
  let count = 0;
  for (let at = out.indexOf(from); at !== -1; at = out.indexOf(from, at + 1)) {
    to.copy(out, at);
    count += 1;
  }
  return { bytes: out, count };
}

const sha = (bytes) => createHash('sha256').update(bytes).digest('hex');

/**
 * Serves the manifest and the package. The package goes out in 64 KiB chunks
 * with its length announced; the last part waits until `releaseTail` so the
 * page can be seen showing a percent between 0 and 100.
 */
function updateServer(tls, manifest, pkg) {
  let releaseTail;
  const tail = new Promise((resolve) => (releaseTail = resolve));
  const requests = [];
  const server = createServer(tls, async (req, res) => {
    requests.push(req.url);
    if (req.url === '/marrowind/updates/latest.json') {
      const body = JSON.stringify(manifest());
      res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) });
      res.end(body);
      return;
    }
    if (req.url === '/packages/quillmark') {
      res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': pkg.length });
      const half = Math.floor(pkg.length / 2);
      for (let i = 0; i < pkg.length; i += 65536) {
        if (i >= half) await tail;
        const chunk = pkg.subarray(i, Math.min(i + 65536, pkg.length));
        if (!res.write(chunk)) await new Promise((r) => res.once('drain', r));
      }
      res.end();
      return;
    }
    res.writeHead(404).end();
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({ server, port: server.address().port, releaseTail, requests })));
}

class Host extends HostProcess {
  /** Waits in the page until `expr` (a page expression) is truthy; answers its value. */
  waitFor(expr, what, quietMs = 30000) {
    const ms = ceiling(quietMs);
    return this.js(`
      const until = Date.now() + ${ms};
      for (;;) {
        const v = (() => ${expr})();
        if (v) return v;
        if (Date.now() > until) throw new Error(${JSON.stringify(`${what}: not within ${ms / 1000} s`)});
        await new Promise((r) => setTimeout(r, 25));
      }`);
  }
  /** Moves the real pointer onto the centre of the first element that matches and clicks it. */
  async click(xid, selector, text) {
    const spot = await this.waitFor(
      `(() => {
        const el = [...document.querySelectorAll(${JSON.stringify(selector)})].find((e) => ${text === undefined ? 'true' : `e.textContent.trim() === ${JSON.stringify(text)}`});
        if (!el) return null;
        const r = el.getBoundingClientRect();
        return r.width > 0 ? { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) } : null;
      })()`,
      `${selector} ${text ?? ''}`,
    );
    xdotool('mousemove', '--window', String(xid), String(spot.x), String(spot.y));
    xdotool('click', '1');
  }
}

async function main() {
  const tls = certificates(home, 'Quillmark Update Test CA', 'IP:127.0.0.1,DNS:localhost');
  run('minisign', ['-G', '-W', '-f', '-p', 'update.pub', '-s', 'update.key'], home);
  const pubkey = readFileSync(join(home, 'update.pub')).toString('base64');

  // the program as installed (its folder writable), and the package of the next version
  const installed = join(home, 'app-quillmark');
  copyFileSync(exe, installed);
  chmodSync(installed, 0o755);
  const next = nextVersion(readFileSync(exe));
  check('the package differs from the running program by its version text', next.count > 0, `${next.count} places`);
  writeFileSync(join(home, 'package'), next.bytes);
  run('minisign', ['-S', '-s', 'update.key', '-m', 'package', '-x', 'package.minisig', '-t', 'version:0.2.0'], home);
  const signature = readFileSync(join(home, 'package.minisig')).toString('base64');

  let port = 0;
  const manifest = () => ({
    version: '0.2.0',
    notes: NOTES,
    pub_date: '2026-12-01T10:00:00Z',
    platforms: { [`linux-${arch}`]: { url: `https://127.0.0.1:${port}/packages/quillmark`, signature } },
  });
  const srv = await updateServer(tls, manifest, next.bytes);
  port = srv.port;

  const wm = await startWindowManager(env);
  const host = new Host(installed, {
    ...env,
    QUILL_TEST_UPDATE_ENDPOINT: `https://127.0.0.1:${port}/marrowind/updates/latest.json`,
    QUILL_TEST_UPDATE_PUBKEY: pubkey,
    QUILL_TEST_UPDATE_CA: tls.ca,
  });
  try {
    const { xid } = await host.event('window');
    await host.ready();

    // the start-up check announces the new version
    const notice = await host.waitFor(`document.querySelector('.nc-title')?.textContent`, 'the start-up notice');
    check('the start-up check announces v0.2.0', notice === '发现新版本 v0.2.0', notice);

    // 帮助 → 检查更新 opens the update panel
    await host.click(xid, '.al-menu-trigger', '帮助');
    await host.click(xid, '.mantine-Menu-item', '检查更新');
    await host.waitFor(`document.querySelector('.stg-panel-title')?.textContent === '软件更新'`, 'the update panel');
    const version = await host.waitFor(`(t => t !== 'v—' && t)(document.querySelector('.stg-version-text')?.textContent)`, 'the version');
    check('the panel shows the installed version', version === 'v0.1.0', version);

    await host.click(xid, '.stg-version .stg-btn', '检测');
    const head = await host.waitFor(`document.querySelector('.stg-update-head')?.textContent`, 'the update box');
    check('a check finds v0.2.0', head === '发现新版本 v0.2.0当前 v0.1.0', head);
    const notes = await host.js(`return document.querySelector('.stg-update-notes')?.innerText ?? null;`);
    check('the notes show with their line break', notes === NOTES, JSON.stringify(notes));
    const last = await host.js(`return document.querySelector('.stg-update-last')?.textContent ?? null;`);
    check('the time of the check is shown', /^上次检查：/.test(last ?? ''), String(last));

    await host.click(xid, '.stg-update-install', '下载并安装');
    const partial = await host.waitFor(
      `(() => {
        const text = document.querySelector('.stg-update-progress-text')?.textContent ?? '';
        const width = document.querySelector('.stg-progress-fill')?.style.width ?? '';
        const m = /^正在下载 (\\d+)%，完成后会自动重启$/.exec(text);
        return m && Number(m[1]) > 0 && Number(m[1]) < 100 ? { text, width, percent: Number(m[1]) } : null;
      })()`,
      'a percent between 0 and 100',
      60000,
    );
    check('the download shows its progress', partial.width === `${partial.percent}%`, JSON.stringify(partial));
    const restarted = host.nextEvent('loaded');
    srv.releaseTail();

    // verified, installed over the program's file, and started again from it
    await host.ready(restarted);
    const onDisk = readFileSync(installed);
    check('the package replaced the program file', sha(onDisk) === sha(next.bytes));
    const answered = await host.js(`return await window.desktopBridge.invoke('app.version');`);
    check('the restarted program is version 0.2.0', answered === '0.2.0', String(answered));
    // "v1.0" stands in until the bridge has answered the version
    const label = await host.waitFor(
      `(() => { const t = document.querySelector('.al-brand-version')?.textContent; return t && t !== 'v1.0' ? t : null; })()`,
      'the sidebar version',
    );
    check('the sidebar shows v0.2.0', label === 'v0.2.0', label);

    // the new version finds nothing newer, and the time of the last check was kept
    await host.click(xid, '.al-menu-trigger', '帮助');
    await host.click(xid, '.mantine-Menu-item', '检查更新');
    const kept = await host.waitFor(`document.querySelector('.stg-update-last')?.textContent`, 'the kept time of the last check');
    check('the last check time survived the restart', kept === last, `${kept} / ${last}`);
    await host.click(xid, '.stg-version .stg-btn', '检测');
    const latest = await host.waitFor(`document.querySelector('.stg-update-box.is-ok')?.textContent`, 'the latest box');
    check('the new version is the latest', latest === ' 已是最新版本（v0.2.0）', latest);
    check(
      'the server saw the manifest and one download',
      srv.requests.filter((u) => u === '/packages/quillmark').length === 1 && srv.requests.includes('/marrowind/updates/latest.json'),
      JSON.stringify(srv.requests),
    );
    await host.close();
  } finally {
    host.kill();
    wm.kill();
    srv.server.close();
  }
}

await settle('update run', main, () => removeTree(home));
