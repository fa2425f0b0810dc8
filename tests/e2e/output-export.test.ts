/** Export of all products from the task centre: as downloads in a plain browser, and into a picked folder through the desktop bridge. */
import type { Page } from '@playwright/test';
import { startFakeAi, type FakeAiServer } from '../fake-ai/server';
import { openCanvas, seed, type SeedNode } from './editor-helpers';
import { bridgeCalls, catchDownloads, fakeBridge, headButton, openTasks, taskHint, type BridgeCall } from './output-helpers';
import { expect, test } from './support/fixtures';
import { ceiling } from '../../scripts/machine.mjs';

test.describe.configure({ timeout: ceiling(90_000) });

const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');
const JPEG_URL = 'data:image/jpeg;base64,/9j/4AAQSkZJRgABAQ==';
const TABLE = '| 镜头 | 时长 |\n| --- | --- |\n| 开场 | 3s |';
const STAMP = /^\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d$/;

let fake: FakeAiServer;
test.beforeEach(async () => {
  fake = await startFakeAi();
});
test.afterEach(async () => fake.close());

interface Product {
  id: string;
  kind: string;
  label: string;
  result?: string;
  /** The file name it must get. */
  file?: string;
  /** The bytes the file must hold. */
  bytes?: Buffer;
}

/** A page with one product of each sort, its expected file names and contents. */
function products(): Product[] {
  const noSuffix = fake.addMedia('still', { body: PNG, contentType: 'image/png' });
  const clip = fake.addMedia('clip.MP4', { body: Buffer.from('mp4 bytes'), contentType: 'video/mp4' });
  const exe = fake.addMedia('setup.exe', { body: PNG, contentType: 'application/octet-stream' });
  return [
    { id: 'node-aaaa', kind: 'image', label: '分镜/01: 开场', result: noSuffix, file: '分镜-01-开场-aaaa.png', bytes: PNG },
    { id: 'node-bbbb', kind: 'image', label: '', result: JPEG_URL, file: 'image-bbbb.jpg', bytes: Buffer.from('/9j/4AAQSkZJRgABAQ==', 'base64') },
    { id: 'node-cccc', kind: 'video', label: '片头', result: `${clip}?sig=1&t=2`, file: '片头-cccc.mp4', bytes: Buffer.from('mp4 bytes') },
    // An address that names a program still gives a picture file.
    { id: 'node-dddd', kind: 'image', label: '海报', result: exe, file: '海报-dddd.png', bytes: PNG },
    { id: 'node-eeee', kind: 'table', label: '镜头表', result: TABLE, file: '镜头表-eeee.md', bytes: Buffer.from(TABLE) },
    { id: 'node-ffff', kind: 'script', label: '剧本', result: '第一场 夜 外', file: '剧本-ffff.txt', bytes: Buffer.from('第一场 夜 外') },
    { id: 'node-gggg', kind: 'video-edit', label: '剪辑', result: 'V1: 开场', file: '剪辑-gggg.json', bytes: Buffer.from('V1: 开场') },
    { id: 'node-hhhh', kind: 'text', label: '没跑过' },
  ];
}

async function seedProducts(page: Page, list: Product[], name: string): Promise<void> {
  await openCanvas(page, name);
  const nodes: SeedNode[] = list.map((p, i) => ({
    id: p.id,
    kind: p.kind,
    x: (i % 4) * 420,
    y: Math.floor(i / 4) * 420,
    data: { label: p.label, prompt: `提示 ${p.id}`, model: i === 0 ? 'FLUX.1 Pro' : '', ...(p.result ? { status: 'done', result: p.result } : { status: 'idle' }) },
  }));
  await seed(page, nodes);
}

interface Manifest {
  exportedAt: string;
  total: number;
  items: Array<Record<string, unknown>>;
}

test('in a plain browser every product is a download with its name and bytes, then the manifest; a failed one is opened instead', async ({ page, context }, info) => {
  const list = products();
  // One address that cannot be fetched: it is handed to a new tab.
  const missing = fake.mediaUrl('missing.mp3');
  list.splice(7, 0, { id: 'node-iiii', kind: 'audio', label: '配乐', result: missing });
  await seedProducts(page, list, 'export-browser');
  const caught = catchDownloads(page, info.outputPath('downloads'));
  const opened: string[] = [];
  context.on('page', (p) => opened.push(p.url()));

  await openTasks(page);
  await headButton(page, '导出全部产物').click();
  await expect(headButton(page, '导出全部产物')).toBeDisabled();
  await expect(taskHint(page)).toHaveText('已导出 7 个产物（1 个无产物已跳过）', { timeout: ceiling(30_000) });
  await expect(headButton(page, '导出全部产物')).toBeEnabled();
  await caught.done();

  const withFiles = list.filter((p) => p.file);
  expect(caught.list.map((d) => d.name)).toEqual([...withFiles.map((p) => p.file), expect.stringMatching(/^canvas-manifest-.+\.json$/)]);
  for (const p of withFiles) expect(caught.list.find((d) => d.name === p.file)!.bytes.equals(p.bytes!), p.file).toBe(true);
  expect(opened).toEqual([missing]);

  const manifestFile = caught.list.at(-1)!;
  expect(manifestFile.name.slice('canvas-manifest-'.length, -'.json'.length)).toMatch(STAMP);
  const text = manifestFile.bytes.toString('utf8');
  const manifest = JSON.parse(text) as Manifest;
  expect(text).toBe(JSON.stringify(manifest, null, 2));
  expect(manifest.total).toBe(7);
  expect(manifest.items).toHaveLength(8);
  expect(manifest.items[0]).toEqual({ nodeId: 'node-aaaa', kind: 'image', label: '分镜/01: 开场', model: 'FLUX.1 Pro', prompt: '提示 node-aaaa', file: '分镜-01-开场-aaaa.png' });
  // No label and no model: none in the manifest either.
  expect(manifest.items[1]).toEqual({ nodeId: 'node-bbbb', kind: 'image', prompt: '提示 node-bbbb', file: 'image-bbbb.jpg' });
  expect(manifest.items[7]).toEqual({ nodeId: 'node-iiii', kind: 'audio', label: '配乐', prompt: '提示 node-iiii', file: null, url: missing });
  // The hint goes 6 s after the end.
  await expect(taskHint(page)).toHaveCount(0, { timeout: ceiling(15_000) });
});

