/** The library page driven by pointer and keyboard: empty states, import, search, folders, move, delete, add to canvas. */
import type { Page } from '@playwright/test';
import {
  cardNamed,
  cards,
  chip,
  fixture,
  folder,
  importThroughPicker,
  libraryState,
  material,
  openLibrary,
  pngData,
  putAssetDbValue,
  settledMaterials,
  storedFolders,
  storedMaterials,
} from './library-helpers';
import { expect, test } from './support/fixtures';
import { ceiling } from '../../scripts/machine.mjs';

// Start-up, reloads and page changes on a busy machine.
test.describe.configure({ timeout: ceiling(60_000) });

const search = (page: Page) => page.getByRole('textbox', { name: '按资产名称搜索...' });
const emptyTitle = (page: Page) => page.locator('.lib-empty-title');
const folderNames = async (page: Page) => (await libraryState(page)).folders.map((f) => f.name);

test('a fresh library shows its empty state with the hint', async ({ page }) => {
  await openLibrary(page);
  await expect(emptyTitle(page)).toHaveText('还没有任何资产');
  await expect(page.locator('.lib-empty-hint')).toHaveText('点击右上角「导入资产」上传本地文件；画布中生成的图片、视频、音频也会自动沉淀到这里。');
  await expect(page.locator('.lib-count')).toHaveText('共 0 项');
  await expect(chip(page, '全部')).toHaveText('全部0');
});

test('the folder and the search choose the cards, and the empty state names why nothing shows', async ({ page }) => {
  await openLibrary(page, {
    materials: [material('mat-aaaaa1', '海报 Poster', { folderId: 'folder-aaaaa1' }), material('mat-aaaaa2', '角色立绘'), material('mat-aaaaa3', '海边 poster')],
    folders: [folder('folder-aaaaa1', '角色'), folder('folder-aaaaa2', '场景')],
  });
  const cases: Array<[string | null, string, string[] | string]> = [
    [null, '', ['海报 Poster', '角色立绘', '海边 poster']],
    [null, '   ', ['海报 Poster', '角色立绘', '海边 poster']],
    [null, 'POSTER', ['海报 Poster', '海边 poster']],
    [null, '不存在', '没有匹配的资产'],
    ['角色', '', ['海报 Poster']],
    ['角色', '  ', ['海报 Poster']],
    ['角色', '海边', '该文件夹暂无资产'],
    ['场景', '', '该文件夹暂无资产'],
  ];
  for (const [folderName, text, expected] of cases) {
    await chip(page, folderName ?? '全部').click();
    await search(page).fill(text);
    if (typeof expected === 'string') {
      await expect(emptyTitle(page), `${folderName} / ${text}`).toHaveText(expected);
      await expect(cards(page)).toHaveCount(0);
      await expect(page.locator('.lib-count')).toHaveText('共 0 项');
    } else {
      await expect(page.locator('.lib-card-name'), `${folderName} / ${text}`).toHaveText(expected);
      await expect(page.locator('.lib-count')).toHaveText(`共 ${expected.length} 项`);
    }
  }
  // the selected folder is the store's: it is still chosen after leaving the page and coming back
  await page.getByRole('button', { name: '项目库', exact: true }).click();
  await page.getByRole('button', { name: '资产中心', exact: true }).click();
  await expect(chip(page, '场景')).toHaveClass(/is-active/);
  await expect(search(page)).toHaveValue('');
});

