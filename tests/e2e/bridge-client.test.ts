import { build } from 'esbuild';
import { fileURLToPath } from 'node:url';
import type { Page } from '@playwright/test';
import { expect, test } from './support/fixtures';

// The page-side bridge clients, bundled as they are and loaded into a blank
// page of the real browser; a fake desktopBridge stands in for the host and
// records every call as it would cross the wire.
const repo = fileURLToPath(new URL('../..', import.meta.url));
let bundle = '';

test.beforeAll(async () => {
  const out = await build({
    stdin: {
      contents: `
        export * as desktop from './web/bridge/desktop';
        export * as fs from './web/bridge/fs';
        export * as dialog from './web/bridge/dialog';
        export * as updater from './web/bridge/updater';
        export * as index from './web/bridge/index';
        export { Channel } from './web/bridge/channel';`,
      resolveDir: repo,
      loader: 'ts',
    },
    bundle: true,
    format: 'iife',
    globalName: 'QB',
    write: false,
    logLevel: 'silent',
  });
  bundle = out.outputFiles[0].text;
});

/** A fake host: answers by wire name, and keeps each call with its body and headers as sent. */
const fakeHost = `
  window.__calls = [];
  window.__answers = {};
  window.__channels = {};
  let next = 1;
  window.desktopBridge = {
    invoke(cmd, args, options) {
      const raw = args instanceof Uint8Array || args instanceof ArrayBuffer;
      const wire = raw ? Array.from(new Uint8Array(args instanceof Uint8Array ? args : new Uint8Array(args)))
                       : (args === undefined ? undefined : JSON.parse(JSON.stringify(args)));
      window.__calls.push({ cmd, args: wire, raw, headers: options && options.headers });
      const answer = window.__answers[cmd];
      return typeof answer === 'function' ? answer(wire) : Promise.resolve(answer === undefined ? null : answer);
    },
    channel(onPayload) {
      const ref = '__CHANNEL__:' + next++;
      window.__channels[ref] = onPayload;
      return ref;
    },
  };
`;

async function open(page: Page, withHost: boolean) {
  await page.setContent('<!doctype html><html><body></body></html>');
  if (withHost) await page.addScriptTag({ content: fakeHost });
  await page.addScriptTag({ content: bundle });
}

test('update install: progress reaches the caller in index order, then the program restarts', async ({ page }) => {
  await open(page, true);
  const result = await page.evaluate(async () => {
    const w = window as any;
    w.__answers['updater.download_and_install'] = (args: { onEvent: string; rid: number }) => {
      const send = w.__channels[args.onEvent];
      // The host's messages, arriving out of order.
      const msgs = [
        { index: 0, message: { event: 'Started', data: { contentLength: 200 } } },
        { index: 2, message: { event: 'Progress', data: { chunkLength: 150 } } },
        { index: 1, message: { event: 'Progress', data: { chunkLength: 50 } } },
        { index: 4, end: true },
        { index: 3, message: { event: 'Finished' } },
      ];
      for (const m of msgs) send(m);
      return Promise.resolve(null);
    };
    const reports: unknown[] = [];
    await w.QB.desktop.installUpdate({ rid: 5 }, (p: unknown) => reports.push(p));
    return { reports, calls: w.__calls.map((c: any) => ({ cmd: c.cmd, args: c.args })) };
  });
  expect(result.reports).toEqual([
    { percent: 0, downloaded: 0, total: 200 },
    { percent: 25, downloaded: 50, total: 200 },
    { percent: 100, downloaded: 200, total: 200 },
    { percent: 100, downloaded: 200, total: 200 },
  ]);
  expect(result.calls).toEqual([
    { cmd: 'updater.download_and_install', args: { onEvent: '__CHANNEL__:1', rid: 5 } },
    { cmd: 'process.restart', args: undefined },
  ]);
});

test('a failed install reaches the caller and does not restart', async ({ page }) => {
  await open(page, true);
  const result = await page.evaluate(async () => {
    const w = window as any;
    w.__answers['updater.download_and_install'] = () => Promise.reject('Download request failed with status: 500');
    const error = await w.QB.desktop.installUpdate({ rid: 1 }).then(
      () => 'resolved',
      (e: unknown) => e,
    );
    return { error, cmds: w.__calls.map((c: any) => c.cmd) };
  });
  expect(result.error).toBe('Download request failed with status: 500');
  expect(result.cmds).toEqual(['updater.download_and_install']);
});