const written = (calls: BridgeCall[]) => calls.filter((c) => c.cmd === 'fs.write_file' || c.cmd === 'fs.write_text_file');

test.describe('through the desktop bridge', () => {
  test('into a picked folder: grant, new subfolder, each file, a failing one listed without a file, and the manifest', async ({ page }) => {
    await fakeBridge(page, { picked: 'D:\\out\\', refuse: ['fs.write_file:海报-dddd.png'] });
    const list = products();
    await seedProducts(page, list, 'export-folder');
    const caught = catchDownloads(page, test.info().outputPath('downloads'));
    await openTasks(page);
    await headButton(page, '导出全部产物').click();
    await expect(taskHint(page)).toHaveText(/^已导出 6 个产物到 D:\\out\/canvas-export-\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d$/, { timeout: ceiling(30_000) });
    const dir = (await taskHint(page).textContent())!.replace(/^已导出 6 个产物到 /, '');

    const calls = await bridgeCalls(page);
    expect(calls.slice(0, 3)).toEqual([
      { cmd: 'dialog.open', args: { options: { directory: true, multiple: false, title: '选择画布产物导出目录' } } },
      { cmd: 'allow_export_dir', args: { path: 'D:\\out\\' } },
      { cmd: 'fs.mkdir', args: { path: dir, options: { recursive: true } } },
    ]);
    const files = written(calls);
    const withFiles = list.filter((p) => p.file);
    expect(files.map((c) => c.path)).toEqual([...withFiles.map((p) => `${dir}/${p.file}`), `${dir}/manifest.json`]);
    for (const p of withFiles) expect(files.find((c) => c.path === `${dir}/${p.file}`)!.size).toBe(p.bytes!.length);
    expect(files.find((c) => c.path === `${dir}/镜头表-eeee.md`)!.text).toBe(TABLE);
    const manifest = JSON.parse(files.at(-1)!.text!) as Manifest;
    expect(manifest.total).toBe(6);
    expect(manifest.items.map((i) => i.file)).toEqual(['分镜-01-开场-aaaa.png', 'image-bbbb.jpg', '片头-cccc.mp4', null, '镜头表-eeee.md', '剧本-ffff.txt', '剪辑-gggg.json']);
    expect(manifest.items[3]).toMatchObject({ nodeId: 'node-dddd', file: null, url: list[3]!.result });
    // Nothing went to the browser's downloads.
    await caught.done();
    expect(caught.list).toEqual([]);
  });

  test('a closed picker leaves no hint and writes nothing', async ({ page }) => {
    await fakeBridge(page, { picked: null });
    await seedProducts(page, products(), 'export-cancel');
    await openTasks(page);
    await headButton(page, '导出全部产物').click();
    await expect.poll(async () => (await bridgeCalls(page)).map((c) => c.cmd)).toEqual(['dialog.open']);
    await expect(headButton(page, '导出全部产物')).toBeEnabled();
    await expect(taskHint(page)).toHaveCount(0);
    expect((await bridgeCalls(page)).map((c) => c.cmd)).toEqual(['dialog.open']);
  });

  test('a folder that cannot be made sends everything to the downloads instead', async ({ page }, info) => {
    await fakeBridge(page, { picked: '/home/user/out', refuse: ['fs.mkdir'] });
    const list = products();
    await seedProducts(page, list, 'export-fallback');
    const caught = catchDownloads(page, info.outputPath('downloads'));
    await openTasks(page);
    await headButton(page, '导出全部产物').click();
    await expect(taskHint(page)).toHaveText('已导出 7 个产物（1 个无产物已跳过）', { timeout: ceiling(30_000) });
    await caught.done();
    expect(caught.list.map((d) => d.name)).toEqual([...list.filter((p) => p.file).map((p) => p.file), expect.stringMatching(/^canvas-manifest-.+\.json$/)]);
    expect(written(await bridgeCalls(page))).toEqual([]);
  });

  test('a page without products says so', async ({ page }) => {
    await fakeBridge(page, { picked: '/home/user/out' });
    await seedProducts(page, [{ id: 'node-hhhh', kind: 'text', label: '没跑过' }], 'export-none');
    await openTasks(page);
    await headButton(page, '导出全部产物').click();
    await expect(taskHint(page)).toHaveText('没有可导出的产物');
    expect(await bridgeCalls(page)).toEqual([]);
  });
});
