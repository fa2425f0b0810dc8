/** The mirror file in the application-data folder, through a fake desktop bridge that keeps files in memory. */
import type { Page } from '@playwright/test';
import {
  CANVAS_KEY,
  fullStorage,
  liveNode,
  openCanvas,
  pageSnapshotText,
  promptBox,
  typeAtEnd,
  saveStatus,
  seedOnce,
  setNodes,
  snapshotText,
  updateNode,
  waitReady,
  waitSaved,
} from './persist-helpers';
import { expect, test } from './support/fixtures';
import { ceiling } from '../../scripts/machine.mjs';

test.describe.configure({ timeout: ceiling(60_000) });

interface FsCall {
  cmd: string;
  path?: string;
  oldPath?: string;
  newPath?: string;
  options?: unknown;
}

interface FakeFsOptions {
  files?: Record<string, string>;
  /** Commands (with the path they act on) that reject, e.g. "fs.rename" or "fs.write_text_file:canvas-state.tmp.json". */
  fail?: string[];
  /** Hold the start-up read until the test releases it (on the first load of the tab only). */
  holdRead?: boolean;
  /** How long the host takes to answer a read. */
  readDelayMs?: number;
  /** The read also waits until the canvas page has stored its view once (the editor's write after mounting). */
  readAfterViewWrite?: boolean;
  /** Keep the folder across reloads of the tab, as a disk does across restarts. */
  persist?: boolean;
}

/**
 * A fake host: fs commands on an in-memory folder, every call recorded; other
 * commands answer null. The refused commands can be changed for the next load
 * of the tab with `refuseNext`.
 */
async function fakeFs(page: Page, opts: FakeFsOptions = {}): Promise<void> {
  await page.addInitScript((opts: FakeFsOptions) => {
    const kept = opts.persist ? sessionStorage.getItem('qm-fs-files') : null;
    const files: Record<string, string> = kept ? JSON.parse(kept) : { ...(opts.files ?? {}) };
    const save = () => opts.persist && sessionStorage.setItem('qm-fs-files', JSON.stringify(files));
    const calls: FsCall[] = [];
    const failNext = sessionStorage.getItem('qm-fs-fail');
    const fail = new Set<string>(failNext ? JSON.parse(failNext) : (opts.fail ?? []));
    const firstLoad = !sessionStorage.getItem('qm-fs-loaded');
    sessionStorage.setItem('qm-fs-loaded', '1');
    const w = window as unknown as Record<string, unknown>;
    w.__fsFiles = files;
    w.__fsCalls = calls;
    const refuse = (cmd: string, path: string) => fail.has(cmd) || fail.has(`${cmd}:${path}`);
    w.desktopBridge = {
      async invoke(cmd: string, args: unknown, options?: { headers?: Record<string, string> }) {
        if (cmd === 'fs.read_text_file') {
          const a = args as { path: string; options?: unknown };
          calls.push({ cmd, path: a.path, options: a.options });
          if (opts.holdRead && firstLoad) await new Promise<void>((release) => (w.__releaseRead = release));
          const viewWritten =
            opts.readAfterViewWrite &&
            new Promise<void>((done) => {
              const store = w.__debugCanvasStore as { subscribe(f: (n: object, p: object) => void): () => void };
              const stop = store.subscribe((n, p) => {
                if ((n as { pageViewports: unknown }).pageViewports !== (p as { pageViewports: unknown }).pageViewports) {
                  stop();
                  done();
                }
              });
            });
          if (opts.readDelayMs) await new Promise((r) => setTimeout(r, opts.readDelayMs));
          if (viewWritten) await viewWritten;
          if (!(a.path in files)) throw 'No such file or directory (os error 2)';
          return Array.from(new TextEncoder().encode(files[a.path]));
        }
        if (cmd === 'fs.write_text_file') {
          const path = decodeURIComponent(options!.headers!.path);
          calls.push({ cmd, path, options: JSON.parse(options!.headers!.options) });
          if (refuse(cmd, path)) throw 'Permission denied (os error 13)';
          files[path] = new TextDecoder().decode(args as Uint8Array);
          save();
          return null;
        }
        if (cmd === 'fs.rename') {
          const a = args as { oldPath: string; newPath: string; options?: unknown };
          calls.push({ cmd, oldPath: a.oldPath, newPath: a.newPath, options: a.options });
          if (refuse(cmd, a.newPath)) throw 'Access is denied (os error 5)';
          files[a.newPath] = files[a.oldPath];
          delete files[a.oldPath];
          save();
          return null;
        }
        calls.push({ cmd });
        return null;
      },
    };
  }, opts);
}

