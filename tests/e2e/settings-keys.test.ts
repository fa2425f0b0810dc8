/** The keys panel against the fake AI endpoint: the global endpoint, model configurations, connection tests, and a run with a key just typed. */
import { startFakeAi, type FakeAiServer } from '../fake-ai/server';
import { addNode, cardOf, goToCanvas, nodeData } from './composer-helpers';
import { expect, test } from './support/fixtures';
import { installTestHooks } from './support/shellHelpers';
import { dialog, liveSettings, modelCards, openSettingsAt, storedSettings, typeInto } from './settings-helpers';
import type { Page } from '@playwright/test';
import { ceiling } from '../../scripts/machine.mjs';

test.setTimeout(ceiling(90_000));

let fake: FakeAiServer;
test.beforeEach(async ({ page }) => {
  fake = await startFakeAi();
  await installTestHooks(page);
});
test.afterEach(async () => {
  await fake.close();
});

const globalCard = (page: Page) => page.locator('.stg-api-card');
const globalBase = (page: Page) => page.getByRole('textbox', { name: '全局 Base URL' });
const globalKey = (page: Page) => page.getByLabel('全局 API Key', { exact: true });
const chip = (page: Page, label: string) => page.locator('.stg-chip', { hasText: label });
const addButton = (page: Page) => page.locator('.stg-add');

async function openKeys(page: Page): Promise<void> {
  await page.goto('/discover');
  await openSettingsAt(page, '编辑', '密钥与模型');
}

test('the global key shows masked in every card that uses it; configurations are added and removed per category', async ({ page }) => {
  await openKeys(page);
  await expect(page.locator('.stg-chip')).toHaveText(['对话3', '图片2', '视频2', '音频1']);
  await expect(modelCards(page).locator('.stg-card-name input')).toHaveCount(3);
  await expect(modelCards(page).first().locator('.stg-card-name input')).toHaveValue('DeepSeek V3');

  await typeInto(globalBase(page), fake.baseUrl);
  await expect(modelCards(page).first()).toContainText(`当前使用全局地址：${fake.baseUrl}`);
  await expect(modelCards(page).first().locator('.stg-readonly').first()).toHaveText(`${fake.baseUrl}使用全局`);

  const masks = () => modelCards(page).locator('.stg-readonly-text.is-mono');
  await expect(masks()).toHaveText(['(全局未设置)', '(全局未设置)', '(全局未设置)']);
  for (const [key, shown] of [
    ['sk-ABCDEFGHIJKLMNOPQ', 'sk-ABC····NOPQ'], // 20 characters
    ['sk-123456789', '••••••••'], // 12 characters
  ] as const) {
    await typeInto(globalKey(page), key);
    await expect(masks()).toHaveText([shown, shown, shown]);
    await chip(page, '图片').click();
    await expect(masks()).toHaveText([shown, shown]);
    await chip(page, '对话').click();
  }
  await expect(globalKey(page)).toHaveAttribute('type', 'password');

  // a new video model takes the global address and key as its own copies
  await chip(page, '视频').click();
  await expect(page.locator('.stg-tip')).toHaveText('视频生成 / 剪辑 / 理解等视频大模型');
  await expect(addButton(page)).toHaveText(' 新建 视频 模型（默认带入全局 URL / KEY）');
  await addButton(page).click();
  await expect(modelCards(page)).toHaveCount(3);
  await expect(chip(page, '视频')).toHaveText('视频3');
  const added = modelCards(page).last();
  await expect(added.locator('.stg-card-name input')).toHaveValue('新模型');
  await expect(added.locator('.stg-mode-btn.is-active')).toHaveText(' 使用全局 KEY');
  await expect(added.getByRole('textbox', { name: '模型 ID' })).toHaveValue('');
  const live = (await liveSettings(page)).modelConfigs.video.at(-1);
  expect(live).toMatchObject({ name: '新模型', useGlobal: true, baseUrl: fake.baseUrl, apiKey: 'sk-123456789', modelId: '', enabled: true });
  expect(live.id).toMatch(/^video-\d+$/);
  await expect.poll(async () => (await storedSettings(page)).modelConfigs?.video?.length).toBe(3);
  expect((await storedSettings(page)).modelConfigs.video[2].apiKey).toBe('');

  // its own key: switching the mode shows its own address and key boxes
  await added.locator('.stg-mode-btn', { hasText: '单独密钥' }).click();
  await expect(added).toContainText('为此模型单独配置地址和密钥，不跟随全局设置');
  await expect(added.getByRole('textbox', { name: 'Base URL' })).toHaveValue(fake.baseUrl);
  await expect(added.getByRole('textbox', { name: 'Base URL' })).toHaveAttribute('placeholder', 'https://api.example.com/v1');
  await expect(added.getByLabel('API Key', { exact: true })).toHaveAttribute('placeholder', 'sk-xxxxxxxxxxxxxxxx');
  await expect(added.getByLabel('API Key', { exact: true })).toHaveValue('sk-123456789');
  // the enable pill
  await expect(added.locator('.stg-pill')).toHaveText('启用');
  await added.locator('.stg-pill').click();
  await expect(added.locator('.stg-pill')).toHaveText('禁用');
  await expect(added.locator('.stg-pill')).toHaveAttribute('title', '已禁用');
  expect((await liveSettings(page)).modelConfigs.video.at(-1)).toMatchObject({ useGlobal: false, enabled: false });

  // delete at once, without a question
  await added.getByRole('button', { name: '删除此模型' }).click();
  await expect(modelCards(page)).toHaveCount(2);
  await expect(chip(page, '视频')).toHaveText('视频2');

  // an emptied category loses its badge and gets its list back from the add button
  await chip(page, '音频').click();
  await modelCards(page).first().getByRole('button', { name: '删除此模型' }).click();
  await expect(modelCards(page)).toHaveCount(0);
  await expect(chip(page, '音频')).toHaveText('音频');
  await addButton(page).click();
  await expect(chip(page, '音频')).toHaveText('音频1');
  await expect.poll(async () => (await storedSettings(page)).modelConfigs.audio.map((c: { name: string }) => c.name)).toEqual(['新模型']);
});