test('update check and version through the bridge', async ({ page }) => {
  await open(page, true);
  const result = await page.evaluate(async () => {
    const w = window as any;
    const meta = { rid: 2, currentVersion: '0.1.0', version: '0.2.0', date: null, body: '<b>说明</b>', rawJson: {} };
    w.__answers['app.version'] = '0.1.0';
    w.__answers['updater.check'] = meta;
    const available = await w.QB.desktop.checkForUpdate();
    w.__answers['updater.check'] = null;
    const latest = await w.QB.desktop.checkForUpdate();
    w.__answers['updater.check'] = () => Promise.reject('Could not fetch a valid release JSON from the remote');
    const failed = await w.QB.desktop.checkForUpdate();
    return { available, latest, failed };
  });
  expect(result.available).toMatchObject({ kind: 'available', current: '0.1.0', version: '0.2.0', notes: '<b>说明</b>' });
  expect(result.latest).toEqual({ kind: 'latest', current: '0.1.0' });
  expect(result.failed).toEqual({ kind: 'error', message: 'Could not fetch a valid release JSON from the remote' });
});

test('file clients: raw bodies with path and options headers, JSON arguments, UTF-8 reads', async ({ page }) => {
  await open(page, true);
  const result = await page.evaluate(async () => {
    const w = window as any;
    const { fs, dialog } = w.QB;
    w.__answers['fs.read_text_file'] = Promise.resolve(new TextEncoder().encode('{"画布":1}').buffer);
    w.__answers['dialog.open'] = '/home/me/导出 [1]';
    const text = await fs.readTextFile('canvas-state.json', { baseDir: fs.BaseDirectory.AppData });
    await fs.writeTextFile('canvas-state.tmp.json', '新', { baseDir: 14 });
    await fs.writeFile('/home/me/导出 [1]/a b.png', new Uint8Array([0, 255, 7]));
    await fs.rename('canvas-state.tmp.json', 'canvas-state.json', { oldPathBaseDir: 14, newPathBaseDir: 14 });
    await fs.mkdir('/home/me/x', { recursive: true });
    const picked = await dialog.open({ directory: true, multiple: false, title: '选择画布产物导出目录' });
    await dialog.allowExportDir(picked);
    return { text, picked, calls: w.__calls };
  });
  expect(result.text).toBe('{"画布":1}');
  expect(result.picked).toBe('/home/me/导出 [1]');
  expect(result.calls).toEqual([
    { cmd: 'fs.read_text_file', raw: false, args: { path: 'canvas-state.json', options: { baseDir: 14 } } },
    {
      cmd: 'fs.write_text_file',
      raw: true,
      args: [0xe6, 0x96, 0xb0],
      headers: { path: 'canvas-state.tmp.json', options: '{"baseDir":14}' },
    },
    {
      cmd: 'fs.write_file',
      raw: true,
      args: [0, 255, 7],
      headers: { path: encodeURIComponent('/home/me/导出 [1]/a b.png'), options: 'undefined' },
    },
    {
      cmd: 'fs.rename',
      raw: false,
      args: {
        oldPath: 'canvas-state.tmp.json',
        newPath: 'canvas-state.json',
        options: { oldPathBaseDir: 14, newPathBaseDir: 14 },
      },
    },
    { cmd: 'fs.mkdir', raw: false, args: { path: '/home/me/x', options: { recursive: true } } },
    {
      cmd: 'dialog.open',
      raw: false,
      args: { options: { directory: true, multiple: false, title: '选择画布产物导出目录' } },
    },
    { cmd: 'allow_export_dir', raw: false, args: { path: '/home/me/导出 [1]' } },
  ]);
});

test('without the bridge every client takes its browser path', async ({ page }) => {
  await open(page, false);
  const result = await page.evaluate(async () => {
    const w = window as any;
    const { desktop, fs, dialog, index } = w.QB;
    const settle = (p: Promise<unknown>) => p.then((v) => ({ ok: v }), (e: unknown) => ({ error: String(e) }));
    return {
      shell: index.isDesktopShell(),
      version: await desktop.getAppVersion(),
      check: await desktop.checkForUpdate(),
      minimize: await settle(desktop.minimizeWindow()),
      toggle: await settle(desktop.toggleMaximizeWindow()),
      close: await settle(desktop.closeWindow()),
      install: await settle(desktop.installUpdate({ rid: 1 })),
      write: await settle(fs.writeTextFile('a.json', 'x', { baseDir: 14 })),
      pick: await settle(dialog.open({ directory: true })),
    };
  });
  const noBridge = 'Error: 桌面桥接不可用：当前运行在浏览器中';
  expect(result).toEqual({
    shell: false,
    version: null,
    check: { kind: 'unsupported' },
    minimize: { ok: undefined },
    toggle: { ok: undefined },
    close: { ok: undefined },
    install: { error: noBridge },
    write: { error: noBridge },
    pick: { error: noBridge },
  });
});