/** The commands the fake host refuses from the next load of the tab on. */
const refuseNext = (page: Page, fail: string[]) => page.evaluate((f) => sessionStorage.setItem('qm-fs-fail', JSON.stringify(f)), fail);

const fsCalls = (page: Page) =>
  page.evaluate(() => ((window as unknown as { __fsCalls: FsCall[] }).__fsCalls ?? []).filter((c) => c.cmd.startsWith('fs.')));
const fsFile = (page: Page, name: string) =>
  page.evaluate((name) => (window as unknown as { __fsFiles: Record<string, string> }).__fsFiles[name] ?? null, name);
const mirrorDecided = (page: Page) =>
  page.evaluate(() => (window as unknown as { __quillmarkTestHooks: { canvasAutosave: { mirrorDecided: Promise<void> } } }).__quillmarkTestHooks.canvasAutosave.mirrorDecided);
const nodeIds = (page: Page) =>
  page.evaluate(() =>
    (window as unknown as { __debugCanvasStore: { getState(): { nodes: Array<{ id: string }> } } }).__debugCanvasStore
      .getState()
      .nodes.map((n) => n.id),
  );

const APP_DATA = { baseDir: 14 };

test('a save writes the temporary file, then renames it over canvas-state.json', async ({ page }) => {
  await fakeFs(page);
  await seedOnce(page);
  await openCanvas(page);
  await setNodes(page, [{ id: 'A', data: { prompt: 'mirrored' } }]);
  await waitSaved(page);
  await expect.poll(async () => (await fsCalls(page)).length).toBe(3);
  expect(await fsCalls(page)).toEqual([
    { cmd: 'fs.read_text_file', path: 'canvas-state.json', options: APP_DATA },
    { cmd: 'fs.write_text_file', path: 'canvas-state.tmp.json', options: APP_DATA },
    { cmd: 'fs.rename', oldPath: 'canvas-state.tmp.json', newPath: 'canvas-state.json', options: { oldPathBaseDir: 14, newPathBaseDir: 14 } },
  ]);
  const mirror = JSON.parse((await fsFile(page, 'canvas-state.json'))!);
  const local = JSON.parse((await page.evaluate((k) => localStorage.getItem(k), CANVAS_KEY))!);
  expect(mirror.pages._default.nodes[0].data.prompt).toBe('mirrored');
  expect(mirror.savedAt).toBe(local.savedAt);
});

test('when the rename fails the mirror is written directly; a failing mirror changes nothing the user sees', async ({ page }) => {
  await fakeFs(page, { fail: ['fs.rename'] });
  await seedOnce(page);
  await openCanvas(page);
  await setNodes(page, [{ id: 'A', data: { prompt: 'direct' } }]);
  await waitSaved(page);
  await expect.poll(async () => (await fsCalls(page)).map((c) => `${c.cmd} ${c.path ?? c.newPath}`)).toEqual([
    'fs.read_text_file canvas-state.json',
    'fs.write_text_file canvas-state.tmp.json',
    'fs.rename canvas-state.json',
    'fs.write_text_file canvas-state.json',
  ]);
  expect(JSON.parse((await fsFile(page, 'canvas-state.json'))!).pages._default.nodes[0].data.prompt).toBe('direct');
  expect((await saveStatus(page)).status).toBe('saved');
});

test('no folder at all: every mirror write fails silently and the save is still "saved"', async ({ page }) => {
  await fakeFs(page, { fail: ['fs.write_text_file', 'fs.rename'] });
  await seedOnce(page);
  await openCanvas(page);
  await setNodes(page, [{ id: 'A', data: { prompt: 'x' } }]);
  await waitSaved(page);
  await expect.poll(async () => (await fsCalls(page)).length).toBe(3);
  expect((await saveStatus(page)).status).toBe('saved');
  await expect(page.getByText('失败')).toHaveCount(0);
});

