/**
 * The product's journeys, each from a fresh profile and driven as a user
 * drives them: the pointer and the keyboard on the drawn cards, menus and
 * fields. The stores are only read, to check what the steps left behind.
 */
import type { Page } from '@playwright/test';
import type { FakeAiServer } from '../fake-ai/server';
import { liveNodes, materials, openDiscover, pageIdOf } from './discover-helpers';
import { creditsOf, expectLedgerBalanced, nodeData, useFakeAi } from './engine-helpers';
import { bridgeCalls, fakeBridge, headButton, openTasks, taskHint } from './output-helpers';
import { waitSaved, storedNode } from './persist-helpers';
import { dialog, openFromSidebar, typeInto } from './settings-helpers';
import { installTestHooks } from './support/shellHelpers';
import { expect, test } from './support/fixtures';

// Each journey sets its own, longer time-out; this is the floor.
const ai = useFakeAi(120_000);

const card = (page: Page, id: string) => page.locator(`.react-flow__node[data-id="${id}"]`);
const badge = (page: Page, id: string) => card(page, id).locator('.nd-status-badge');

/** Types the endpoint's address and a key into the settings dialog's key panel, as on a first start. */
async function enterKey(page: Page, fake: FakeAiServer, key = 'sk-journey-key'): Promise<void> {
  await openFromSidebar(page, '设置密钥');
  await typeInto(page.getByRole('textbox', { name: '全局 Base URL' }), fake.baseUrl);
  await typeInto(page.getByLabel('全局 API Key', { exact: true }), key);
  await page.keyboard.press('Escape');
  await expect(dialog(page)).toHaveCount(0);
}

/**
 * Holds every request to `url` until the returned release is called, so a
 * test can look at the running state before the answer comes.
 */
async function holdRequests(page: Page, url: string): Promise<() => void> {
  let release = () => {};
  const held = new Promise<void>((r) => (release = r));
  await page.route(url, async (route) => {
    await held;
    await route.continue();
  });
  return release;
}