test('importing several files files them newest first with their types and sizes, the same file twice, and back after a reload', async ({ page }) => {
  await openLibrary(page, { folders: [folder('folder-aaaaa1', '角色')] });
  await chip(page, '角色').click();
  const png = fixture('image.png');
  const files = [
    { name: 'a.png', mimeType: 'image/png', buffer: png },
    { name: 'clip.mp4', mimeType: 'video/mp4', buffer: fixture('clip.mp4') },
    { name: 'tone.mp3', mimeType: 'audio/mpeg', buffer: fixture('tone.mp3') },
    { name: 'note.txt', mimeType: 'text/plain', buffer: Buffer.from('台词') },
  ];
  await importThroughPicker(page, files);
  await expect(page.locator('.lib-card-name')).toHaveText(['note.txt', 'tone.mp3', 'clip.mp4', 'a.png']);
  await expect(page.locator('.lib-card-type')).toHaveText(['文本', '音频', '视频', '图片']);
  const live = await settledMaterials(page);
  const dataOf = (f: (typeof files)[number]) => `data:${f.mimeType};base64,${f.buffer.toString('base64')}`;
  expect(live.map((m) => [m.name, m.type, m.size, m.folderId, m.url, m.thumbnail, m.tags])).toEqual(
    [...files].reverse().map((f, i) => [f.name, ['prompt', 'audio', 'video', 'image'][i], f.buffer.length, 'folder-aaaaa1', dataOf(f), f.name === 'a.png' ? dataOf(f) : '', []]),
  );
  // the picture shows itself, the video its first frame, the others their type icon
  await expect(cardNamed(page, 'a.png').locator('img')).toHaveAttribute('src', dataOf(files[0]!));
  await expect(cardNamed(page, 'clip.mp4').locator('video')).toHaveAttribute('src', dataOf(files[1]!));
  await expect(cardNamed(page, 'tone.mp3').locator('.lib-card-icon')).toBeVisible();
  await expect(cardNamed(page, 'note.txt').locator('.lib-card-icon')).toBeVisible();

  // the same file again: the picker was cleared, so it is taken again
  await importThroughPicker(page, [files[0]!]);
  await expect(page.locator('.lib-card-name')).toHaveText(['a.png', 'note.txt', 'tone.mp3', 'clip.mp4', 'a.png']);
  await settledMaterials(page);

  const stored = await storedMaterials(page);
  for (const m of stored.filter((m) => m.type !== 'prompt')) expect(m.url).toMatch(/^asset:/);
  await page.reload();
  await page.locator('.lib-page').waitFor();
  await settledMaterials(page);
  await expect(cardNamed(page, 'a.png').first().locator('img')).toHaveAttribute('src', dataOf(files[0]!));
  await expect(cardNamed(page, 'clip.mp4').locator('video')).toHaveAttribute('src', dataOf(files[1]!));
});

test('a file that cannot be read ends the import: the files before it stay, and the button is ready again', async ({ page }) => {
  await page.addInitScript(() => {
    const read = FileReader.prototype.readAsDataURL;
    FileReader.prototype.readAsDataURL = function (this: FileReader, blob: Blob) {
      if (blob instanceof File && blob.name === 'bad.png') {
        setTimeout(() => this.dispatchEvent(new ProgressEvent('error')), 10);
        return;
      }
      read.call(this, blob);
    };
  });
  await openLibrary(page);
  const png = { mimeType: 'image/png', buffer: fixture('image.png') };
  await importThroughPicker(page, [
    { name: 'one.png', ...png },
    { name: 'bad.png', ...png },
    { name: 'three.png', ...png },
  ]);
  await expect(page.locator('.lib-card-name')).toHaveText(['one.png']);
  await expect(page.locator('.lib-import')).toBeEnabled();
  await importThroughPicker(page, [{ name: 'four.png', ...png }]);
  await expect(page.locator('.lib-card-name')).toHaveText(['four.png', 'one.png']);
});