test('connection tests: success, not-found-then-chat, missing choices, 401, an empty model id, and the button states', async ({ page }) => {
  await openKeys(page);
  await typeInto(globalBase(page), fake.baseUrl);
  await typeInto(globalKey(page), 'sk-fake-global-key');

  // the global card tests the first chat model
  const globalTest = globalCard(page).locator('.stg-btn');
  await expect(globalTest).toHaveText('测试连接');
  await expect(globalTest).toHaveClass(/is-primary/);
  // the model list is held back until the test has seen the button while the test runs
  let release = () => {};
  const held = new Promise<void>((r) => (release = r));
  await page.route(
    `${fake.baseUrl}/models`,
    async (route) => {
      await held;
      await route.continue();
    },
    { times: 1 },
  );
  await globalTest.click();
  await expect(globalTest).toHaveText('测试中');
  await expect(globalTest).toHaveAttribute('aria-disabled', 'true');
  await expect(globalTest.locator('.stg-spin')).toBeVisible();
  release();
  // the held request goes on through the test's route, which a busy machine can take seconds over
  await expect(globalCard(page).locator('.stg-msg')).toHaveText('连接成功 ✓ 找到模型「deepseek-chat」，共 5 个模型可用', { timeout: ceiling(15_000) });
  await expect(globalCard(page).locator('.stg-msg')).toHaveClass(/is-success/);
  await expect(globalTest).toHaveText('已连接');
  await expect(globalTest).toHaveClass(/is-default/);
  expect(fake.requestsOf('models')[0]!.headers.authorization).toBe('Bearer sk-fake-global-key');
  expect(fake.requestsOf('chat')).toHaveLength(0);
  // an edit of the address forgets the result
  await globalBase(page).press('End');
  await globalBase(page).press('Space');
  await expect(globalCard(page).locator('.stg-msg')).toHaveCount(0);
  await expect(globalTest).toHaveText('测试连接');
  await globalBase(page).press('Backspace');

  const card = modelCards(page).nth(1); // GPT-4o
  const cardTest = card.locator('.stg-card-foot .stg-btn');
  const cardMsg = card.locator('.stg-foot-msg');
  const modelId = card.getByRole('textbox', { name: '模型 ID' });
  await expect(cardMsg).toHaveText('点击右侧「测试连接」验证 URL、Key 与模型 ID 是否可用');

  const cases: Array<{ name: string; model: string; script?: () => void; msg: string; ok: boolean; chatModel?: string }> = [
    { name: 'found in the list', model: 'gpt-4o', msg: '连接成功 ✓ 找到模型「gpt-4o」，共 5 个模型可用', ok: true },
    { name: 'not in the list, the chat answers', model: 'my-model', msg: '连接成功 ✓ 模型「my-model」返回正常', ok: true, chatModel: 'my-model' },
    {
      name: 'an answer without choices',
      model: 'my-model',
      script: () => fake.script('chat', { json: { id: 'cmpl-1', object: 'chat.completion' } }),
      msg: '响应格式不合法（缺少 choices 字段）',
      ok: false,
      chatModel: 'my-model',
    },
    {
      name: 'a refused key',
      model: 'gpt-4o',
      script: () => {
        fake.script('models', { status: 401, json: { error: { message: 'bad key' } } });
        fake.script('chat', { status: 401, json: { error: { message: 'bad key' } } });
      },
      msg: '账号未授权（HTTP 401）',
      ok: false,
      chatModel: 'gpt-4o',
    },
  ];
  for (const c of cases) {
    await test.step(c.name, async () => {
      await typeInto(modelId, c.model);
      await expect(cardMsg).toHaveText('点击右侧「测试连接」验证 URL、Key 与模型 ID 是否可用');
      const chats = fake.requestsOf('chat').length;
      c.script?.();
      await cardTest.click();
      await expect(cardMsg).toHaveText(c.msg);
      await expect(cardMsg).toHaveClass(c.ok ? /is-success/ : /is-error/);
      await expect(cardTest).toHaveText(c.ok ? '测试成功' : '测试连接');
      const sent = fake.requestsOf('chat').slice(chats);
      expect(sent.map((r) => (r.json as { model: string }).model)).toEqual(c.chatModel ? [c.chatModel] : []);
      if (c.chatModel) expect(sent[0]!.json).toMatchObject({ messages: [{ role: 'user', content: 'hi' }], max_tokens: 1, stream: false });
    });
  }

  // an empty model id is refused before any request
  const before = fake.requests.length;
  await modelId.click();
  await modelId.press('Control+a');
  await modelId.press('Delete');
  await cardTest.click();
  await expect(cardMsg).toHaveText('请先填写模型 ID');
  await expect(cardMsg).toHaveClass(/is-error/);
  expect(fake.requests.length).toBe(before);

  // with no chat model at all the global card asks for gpt-4o-mini
  for (let i = 0; i < 3; i++) await modelCards(page).first().getByRole('button', { name: '删除此模型' }).click();
  await expect(modelCards(page)).toHaveCount(0);
  fake.models = ['deepseek-chat'];
  await globalTest.click();
  await expect(globalCard(page).locator('.stg-msg')).toHaveText('连接成功 ✓ 模型「gpt-4o-mini」返回正常');
  expect((fake.requestsOf('chat').at(-1)!.json as { model: string }).model).toBe('gpt-4o-mini');
});