const LOCAL_AT = 1_700_000_000_000;
for (const [name, mirrorAt, localExtra, expected] of [
  ['a newer mirror replaces the canvas', LOCAL_AT + 1, {}, 'mirror'],
  ['a mirror as old as the local snapshot is ignored', LOCAL_AT, {}, 'local'],
  ['an older mirror is ignored', LOCAL_AT - 1, {}, 'local'],
  ['a mirror as old as a reduced local snapshot replaces it', LOCAL_AT, { reduced: true }, 'mirror'],
] as const) {
  test(`start-up: ${name}`, async ({ page }) => {
    await fakeFs(page, { files: { 'canvas-state.json': snapshotText(mirrorAt, [{ id: 'mirror', data: { prompt: 'from file' } }]) } });
    await seedOnce(page, { [CANVAS_KEY]: snapshotText(LOCAL_AT, [{ id: 'local' }], localExtra) });
    await openCanvas(page);
    await mirrorDecided(page);
    expect(await nodeIds(page)).toEqual([expected]);
    const hydratedAt = await page.evaluate(
      () => (window as unknown as { __debugCanvasStore: { getState(): { hydratedAt: number } } }).__debugCanvasStore.getState().hydratedAt,
    );
    if (expected === 'mirror') expect(hydratedAt).toBeGreaterThan(0);
    else expect(hydratedAt).toBe(0);
  });
}

test('changes made before the mirror was read are kept, and the newer mirror is kept aside first', async ({ page }) => {
  const mirrorText = snapshotText(LOCAL_AT + 5, [{ id: 'mirror' }]);
  await fakeFs(page, { files: { 'canvas-state.json': mirrorText }, holdRead: true });
  await seedOnce(page, { [CANVAS_KEY]: snapshotText(LOCAL_AT, [{ id: 'local' }]) });
  await openCanvas(page);
  await updateNode(page, 'local', { prompt: 'typed before the read' });
  await expect.poll(async () => (await saveStatus(page)).status).toBe('saved');
  // local storage has the change; the mirror write waits for the read to be decided
  expect((await fsCalls(page)).map((c) => c.cmd)).toEqual(['fs.read_text_file']);
  await page.evaluate(() => (window as unknown as { __releaseRead(): void }).__releaseRead());
  await mirrorDecided(page);
  expect(await liveNode(page, 'local')).toMatchObject({ prompt: 'typed before the read' });
  await expect.poll(async () => (await fsCalls(page)).map((c) => `${c.cmd} ${c.path ?? c.newPath}`)).toEqual([
    'fs.read_text_file canvas-state.json',
    `fs.write_text_file canvas-state.conflict-${LOCAL_AT + 5}.json`,
    'fs.write_text_file canvas-state.tmp.json',
    'fs.rename canvas-state.json',
  ]);
  expect(await fsFile(page, `canvas-state.conflict-${LOCAL_AT + 5}.json`)).toBe(mirrorText);
  expect(JSON.parse((await fsFile(page, 'canvas-state.json'))!).pages._default.nodes[0].data.prompt).toBe('typed before the read');
});

test('in a plain browser the canvas saves without a bridge and shows no error', async ({ page }) => {
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await seedOnce(page);
  await openCanvas(page);
  expect(await page.evaluate(() => 'desktopBridge' in window)).toBe(false);
  await setNodes(page, [{ id: 'A', data: { prompt: 'browser' } }]);
  await waitSaved(page);
  await mirrorDecided(page);
  expect((await saveStatus(page)).status).toBe('saved');
  expect(errors).toEqual([]);
  await expect(page.getByText('失败')).toHaveCount(0);
});

const card = (page: Page, id: string) => page.locator(`.react-flow__node[data-id="${id}"]`);
const noticeTitles = (page: Page) => page.locator('.nc-title');


test('a mirror read that takes 1.5 s on an open canvas page, with no input, replaces the canvas and is not copied aside', async ({ page }) => {
  const PAGE = 'c-slow';
  const view = { x: 120, y: 80, zoom: 1 };
  const mirrorText = pageSnapshotText(LOCAL_AT + 5, PAGE, [{ id: 'from-mirror', data: { prompt: 'newer work' } }], view);
  await fakeFs(page, { files: { 'canvas-state.json': mirrorText }, readDelayMs: 1500, readAfterViewWrite: true });
  await seedOnce(page, { [CANVAS_KEY]: pageSnapshotText(LOCAL_AT, PAGE, [{ id: 'from-local' }], view) });
  await openCanvas(page, `/canvas/${PAGE}`);
  await mirrorDecided(page);
  expect(await nodeIds(page)).toEqual(['from-mirror']);
  await expect(promptBox(page, 'from-mirror')).toHaveValue('newer work');
  await expect(card(page, 'from-mirror')).toBeInViewport();
  await waitSaved(page);
  const written = (await fsCalls(page)).filter((c) => c.cmd === 'fs.write_text_file').map((c) => c.path);
  expect(written.filter((p) => p !== 'canvas-state.tmp.json')).toEqual([]);
  const file = JSON.parse((await fsFile(page, 'canvas-state.json'))!);
  expect(file.pages[PAGE].nodes.map((n: { id: string }) => n.id)).toEqual(['from-mirror']);
  await expect(noticeTitles(page)).toHaveCount(0);
});

