/** The mirror file in the application-data folder, through a fake desktop bridge that keeps files in memory. */
import type { Page } from '@playwright/test';
import { CANVAS_KEY, liveNode, openCanvas, saveStatus, seedOnce, setNodes, snapshotText, updateNode, waitSaved } from './persist-helpers';
import { expect, test } from './support/fixtures';

test.describe.configure({ timeout: 60_000 });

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
  /** Hold the start-up read until the test releases it. */
  holdRead?: boolean;
}

/** A fake host: fs commands on an in-memory folder, every call recorded; other commands answer null. */
async function fakeFs(page: Page, opts: FakeFsOptions = {}): Promise<void> {
  await page.addInitScript((opts: FakeFsOptions) => {
    const files: Record<string, string> = { ...(opts.files ?? {}) };
    const calls: FsCall[] = [];
    const fail = new Set(opts.fail ?? []);
    const w = window as unknown as Record<string, unknown>;
    w.__fsFiles = files;
    w.__fsCalls = calls;
    const refuse = (cmd: string, path: string) => fail.has(cmd) || fail.has(`${cmd}:${path}`);
    w.desktopBridge = {
      async invoke(cmd: string, args: unknown, options?: { headers?: Record<string, string> }) {
        if (cmd === 'fs.read_text_file') {
          const a = args as { path: string; options?: unknown };
          calls.push({ cmd, path: a.path, options: a.options });
          if (opts.holdRead) await new Promise<void>((release) => (w.__releaseRead = release));
          if (!(a.path in files)) throw 'No such file or directory (os error 2)';
          return Array.from(new TextEncoder().encode(files[a.path]));
        }
        if (cmd === 'fs.write_text_file') {
          const path = decodeURIComponent(options!.headers!.path);
          calls.push({ cmd, path, options: JSON.parse(options!.headers!.options) });
          if (refuse(cmd, path)) throw 'Permission denied (os error 13)';
          files[path] = new TextDecoder().decode(args as Uint8Array);
          return null;
        }
        if (cmd === 'fs.rename') {
          const a = args as { oldPath: string; newPath: string; options?: unknown };
          calls.push({ cmd, oldPath: a.oldPath, newPath: a.newPath, options: a.options });
          if (refuse(cmd, a.newPath)) throw 'Access is denied (os error 5)';
          files[a.newPath] = files[a.oldPath];
          delete files[a.oldPath];
          return null;
        }
        calls.push({ cmd });
        return null;
      },
    };
  }, opts);
}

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