test('a test that hangs ends with the time-out text', async ({ page }) => {
  await page.clock.install();
  await openKeys(page);
  await typeInto(globalBase(page), fake.baseUrl);
  await typeInto(globalKey(page), 'sk-slow');
  fake.always('models', { hang: true });
  fake.always('chat', { hang: true });
  const globalTest = globalCard(page).locator('.stg-btn');
  await globalTest.click();
  await expect(globalTest).toHaveText('测试中');
  // the model list twice (8 s each, 0.4 s apart), then the test chat (10 s)
  await expect
    .poll(async () => {
      await page.clock.runFor(1000);
      return globalCard(page).locator('.stg-msg').textContent().catch(() => null);
    }, { timeout: ceiling(30_000) })
    .toBe('请求超时（10 秒）');
  await expect(globalTest).toHaveText('测试连接');
  await expect(globalTest.locator('svg')).toHaveClass(/lucide-circle-alert/);
  expect(fake.requestsOf('models')).toHaveLength(2);
  expect(fake.requestsOf('chat')).toHaveLength(1);
});

test('a node run right after the key was typed in the dialog reaches the endpoint with that key', async ({ page }) => {
  fake.always('chat', { json: { model: 'deepseek-chat', choices: [{ message: { content: '收到：你好' } }] } });
  await page.goto('/discover');
  await goToCanvas(page, 'c-keys');
  await openSettingsAt(page, '编辑', '密钥与模型');
  await typeInto(globalBase(page), fake.baseUrl);
  await typeInto(globalKey(page), 'sk-typed-just-now');
  await page.keyboard.press('Escape');
  await expect(dialog(page)).toHaveCount(0);

  const id = await addNode(page, 'text');
  const field = cardOf(page, id).locator('textarea.nd-composer-ta');
  await field.click();
  await field.pressSequentially('你好');
  await field.press('Enter');
  await expect.poll(() => fake.requestsOf('chat').length).toBe(1);
  expect(fake.requestsOf('chat')[0]!.headers.authorization).toBe('Bearer sk-typed-just-now');
  await expect.poll(async () => (await nodeData(page, id)).status, { timeout: ceiling(10_000) }).toBe('done');
  expect((await nodeData(page, id)).result).toBe('收到：你好');
});
