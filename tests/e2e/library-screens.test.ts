/** The library page as the user sees it, in grid and list view. */
import { cardNamed, fixture, folder, material, openLibrary, pngData, settledMaterials } from './library-helpers';
import { expect, test } from './support/fixtures';
import { ceiling } from '../../scripts/machine.mjs';

// Start-up and the pictures decoded on a busy machine.
test.describe.configure({ timeout: ceiling(60_000) });

test('the library page in grid and list view', async ({ page }, info) => {
  const clip = `data:video/mp4;base64,${fixture('clip.mp4').toString('base64')}`;
  const materials = [
    material('mat-aaaaa1', '海边日落 主视觉', { thumbnail: pngData(1), url: pngData(1), folderId: 'folder-aaaaa1' }),
    material('mat-aaaaa2', '开场镜头', { type: 'video', url: clip }),
    material('mat-aaaaa3', '片尾配乐', { type: 'audio', url: `data:audio/mpeg;base64,${fixture('tone.mp3').toString('base64')}` }),
    material('mat-aaaaa4', '角色设定：少女与猫，长名字会在这里被截断显示', { type: 'prompt', url: '一位穿红裙的少女' }),
    material('mat-aaaaa5', '产品海报', { thumbnail: pngData(5), url: pngData(5) }),
  ];
  await openLibrary(page, { materials, folders: [folder('folder-aaaaa1', '角色'), folder('folder-aaaaa2', '场景')] });
  await settledMaterials(page);
  await expect(page.locator('.lib-card')).toHaveCount(5);
  await expect(cardNamed(page, '产品海报').locator('img')).toHaveJSProperty('complete', true);
  await page.screenshot({ path: info.outputPath('library-grid.png') });
  await page.getByRole('button', { name: '列表视图' }).click();
  await expect(page.locator('.lib-card.is-list')).toHaveCount(5);
  await page.screenshot({ path: info.outputPath('library-list.png') });
  await page.locator('.lib-chip', { hasText: '角色' }).click();
  await page.screenshot({ path: info.outputPath('library-folder.png') });
});