test.describe('folders', () => {
  test('a new folder is created once per edit; Escape and blanks create none; an input method Enter never commits', async ({ page }) => {
    await openLibrary(page);
    const box = page.getByRole('textbox', { name: '文件夹名称' });

    // Enter commits, and the blur of the box that goes away adds nothing more
    await page.getByRole('button', { name: '新建文件夹' }).click();
    await expect(box).toBeFocused();
    await box.pressSequentially('角色');
    await box.press('Enter');
    await expect(box).toHaveCount(0);
    await expect(chip(page, '角色')).toBeVisible();
    expect(await folderNames(page)).toEqual(['角色']);

    // leaving the box commits too
    await page.getByRole('button', { name: '新建文件夹' }).click();
    await box.pressSequentially('  场景  ');
    await page.locator('.lib-head').click();
    await expect(box).toHaveCount(0);

    // a web view that hands the box a blur as Enter takes it away adds nothing more either
    await page.getByRole('button', { name: '新建文件夹' }).click();
    await box.pressSequentially('背景');
    await box.evaluate((el) => {
      el.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', code: 'Enter', bubbles: true }));
      el.dispatchEvent(new FocusEvent('focusout', { bubbles: true }));
    });
    await expect(box).toHaveCount(0);
    expect(await folderNames(page)).toEqual(['角色', '场景', '背景']);

    // Escape cancels, blanks create nothing
    await page.getByRole('button', { name: '新建文件夹' }).click();
    await box.pressSequentially('道具');
    await box.press('Escape');
    await page.getByRole('button', { name: '新建文件夹' }).click();
    await box.pressSequentially('   ');
    await box.press('Enter');
    await expect(box).toHaveCount(0);

    // an Enter that ends an input method's composition leaves the box open
    await page.getByRole('button', { name: '新建文件夹' }).click();
    await box.pressSequentially('风格');
    await box.dispatchEvent('keydown', { key: 'Enter', code: 'Enter', keyCode: 229, isComposing: true, bubbles: true });
    await expect(box).toBeVisible();
    expect(await folderNames(page)).toEqual(['角色', '场景', '背景']);
    await box.press('Enter');
    expect(await folderNames(page)).toEqual(['角色', '场景', '背景', '风格']);
    expect((await storedFolders(page)).map((f) => [f.name, f.parentId])).toEqual([
      ['角色', null],
      ['场景', null],
      ['背景', null],
      ['风格', null],
    ]);
  });

  test('renaming by double-click or the rename action; blanks keep the name; Escape cancels', async ({ page }) => {
    await openLibrary(page, { folders: [folder('folder-aaaaa1', '角色'), folder('folder-aaaaa2', '场景')] });
    await expect(chip(page, '角色')).toBeVisible();
    await expect(page.getByRole('button', { name: '重命名' })).toHaveCount(0);
    const box = page.getByRole('textbox', { name: '重命名' });

    await chip(page, '角色').dblclick();
    await expect(box).toHaveValue('角色');
    await expect(box).toBeFocused();
    await box.fill('人物');
    await box.press('Enter');
    expect(await folderNames(page)).toEqual(['人物', '场景']);

    await chip(page, '场景').click();
    await page.getByRole('button', { name: '重命名' }).click();
    await box.fill('   ');
    await box.press('Enter');
    expect(await folderNames(page)).toEqual(['人物', '场景']);

    await page.getByRole('button', { name: '重命名' }).click();
    await box.fill('远景');
    await box.press('Escape');
    expect(await folderNames(page)).toEqual(['人物', '场景']);

    await page.getByRole('button', { name: '重命名' }).click();
    await box.fill('远景');
    await page.locator('.lib-head').click();
    await expect(chip(page, '远景')).toHaveClass(/is-active/);
    expect((await storedFolders(page)).map((f) => f.name)).toEqual(['人物', '远景']);
  });

  test('deleting a folder asks first; its materials and those of its subfolders return to 全部', async ({ page }) => {
    await openLibrary(page, {
      materials: [
        material('mat-aaaaa1', '海报', { folderId: 'folder-aaaaa1' }),
        material('mat-aaaaa2', '子图', { folderId: 'folder-aaaaa3' }),
        material('mat-aaaaa3', '别处', { folderId: 'folder-aaaaa2' }),
      ],
      folders: [folder('folder-aaaaa3', '子文件夹', 'folder-aaaaa1'), folder('folder-aaaaa1', '角色'), folder('folder-aaaaa2', '场景')],
    });
    await chip(page, '角色').click();
    await page.getByRole('button', { name: '删除文件夹' }).click();
    const dialog = page.getByRole('dialog', { name: '删除文件夹' });
    await expect(dialog).toContainText('确定删除文件夹「角色」吗？文件夹内的资产会回到「全部资产」，不会被删除。');
    await dialog.getByRole('button', { name: '取消' }).click();
    await expect(dialog).toHaveCount(0);
    expect(await folderNames(page)).toEqual(['子文件夹', '角色', '场景']);

    await page.getByRole('button', { name: '删除文件夹' }).click();
    await dialog.getByRole('button', { name: '删除' }).click();
    await expect(dialog).toHaveCount(0);
    const s = await libraryState(page);
    expect(s.folders.map((f) => f.name)).toEqual(['场景']);
    expect(s.selectedFolderId).toBeNull();
    expect(s.materials.map((m) => [m.name, m.folderId])).toEqual([
      ['海报', null],
      ['子图', null],
      ['别处', 'folder-aaaaa2'],
    ]);
    await expect(chip(page, '全部')).toHaveClass(/is-active/);
    await expect(page.locator('.lib-card-name')).toHaveText(['海报', '子图', '别处']);
  });
});