test('a conflict copy that is refused leaves the newer mirror unwritten, across a restart, until a copy can be made', async ({ page }) => {
  // three start-ups of the interface: room for a busy machine
  test.setTimeout(ceiling(150_000));
  const PAGE = 'c-both';
  const T = LOCAL_AT + 5;
  const mirrorText = pageSnapshotText(T, PAGE, [{ id: 'elsewhere', data: { prompt: 'work from the other copy' } }]);
  const conflict = `canvas-state.conflict-${T}.json`;
  await fakeFs(page, { files: { 'canvas-state.json': mirrorText }, holdRead: true, persist: true, fail: [`fs.write_text_file:${conflict}`] });
  await seedOnce(page, { [CANVAS_KEY]: pageSnapshotText(LOCAL_AT, PAGE, [{ id: 'here' }]) });
  await openCanvas(page, `/canvas/${PAGE}`);
  await promptBox(page, 'here').click();
  await promptBox(page, 'here').pressSequentially('typed before the read');
  await expect.poll(async () => (await saveStatus(page)).status).toBe('saved');
  await page.evaluate(() => (window as unknown as { __releaseRead(): void }).__releaseRead());
  await mirrorDecided(page);
  await expect(noticeTitles(page)).toHaveText(['较新的画布副本未能另存，仍保留在 canvas-state.json 中']);
  expect(await liveNode(page, 'here')).toMatchObject({ prompt: 'typed before the read' });
  await typeAtEnd(page, 'here', ', then more');
  await waitSaved(page);
  expect(await fsFile(page, 'canvas-state.json')).toBe(mirrorText);

  // a restart: the stored canvas is the newer one now, and still nothing is written over the other copy
  await page.reload();
  await waitReady(page);
  await mirrorDecided(page);
  await expect(noticeTitles(page)).toHaveText(['较新的画布副本未能另存，仍保留在 canvas-state.json 中']);
  await expect(promptBox(page, 'here')).toHaveValue('typed before the read, then more');
  await typeAtEnd(page, 'here', '!');
  await waitSaved(page);
  expect(await fsFile(page, 'canvas-state.json')).toBe(mirrorText);

  // a restart once the folder takes the copy: the user is told where it is, and the mirror follows the canvas again
  await refuseNext(page, []);
  await page.reload();
  await waitReady(page);
  await mirrorDecided(page);
  await expect(noticeTitles(page)).toHaveText([`较新的画布副本已另存为 ${conflict}`]);
  expect(await fsFile(page, conflict)).toBe(mirrorText);
  await typeAtEnd(page, 'here', '?');
  await waitSaved(page);
  await expect
    .poll(async () => JSON.parse((await fsFile(page, 'canvas-state.json'))!).pages[PAGE].nodes[0].data.prompt)
    .toBe('typed before the read, then more!?');
});

test('when local storage refuses every write, the failure is told and the mirror file keeps the work for the next start', async ({ page }) => {
  test.setTimeout(ceiling(100_000));
  const PAGE = 'c-full';
  await fakeFs(page, { persist: true });
  await seedOnce(page, { [CANVAS_KEY]: pageSnapshotText(LOCAL_AT, PAGE, [{ id: 'n' }]) });
  await fullStorage(page, 'refuse-all');
  await openCanvas(page, `/canvas/${PAGE}`);
  await typeAtEnd(page, 'n', 'only the file has room');
  await expect.poll(async () => (await saveStatus(page)).status).toBe('failed');
  await expect(page.locator('.nc-item', { hasText: '保存失败' })).toHaveCount(1);
  await expect(page.locator('.nc-item', { hasText: '保存失败' }).locator('.nc-detail')).toHaveText('localStorage 写入失败');
  await expect
    .poll(async () => JSON.parse((await fsFile(page, 'canvas-state.json')) ?? '{"pages":{}}').pages[PAGE]?.nodes[0]?.data.prompt)
    .toBe('only the file has room');

  await page.reload();
  await waitReady(page);
  await mirrorDecided(page);
  await expect(promptBox(page, 'n')).toHaveValue('only the file has room');
});

