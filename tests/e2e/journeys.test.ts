/**
 * The product's journeys, each from a fresh profile and driven as a user
 * drives them: the pointer and the keyboard on the drawn cards, menus and
 * fields. The stores are only read, to check what the steps left behind.
 */
import type { Page } from '@playwright/test';
import type { FakeAiServer } from '../fake-ai/server';
import { liveNodes, materials, openDiscover, pageIdOf } from './discover-helpers';
import { creditsOf, expectLedgerBalanced, nodeData, useFakeAi } from './engine-helpers';
import { bridgeCalls, catchDownloads, colourRuns, fakeBridge, headButton, makeClip, openTasks, recordHints, taskHint, taskPanel, taskRow } from './output-helpers';
import { cardNamed, cards as libCards, fixture, importThroughPicker, settledMaterials } from './library-helpers';
import { fitAll } from './composer-helpers';
import { bigWindow } from './editor-helpers';
import { waitSaved, storedNode } from './persist-helpers';
import { dialog, openFromSidebar, skillCards, typeInto } from './settings-helpers';
import { installTestHooks } from './support/shellHelpers';
import { expect, test } from './support/fixtures';
import { ceiling } from '../../scripts/machine.mjs';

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
    test.setTimeout(ceiling(180_000));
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
    await expect.poll(async () => (await liveNodes(page)).map((n) => n.prompt), { timeout: ceiling(30_000) }).toEqual([REQUEST]);
    const [node] = await liveNodes(page);
    const id = node!.id;
    await expect(badge(page, id)).toHaveClass(/b-generating/, { timeout: ceiling(30_000) });
    release();
    await expect(badge(page, id)).toHaveClass(/b-done/, { timeout: ceiling(30_000) });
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
    await expect(taskHint(page)).toHaveText(/^已导出 1 个产物到 \/home\/user\/作品\/canvas-export-\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d$/, { timeout: ceiling(30_000) });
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

  test('reloads in the middle of a video job: one while it is sent gives its hold back, one while it runs picks the job up; one submit, one charge', async ({ page }) => {
    test.setTimeout(ceiling(180_000));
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
    const sendPrompt = async () => {
      await field.click();
      await field.press('ControlOrMeta+a');
      await field.pressSequentially('海边日落的延时镜头');
      await field.press('Enter');
    };

    // The first send is still on its way (it never reaches the endpoint) when the page reloads.
    let reached = () => {};
    const sending = new Promise<void>((r) => (reached = r));
    await page.route('**/videos/generations', () => reached(), { times: 1 });
    await sendPrompt();
    await sending;
    expect((await creditsOf(page)).pending).toHaveLength(1);
    await waitSaved(page);
    await page.reload();
    await expect(card(page, id)).toBeVisible();
    // that run ended with the page: the node is ready again and its credits are back
    await expect.poll(async () => (await nodeData(page, id)).status, { timeout: ceiling(30_000) }).toBe('idle');
    await expect.poll(async () => (await creditsOf(page)).pending, { timeout: ceiling(30_000) }).toEqual([]);
    expect((await creditsOf(page)).balance).toBe(20_000);

    // Sent again: the job is under way and saved with the page; then the second reload.
    await sendPrompt();
    await expect.poll(async () => (await nodeData(page, id)).jobId, { timeout: ceiling(30_000) }).toBe('job-reload');
    await expect.poll(() => fake.requestsOf('video.status').length, { timeout: ceiling(30_000) }).toBeGreaterThan(0);
    await waitSaved(page);
    expect(await storedNode(page, id)).toMatchObject({ status: 'generating', jobId: 'job-reload' });
    await page.reload();
    await expect(card(page, id)).toBeVisible();
    await expect(badge(page, id)).toHaveClass(/b-generating/);

    // The reloaded page asks after the same job; once it is done its clip lands on the node.
    const polled = fake.requestsOf('video.status').length;
    await expect.poll(() => fake.requestsOf('video.status').length, { timeout: ceiling(30_000) }).toBeGreaterThan(polled);
    const clip = fake.mediaUrl('clip.mp4');
    fake.advanceJob('job-reload', [{ status: 'succeeded', url: clip }]);
    await expect(badge(page, id)).toHaveClass(/b-done/, { timeout: ceiling(30_000) });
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

  test('a picture and a clip imported into the library, put on the canvas, a video run from the picture, and a film of the clips', async ({ page }, info) => {
    test.setTimeout(ceiling(240_000));
    const fake = ai.fake;
    const red = makeClip({ colour: 'red', width: 640, height: 360 });
    const green = fake.addMedia('green.mp4', { body: makeClip({ colour: 'green', width: 640, height: 360 }), contentType: 'video/mp4' });
    fake.nextJob({ id: 'job-film', steps: [{ status: 'processing', progress: 50 }, { status: 'succeeded', url: green }] });
    // room beside the picture's card for the node drawn out of it
    await page.setViewportSize(bigWindow);
    await installTestHooks(page);
    await page.goto('/library');
    await page.locator('.lib-page').waitFor();
    await enterKey(page, fake);

    // Import: the picker answers with a picture and a clip.
    await importThroughPicker(page, [
      { name: '海报.png', mimeType: 'image/png', buffer: fixture('image.png') },
      { name: '开场.mp4', mimeType: 'video/mp4', buffer: red },
    ]);
    await expect(libCards(page)).toHaveCount(2);
    const stored = await settledMaterials(page);
    expect(stored.map((m) => [m.name, m.type])).toEqual(expect.arrayContaining([['海报.png', 'image'], ['开场.mp4', 'video']]));
    const picture = stored.find((m) => m.type === 'image')!.url;

    // Each goes onto the canvas with 添加到画布; the library is reached again from the sidebar.
    await cardNamed(page, '开场.mp4').getByRole('button', { name: '添加到画布' }).click();
    await expect(page).toHaveURL(/\/canvas\/[^/]+$/);
    await expect.poll(async () => (await liveNodes(page)).map((n) => [n.type, n.status])).toEqual([['video', 'done']]);
    await page.getByRole('button', { name: '资产中心', exact: true }).click();
    await cardNamed(page, '海报.png').getByRole('button', { name: '添加到画布' }).click();
    await expect(page).toHaveURL(/\/canvas\/[^/]+$/);
    await expect.poll(async () => (await liveNodes(page)).map((n) => n.type).sort()).toEqual(['image', 'video']);
    const imported = await liveNodes(page);
    const imageId = imported.find((n) => n.type === 'image')!.id;
    const clipId = imported.find((n) => n.type === 'video')!.id;
    expect((await nodeData(page, imageId)).result).toBe(picture);
    await fitAll(page);

    // The two land at random points and may overlap: 整理画布 stacks them in one column.
    await page.getByRole('button', { name: '整理画布' }).click();
    await fitAll(page);
    // A video node drawn out of the picture's right handle, its prompt sent with Enter.
    await card(page, imageId).locator('.nd-head').hover();
    const handle = (await card(page, imageId).locator('.react-flow__handle-right').boundingBox())!;
    const from = { x: handle.x + handle.width / 2, y: handle.y + handle.height / 2 };
    const to = { x: from.x + 200, y: from.y };
    const wrap = (await page.locator('.canvas-wrapper').boundingBox())!;
    expect(to.x + 260).toBeLessThan(wrap.x + wrap.width);
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move((from.x + to.x) / 2, (from.y + to.y) / 2, { steps: 4 });
    await page.mouse.move(to.x, to.y, { steps: 4 });
    await page.mouse.up();
    const dropList = page.locator('.slash-menu.cdm-menu');
    await dropList.getByText('视频', { exact: true }).click();
    await expect(dropList).toHaveCount(0);
    await expect.poll(async () => (await liveNodes(page)).length).toBe(3);
    const videoId = (await liveNodes(page)).find((n) => n.id !== imageId && n.id !== clipId)!.id;
    await fitAll(page);
    const field = card(page, videoId).locator('textarea.nd-composer-ta');
    await field.click();
    await field.pressSequentially('海报里的人物转身微笑');
    await field.press('Enter');

    // The picture from the library reaches the request; the clip lands on the node.
    await expect.poll(() => fake.requestsOf('video.submit').length, { timeout: ceiling(30_000) }).toBe(1);
    expect(fake.requestsOf('video.submit')[0]!.json).toMatchObject({ image_url: picture, first_frame_image: picture });
    await expect(badge(page, videoId)).toHaveClass(/b-done/, { timeout: ceiling(60_000) });
    expect((await nodeData(page, videoId)).result).toBe(green);
    await expectLedgerBalanced(page);

    // The task centre assembles both clips, from left to right.
    const x = async (id: string) => (await card(page, id).boundingBox())!.x;
    const order = (await x(clipId)) < (await x(videoId)) ? ['red', 'green'] : ['green', 'red'];
    await openTasks(page);
    const film = headButton(page, '合成成片（2 段）');
    await expect(film).toBeEnabled();
    const caught = catchDownloads(page, info.outputPath('downloads'));
    const hints = await recordHints(page);
    await film.click();
    await expect
      .poll(() => hints.find((t) => !/^(准备合成…|加载视频片段…|加载背景音乐…|合成中 |封装成片…)/.test(t)), { timeout: ceiling(120_000) })
      .toMatch(/^成片已导出：\d+\.\d MB（webm）$/);
    await caught.done();
    expect(caught.list.map((d) => d.name)).toEqual([expect.stringMatching(/^film-\d{13}\.webm$/)]);
    // Both clips, in order, however busy the machine.
    expect(colourRuns(caught.list[0]!.path)).toEqual(order);
  });

  test('an own skill card starts its chain on a new page; a failed step is retried from the task centre and the steps below it run', async ({ page }) => {
    test.setTimeout(ceiling(240_000));
    const fake = ai.fake;
    await installTestHooks(page);
    await page.goto('/discover');
    await openDiscover(page);
    await enterKey(page, fake);

    // The gallery, from the help menu; the own skill is made in the settings it opens.
    await page.getByRole('button', { name: '帮助' }).click();
    await page.getByRole('menuitem', { name: 'Skill 中心' }).click();
    await expect(page).toHaveURL(/\/skills$/);
    await page.getByRole('button', { name: '安装Skill' }).click();
    await expect(dialog(page)).toBeVisible();
    await page.locator('.stg-tab', { hasText: 'Skill' }).click();
    await page.locator('.stg-add').click();
    const added = skillCards(page).last();
    await typeInto(added.getByRole('textbox', { name: '名称' }), '分镜板');
    await typeInto(added.getByRole('textbox', { name: '命令' }), '/character-scene-storyboard');
    await typeInto(added.getByRole('textbox', { name: '描述' }), '一场雨夜重逢的戏');
    await page.keyboard.press('Escape');
    await expect(dialog(page)).toHaveCount(0);

    // The chain's second step (the first chat after the script) is refused once.
    fake.script('chat', { json: { model: 'deepseek-chat', choices: [{ message: { content: '第一场 雨夜 车站' } }] } }, { status: 400, json: { error: { message: '请求参数错误' } } });
    await page.getByRole('tab', { name: '我的 Skill' }).click();
    await page.locator('.sk-card', { hasText: '分镜板' }).click();
    await expect(page).toHaveURL(/\/canvas\/[^/]+$/);
    await expect.poll(async () => (await liveNodes(page)).map((n) => n.type), { timeout: ceiling(30_000) }).toEqual(['script', 'text', 'image', 'table']);
    const [script, text, image, table] = (await liveNodes(page)).map((n) => n.id) as [string, string, string, string];
    const statuses = () => Promise.all([script, text, image, table].map(async (id) => (await nodeData(page, id)).status as string));
    // the chain runs every step in turn, the refused one included
    await expect.poll(statuses, { timeout: ceiling(60_000) }).toEqual(['done', 'error', 'done', 'done']);
    expect((await nodeData(page, text)).error).toContain('请求参数错误');
    await expectLedgerBalanced(page, 60_000);

    // Retry from the task centre: the step and those below it run again, now to the end.
    await openTasks(page);
    await expect(taskRow(page, text).locator('.tc-error')).toContainText('请求参数错误');
    const sent = { chat: fake.requestsOf('chat').length, images: fake.requestsOf('images').length };
    await taskRow(page, text).getByTitle('重试（含下游）').click();
    await expect.poll(statuses, { timeout: ceiling(60_000) }).toEqual(['done', 'done', 'done', 'done']);
    expect(await nodeData(page, text)).toMatchObject({ retryCount: 1, result: expect.stringContaining('角色设定') });
    // the retried step and the table below it asked the chat again, the picture its model with the new result above it; the script did not run again
    expect(fake.requestsOf('chat').length - sent.chat).toBe(2);
    expect(fake.requestsOf('images').length - sent.images).toBe(1);
    expect((fake.requestsOf('images').at(-1)!.json as { prompt: string }).prompt).toContain((await nodeData(page, text)).result);
    await expect(taskPanel(page).locator('.tc-foot')).toHaveText('运行中 0失败 0完成 4');
    await expectLedgerBalanced(page);
  });
});
