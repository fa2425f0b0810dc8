/** A run's results filed in the material library, kept by reference and back after a reload. */
import { readFileSync } from 'node:fs';
import { startFakeAi, type FakeAiServer } from '../fake-ai/server';
import { addNode, cardOf, fitAll, goToCanvas, nodeData } from './composer-helpers';
import { openWithFake } from './engine-helpers';
import { settledMaterials, storedMaterials } from './library-helpers';
import { assetDbValue } from './persist-helpers';
import { expect, test } from './support/fixtures';
import { ceiling } from '../../scripts/machine.mjs';

// Start-up and one reload on a busy machine.
test.describe.configure({ timeout: ceiling(90_000) });

let fake: FakeAiServer;
test.beforeEach(async () => {
  fake = await startFakeAi();
});
test.afterEach(async () => {
  await fake.close();
});

test('an image run of four pictures files four materials by reference, and they come back after a reload', async ({ page }) => {
  // four different pictures, answered as Base64 data
  const png = readFileSync(new URL('../fake-ai/fixtures/image.png', import.meta.url));
  const pictures = [1, 2, 3, 4].map((i) => Buffer.concat([png, Buffer.from([i])]).toString('base64'));
  fake.script('images', { json: { created: 1, model: 'flux.1-pro', data: pictures.map((b64_json) => ({ b64_json })) } });
  const addresses = pictures.map((b) => `data:image/png;base64,${b}`);

  await openWithFake(page, fake);
  await goToCanvas(page, 'c-materials');
  expect(await settledMaterials(page)).toEqual([]);
  const id = await addNode(page, 'image', 0, 0, { label: '海报' });
  await fitAll(page);
  const card = cardOf(page, id);

  // four pictures, chosen on the parameter bar; the prompt typed and sent with Enter
  await card.locator('.nfp-ctl-btn[title="画面比例 / 生成张数 / 画质"]').click();
  await card.locator('.nfp-pop-params').getByRole('button', { name: '×4', exact: true }).click();
  const field = card.locator('textarea.nd-composer-ta');
  await field.click();
  await field.pressSequentially('一张海报');
  await field.press('Enter');
  await expect.poll(async () => (await nodeData(page, id)).status, { timeout: ceiling(20_000) }).toBe('done');
  expect((fake.requestsOf('images')[0]!.json as { n: number }).n).toBe(4);

  const live = await settledMaterials(page);
  expect(live.map((m) => m.name)).toEqual([4, 3, 2, 1].map((i) => expect.stringMatching(new RegExp(`^海报 \\d{4}/\\d{1,2}/\\d{1,2} \\d{2}:\\d{2}:\\d{2} #${i}$`))));
  expect(live.map((m) => m.url)).toEqual([...addresses].reverse());
  for (const m of live) expect(m).toMatchObject({ type: 'image', thumbnail: m.url, folderId: null, tags: ['画布', '海报'] });

  // stored as a plain list, each picture by reference into the browser database
  const stored = await storedMaterials(page);
  expect(stored.map((m) => m.id)).toEqual(live.map((m) => m.id));
  for (const [i, m] of stored.entries()) {
    expect(m.url).toMatch(/^asset:[0-9a-f-]{36}$/);
    expect(m.thumbnail).toBe(m.url);
    expect(await assetDbValue(page, m.url)).toBe(live[i]!.url);
  }

  await page.reload();
  const restored = await settledMaterials(page);
  expect(restored.map((m) => [m.id, m.name, m.url])).toEqual(live.map((m) => [m.id, m.name, m.url]));
  // written again under the same references, nothing stored twice
  expect(await storedMaterials(page)).toEqual(stored);
});

test('a run that ends while the library page is shown appears there at once as a card with its picture', async ({ page }) => {
  const png = readFileSync(new URL('../fake-ai/fixtures/image.png', import.meta.url)).toString('base64');
  fake.script('images', { json: { created: 1, model: 'flux.1-pro', data: [{ b64_json: png }] } });
  await openWithFake(page, fake);
  await goToCanvas(page, 'c-shown');
  const id = await addNode(page, 'image', 0, 0, { label: '封面', prompt: '一张封面' });
  await page.getByRole('button', { name: '资产中心', exact: true }).click();
  await expect(page.locator('.lib-empty-title')).toHaveText('还没有任何资产');
  // the page's node runs while the user looks at the library (as a run started before leaving does)
  await page.evaluate((id) => {
    void (window as any).__debugCanvasStore.getState().simulateNodeGeneration(id, '一张封面');
  }, id);
  const card = page.locator('.lib-card');
  await expect(card).toHaveCount(1, { timeout: ceiling(20_000) });
  await expect(card.locator('.lib-card-name')).toHaveText(/^封面 /);
  await expect(card.locator('.lib-card-type')).toHaveText('图片');
  await expect(card.locator('img')).toHaveAttribute('src', `data:image/png;base64,${png}`);
  await expect(page.locator('.lib-count')).toHaveText('共 1 项');
});

test('unreadable stored lists leave start-up working and are kept aside', async ({ page }) => {
  const materials = JSON.stringify({ materials: [{ id: 'mat-aaaaaa' }] });
  const folders = '[{"id": "folder-';
  await page.addInitScript(
    ({ materials, folders }) => {
      (window as unknown as { __quillmarkTestHooks?: object }).__quillmarkTestHooks ??= {};
      if (sessionStorage.getItem('qm-seeded')) return;
      sessionStorage.setItem('qm-seeded', '1');
      localStorage.setItem('varnel-materials', materials);
      localStorage.setItem('varnel-material-folders', folders);
    },
    { materials, folders },
  );
  await page.goto('/canvas/c-bad');
  await page.locator('.canvas-wrapper .react-flow__pane').first().waitFor();
  expect(await settledMaterials(page)).toEqual([]);
  const aside = await page.evaluate(() =>
    Object.fromEntries(Object.keys(localStorage).filter((k) => k.includes('.unreadable-')).map((k) => [k.replace(/-\d+$/, ''), localStorage.getItem(k)])),
  );
  expect(aside).toEqual({ 'varnel-materials.unreadable': materials, 'varnel-material-folders.unreadable': folders });
  expect(await storedMaterials(page)).toEqual([]);
});