test('stored texts that cannot be read are copied into the folder before anything replaces them', async ({ page }) => {
  const badLocal = '{"version":1,"pages":{"_default":{"nodes":[{"id":"a","position"';
  const badMirror = '["not", "a", "canvas"]';
  await fakeFs(page, { files: { 'canvas-state.json': badMirror } });
  await seedOnce(page, { [CANVAS_KEY]: badLocal });
  await openCanvas(page);
  await mirrorDecided(page);
  await setNodes(page, [{ id: 'A', data: { prompt: 'new start' } }]);
  await waitSaved(page);
  const calls = (await fsCalls(page)).filter((c) => c.cmd !== 'fs.read_text_file').map((c) => c.path ?? c.newPath ?? '');
  const localCopy = calls.indexOf('varnel-canvas-state-v1.unreadable-first.json');
  const mirrorCopy = calls.indexOf('canvas-state.unreadable-first.json');
  const firstMirrorWrite = calls.indexOf('canvas-state.tmp.json');
  expect(localCopy).toBeGreaterThanOrEqual(0);
  expect(mirrorCopy).toBeGreaterThanOrEqual(0);
  expect(mirrorCopy).toBeLessThan(firstMirrorWrite);
  expect(await fsFile(page, calls[localCopy])).toBe(badLocal);
  expect(await fsFile(page, calls[mirrorCopy])).toBe(badMirror);
  expect(JSON.parse((await fsFile(page, 'canvas-state.json'))!).pages._default.nodes[0].data.prompt).toBe('new start');
});

for (const [what, turns, kept] of [
  ['the same damaged texts at three starts are copied once', [0, 0, 0], [0]],
  ['of new damaged texts at each of four starts, the first and the newest are kept', [0, 1, 2, 3], [0, 3]],
] as [string, number[], number[]][]) {
  test(`side files of texts that cannot be read are bounded: ${what}`, async ({ page }) => {
    test.setTimeout(ceiling(120_000));
    const badLocal = (n: number) => `{"version":1,"pages":{"_default":{"nodes":[{"id":"l${n}"`;
    const badMirror = (n: number) => `["mirror", ${n}]`;
    // each start finds the damaged texts of its turn in local storage and in the folder
    await page.addInitScript(
      ({ key, locals, mirrors }) => {
        (window as unknown as { __quillmarkTestHooks?: object }).__quillmarkTestHooks ??= {};
        const n = Number(sessionStorage.getItem('qm-start') ?? 0);
        sessionStorage.setItem('qm-start', String(n + 1));
        if (n >= locals.length) return;
        localStorage.setItem(key, locals[n]!);
        const files = JSON.parse(sessionStorage.getItem('qm-fs-files') ?? '{}') as Record<string, string>;
        sessionStorage.setItem('qm-fs-files', JSON.stringify({ ...files, 'canvas-state.json': mirrors[n] }));
      },
      { key: CANVAS_KEY, locals: turns.map(badLocal), mirrors: turns.map(badMirror) },
    );
    await fakeFs(page, { persist: true });
    const sideFiles = () =>
      page.evaluate(() =>
        Object.fromEntries(Object.entries((window as unknown as { __fsFiles: Record<string, string> }).__fsFiles).filter(([name]) => name.includes('.unreadable'))),
      );
    for (const [start, n] of turns.entries()) {
      if (start === 0) await openCanvas(page);
      else {
        await page.reload();
        await waitReady(page);
      }
      await mirrorDecided(page);
      // this start's texts are kept, as the first or the newest
      await expect
        .poll(async () => {
          const files = await sideFiles();
          return [badLocal(n), badMirror(n)].map((t) => Object.values(files).includes(t));
        }, { message: `start ${start + 1}` })
        .toEqual([true, true]);
    }
    const expected = (prefix: string, text: (n: number) => string) =>
      Object.fromEntries(kept.map((n, i) => [`${prefix}.unreadable-${i === 0 ? 'first' : 'newest'}.json`, text(n)]));
    expect(await sideFiles()).toEqual({ ...expected('varnel-canvas-state-v1', badLocal), ...expected('canvas-state', badMirror) });
  });
}