test('the move menu files one material; deleting asks first', async ({ page }) => {
  await openLibrary(page, {
    materials: [material('mat-aaaaa1', '海报'), material('mat-aaaaa2', '角色立绘')],
    folders: [folder('folder-aaaaa1', '角色'), folder('folder-aaaaa2', '场景')],
  });
  const poster = cardNamed(page, '海报');
  await poster.getByRole('button', { name: '移动到文件夹' }).hover();
  await expect(page.getByRole('tooltip')).toHaveText('移动到文件夹');
  await poster.getByRole('button', { name: '移动到文件夹' }).click();
  const menu = page.getByRole('menu');
  await expect(menu.getByRole('menuitem')).toHaveText(['全部资产', '角色', '场景']);
  // (the menu grows in as it opens: its own width, not its drawn box)
  expect(await menu.evaluate((el) => getComputedStyle(el).width)).toBe('160px');
  await menu.getByRole('menuitem', { name: '场景' }).click();
  await expect(menu).toHaveCount(0);
  await expect(chip(page, '场景')).toHaveText('场景1');
  expect((await libraryState(page)).materials.map((m) => m.folderId)).toEqual(['folder-aaaaa2', null]);

  await poster.getByRole('button', { name: '移动到文件夹' }).click();
  await page.getByRole('menuitem', { name: '全部资产' }).click();
  expect((await libraryState(page)).materials.map((m) => m.folderId)).toEqual([null, null]);

  await poster.getByRole('button', { name: '删除资产' }).click();
  const dialog = page.getByRole('dialog', { name: '删除资产' });
  await expect(dialog).toContainText('确定删除「海报」吗？此操作不可撤销。');
  await dialog.getByRole('button', { name: '取消' }).click();
  await expect(cards(page)).toHaveCount(2);
  await poster.getByRole('button', { name: '删除资产' }).click();
  await dialog.getByRole('button', { name: '删除' }).click();
  await expect(page.locator('.lib-card-name')).toHaveText(['角色立绘']);
  await settledMaterials(page);
  expect((await storedMaterials(page)).map((m) => m.name)).toEqual(['角色立绘']);
});

/** The live canvas: where the page is, the node's kind and data, and whether the view was centred on it. */
async function canvasNow(page: Page) {
  return page.evaluate(() => {
    const s = (window as any).__debugCanvasStore.getState();
    return {
      activePageId: s.activePageId as string,
      pendingCenterNodeId: s.pendingCenterNodeId as string | null,
      nodes: s.nodes.map((n: any) => ({ id: n.id, type: n.type, data: n.data })) as Array<{ id: string; type: string; data: Record<string, unknown> }>,
    };
  });
}

async function expectCentred(page: Page, id: string) {
  const node = page.locator(`.react-flow__node[data-id="${id}"]`);
  await expect(node).toBeInViewport();
  await expect.poll(async () => (await canvasNow(page)).pendingCenterNodeId).toBeNull();
  // the view glides to the node once the request is taken: measured where the glide ends
  const offCentre = async () => {
    const pane = (await page.locator('.canvas-wrapper .react-flow').first().boundingBox())!;
    const box = (await node.boundingBox())!;
    return {
      x: Math.abs(box.x + box.width / 2 - (pane.x + pane.width / 2)) / pane.width,
      y: Math.abs(box.y + box.height / 2 - (pane.y + pane.height / 2)) / pane.height,
    };
  };
  // within a quarter of the canvas's width and height from its centre
  await expect
    .poll(async () => {
      const o = await offCentre();
      return Math.max(o.x, o.y);
    })
    .toBeLessThan(0.25);
}