test.describe('journeys', () => {
  test('first start: a key in the settings, a request from the start page runs, its result is filed in the library and exported to a folder', async ({ page }) => {
    test.setTimeout(180_000);
    const fake = ai.fake;
    const REQUEST = '为一家街角咖啡店写三句开业文案';
    const ANSWER = '晨光与咖啡香，一起开门。';
    fake.always('chat', { json: { model: 'deepseek-chat', choices: [{ message: { content: ANSWER } }] } });
    await fakeBridge(page, { picked: '/home/user/作品' });
    await installTestHooks(page);

    await page.goto('/discover');
    await openDiscover(page);
    await enterKey(page, fake);

    // The request typed on the start page opens a running page.
    const release = await holdRequests(page, `${fake.baseUrl}/chat/completions`);
    await page.getByRole('textbox', { name: '描述你要生成的内容' }).click();
    await page.keyboard.type(REQUEST);
    await page.getByRole('button', { name: '发送' }).click();
    await expect(page).toHaveURL(/\/canvas\/c-[A-Za-z0-9_-]{10}$/);
    const pageId = pageIdOf(page);
    await expect.poll(async () => (await liveNodes(page)).map((n) => n.prompt), { timeout: 30_000 }).toEqual([REQUEST]);
    const [node] = await liveNodes(page);
    const id = node!.id;
    await expect(badge(page, id)).toHaveClass(/b-generating/, { timeout: 30_000 });
    release();
    await expect(badge(page, id)).toHaveClass(/b-done/, { timeout: 30_000 });
    expect(await nodeData(page, id)).toMatchObject({ status: 'done', result: ANSWER });
    expect(fake.requestsOf('chat')).toHaveLength(1);
    expect(fake.requestsOf('chat')[0]!.headers.authorization).toBe('Bearer sk-journey-key');
    expect(JSON.stringify(fake.requestsOf('chat')[0]!.json)).toContain(REQUEST);

    // The result is filed in the library.
    await page.getByRole('button', { name: '资产中心', exact: true }).click();
    await expect(page).toHaveURL(/\/library$/);
    const filed = page.locator('.lib-card');
    await expect(filed).toHaveCount(1);
    await expect(filed.locator('.lib-card-type')).toHaveText('文本');
    expect((await materials(page)).map((m) => [m.type, m.url])).toEqual([['prompt', ANSWER]]);

    // Back on the page through the project tree, the task centre exports it to a picked folder.
    await page.locator('.al-item-name', { hasText: REQUEST.slice(0, 12) }).click();
    await expect(page).toHaveURL(new RegExp(`/canvas/${pageId}$`));
    await expect(card(page, id)).toBeVisible();
    await openTasks(page);
    await headButton(page, '导出全部产物').click();
    await expect(taskHint(page)).toHaveText(/^已导出 1 个产物到 \/home\/user\/作品\/canvas-export-\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d$/, { timeout: 30_000 });
    const dir = (await taskHint(page).textContent())!.replace(/^已导出 1 个产物到 /, '');
    const calls = await bridgeCalls(page);
    expect(calls.slice(0, 3).map((c) => c.cmd)).toEqual(['dialog.open', 'allow_export_dir', 'fs.mkdir']);
    const files = calls.filter((c) => c.cmd === 'fs.write_file' || c.cmd === 'fs.write_text_file');
    const file = `${(await nodeData(page, id)).label}-${id.slice(-4)}.txt`;
    expect(files.map((c) => c.path)).toEqual([`${dir}/${file}`, `${dir}/manifest.json`]);
    expect(files[0]!.text).toBe(ANSWER);
    const manifest = JSON.parse(files[1]!.text!) as { total: number; items: Array<Record<string, unknown>> };
    expect(manifest.total).toBe(1);
    expect(manifest.items).toEqual([expect.objectContaining({ nodeId: id, kind: 'text', prompt: REQUEST, file })]);
    await expectLedgerBalanced(page);
    expect((await creditsOf(page)).records).toHaveLength(1);
  });

  test('a reload in the middle of a video job: the job goes on after it, submitted once, and its result is paid for once', async ({ page }) => {
    test.setTimeout(180_000);
    const fake = ai.fake;
    await installTestHooks(page);
    await page.goto('/canvas/j-video');
    await page.locator('.canvas-wrapper .react-flow__pane').first().waitFor();
    await enterKey(page, fake);

    // A video node from the add list, its prompt typed and sent with Enter.
    fake.nextJob({ id: 'job-reload', steps: [{ status: 'processing', progress: 40 }] });
    const wrap = (await page.locator('.canvas-wrapper').boundingBox())!;
    await page.mouse.dblclick(wrap.x + wrap.width / 2 - 200, wrap.y + wrap.height / 2 - 100);
    await page.locator('.slash-menu.sm-anchor .sm-item[data-kind="video"]').click();
    await expect.poll(async () => (await liveNodes(page)).map((n) => n.type)).toEqual(['video']);
    const id = (await liveNodes(page))[0]!.id;
    const field = card(page, id).locator('textarea.nd-composer-ta');
    await field.click();
    await field.pressSequentially('海边日落的延时镜头');
    await field.press('Enter');

    // The job is under way and saved with the page; then the reload.
    await expect.poll(async () => (await nodeData(page, id)).jobId, { timeout: 30_000 }).toBe('job-reload');
    await expect.poll(() => fake.requestsOf('video.status').length, { timeout: 30_000 }).toBeGreaterThan(0);
    await waitSaved(page);
    expect(await storedNode(page, id)).toMatchObject({ status: 'generating', jobId: 'job-reload' });
    await page.reload();
    await expect(card(page, id)).toBeVisible();
    await expect(badge(page, id)).toHaveClass(/b-generating/);

    // The reloaded page asks after the same job; once it is done its clip lands on the node.
    const polled = fake.requestsOf('video.status').length;
    await expect.poll(() => fake.requestsOf('video.status').length, { timeout: 30_000 }).toBeGreaterThan(polled);
    const clip = fake.mediaUrl('clip.mp4');
    fake.advanceJob('job-reload', [{ status: 'succeeded', url: clip }]);
    await expect(badge(page, id)).toHaveClass(/b-done/, { timeout: 30_000 });
    expect(await nodeData(page, id)).toMatchObject({ status: 'done', result: clip });
    expect(fake.requestsOf('video.submit')).toHaveLength(1);
    expect(new Set(fake.requestsOf('video.status').map((r) => r.jobId))).toEqual(new Set(['job-reload']));
    await expectLedgerBalanced(page);
    // one charge, the hold taken before the reload settled after it
    const credits = await creditsOf(page);
    expect(credits.pending).toEqual([]);
    expect(credits.records).toHaveLength(1);
    expect(credits.balance).toBe(20_000 - credits.records[0]!.cost);
  });
});