test('添加到画布 puts each type on the canvas as its node, opens the page and centres the view', async ({ page }) => {
  // four trips between the library and the canvas
  test.slow();
  const picture = pngData(7);
  const clip = `data:video/mp4;base64,${fixture('clip.mp4').toString('base64')}`;
  const sound = `data:audio/mpeg;base64,${fixture('tone.mp3').toString('base64')}`;
  const text = `data:text/plain;base64,${Buffer.from('台词').toString('base64')}`;
  await openLibrary(page, {
    materials: [
      material('mat-aaaaa1', '海报', { url: picture }),
      material('mat-aaaaa2', '开场', { type: 'video', url: clip }),
      material('mat-aaaaa3', '配乐', { type: 'audio', url: sound }),
      material('mat-aaaaa4', '台词', { type: 'prompt', url: text }),
    ],
  });
  await settledMaterials(page);
  expect((await canvasNow(page)).activePageId).toBe('');
  const done = { status: 'done', progress: 100 };
  const cases: Array<[string, string, Record<string, unknown>]> = [
    ['海报', 'image', { ...done, result: picture, thumbnailUrl: picture, label: '海报', prompt: '海报' }],
    ['开场', 'video', { ...done, result: clip, thumbnailUrl: '', label: '开场', prompt: '开场' }],
    ['配乐', 'audio', { ...done, result: sound, thumbnailUrl: '', label: '配乐', prompt: '配乐' }],
    ['台词', 'text', { prompt: text, label: '台词' }],
  ];
  for (const [name, kind, data] of cases) {
    if (!page.url().endsWith('/library')) await page.getByRole('button', { name: '资产中心', exact: true }).click();
    const before = (await canvasNow(page)).nodes.length;
    await cardNamed(page, name).getByRole('button', { name: '添加到画布' }).click();
    // a fresh installation that never opened a page goes to page "1"
    await expect(page).toHaveURL(/\/canvas\/1$/);
    await page.locator('.canvas-wrapper .react-flow__pane').first().waitFor();
    const now = await canvasNow(page);
    expect(now.activePageId).toBe('1');
    expect(now.nodes).toHaveLength(before + 1);
    const node = now.nodes.at(-1)!;
    expect(node.type, name).toBe(kind);
    expect(node.data, name).toMatchObject(data);
    await expectCentred(page, node.id);
  }
  // "去画布" opens the page the canvas has open
  await page.getByRole('button', { name: '资产中心', exact: true }).click();
  await page.getByRole('button', { name: '去画布' }).click();
  await expect(page).toHaveURL(/\/canvas\/1$/);
});

test('a card added from the library stays centred when the stored view of the page comes back after the centring began', async ({ page }) => {
  await page.clock.install();
  const picture = pngData(7);
  await openLibrary(page, { materials: [material('mat-aaaaa1', '海报', { url: picture }), material('mat-aaaaa2', '封面', { url: picture })] });
  await settledMaterials(page);
  await cardNamed(page, '海报').getByRole('button', { name: '添加到画布' }).click();
  await expect(page).toHaveURL(/\/canvas\/1$/);
  const first = (await canvasNow(page)).nodes.at(-1)!;
  await expectCentred(page, first.id);
  await page.getByRole('button', { name: '资产中心', exact: true }).click();
  // the page keeps a view far from where the next card goes
  await page.evaluate(() => (window as any).__debugCanvasStore.getState().setPageViewport({ x: 6000, y: 6000, zoom: 1 }, '1'));

  // The clock stands while the page opens and measures the new card, so that both the centring's
  // next try and the stored view's restore are due when it runs on: the centring comes first.
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
  await cardNamed(page, '封面').getByRole('button', { name: '添加到画布' }).click();
  await expect(page).toHaveURL(/\/canvas\/1$/);
  const added = (await canvasNow(page)).nodes.at(-1)!;
  expect(added.id).not.toBe(first.id);
  // the view has measured the card (far from the stored view, it is set aside until it is centred)
  await expect
    .poll(() => page.evaluate((id) => (window as any).__debugCanvasStore.getState().nodes.find((n: any) => n.id === id)?.measured?.height ?? 0, added.id))
    .toBeGreaterThan(0);
  await page.clock.runFor(100);
  await page.clock.resume();
  await expectCentred(page, added.id);
});

test('media still held by reference shows the type icon, and 添加到画布 reads it back first', async ({ page }) => {
  const ref = 'asset:0b6f3a0e-3d5c-4f7e-9a41-5d2f7c1e8b90';
  await openLibrary(page, { materials: [material('mat-aaaaa1', '丢失的图', { url: ref, thumbnail: ref })] });
  await settledMaterials(page);
  const card = cardNamed(page, '丢失的图');
  await expect(card.locator('.lib-card-icon')).toBeVisible();
  await expect(card.locator('img')).toHaveCount(0);

  // its data is not in the media database: nothing goes onto the canvas, and the user is told
  await card.getByRole('button', { name: '添加到画布' }).click();
  await expect(page.locator('.nc-item', { hasText: '无法添加到画布' })).toBeVisible();
  await expect(page).toHaveURL(/\/library$/);

  // once the database holds it, the card's action reads it back and the node gets the picture itself
  const picture = pngData(9);
  await putAssetDbValue(page, ref, picture);
  await card.getByRole('button', { name: '添加到画布' }).click();
  await expect(page).toHaveURL(/\/canvas\/1$/);
  const node = (await canvasNow(page)).nodes.at(-1)!;
  expect(node.data).toMatchObject({ result: picture, thumbnailUrl: picture, status: 'done' });
});
