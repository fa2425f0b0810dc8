import type { Locator, Page } from '@playwright/test';
import { expect, test } from './support/fixtures';
import { installTestHooks } from './support/shellHelpers';

/** The picker is tested on the harness page, in both of the boxes it stands in. */
const harness = (path: string) => {
  const base = process.env.QM_HARNESS_URL;
  if (!base) throw new Error('QM_HARNESS_URL is not set: the global setup did not run');
  return base + path;
};

const promptBox = (page: Page) => page.getByTestId('prompt-box');
const chatBox = (page: Page) => page.getByTestId('chat-box');
const modelDropdown = (page: Page) => page.locator('.ms-dropdown.ms-model');
const skillDropdown = (page: Page) => page.locator('.ms-dropdown.ms-skill');
const trigger = (box: Locator, name: '模型' | 'Skill') => box.getByRole('button', { name, exact: true });
const rowNames = (dropdown: Locator) => dropdown.locator('.ms-row-name');
const ticked = (dropdown: Locator) => dropdown.locator('.ms-row.is-selected .ms-row-name');

type Hooks = Record<string, { getState(): Record<string, (...args: unknown[]) => unknown> }>;

/** Calls an action of a store the harness exposed to the tests. */
const act = (page: Page, store: string, action: string, ...args: unknown[]) =>
  page.evaluate(
    ([store, action, args]) =>
      (window as unknown as { __quillmarkTestHooks: Hooks }).__quillmarkTestHooks[store as string]!.getState()[action as string]!(
        ...(args as unknown[]),
      ),
    [store, action, args] as const,
  );

async function open(page: Page, path = '/discover') {
  await installTestHooks(page);
  await page.goto(harness(path));
  await expect(trigger(promptBox(page), '模型')).toBeVisible();
}

test.describe('model and skill picker', () => {
  test.slow();

  test('under the start page\'s prompt box the dropdowns open 4 px below it, exactly as wide', async ({ page }) => {
    await open(page);
    const box = (await promptBox(page).boundingBox())!;
    for (const [name, dropdown] of [
      ['模型', modelDropdown(page)],
      ['Skill', skillDropdown(page)],
    ] as const) {
      await trigger(promptBox(page), name).click();
      const d = (await dropdown.boundingBox())!;
      expect(d.y - (box.y + box.height)).toBeCloseTo(4, 0);
      expect(d.x).toBeCloseTo(box.x, 0);
      expect(d.width).toBeCloseTo(box.width, 0);
      await expect(dropdown).toHaveCSS('z-index', '1000');
      await expect(dropdown).toHaveCSS('position', 'fixed');
    }
  });

  test('in the chat input box they open 4 px above it, exactly as wide', async ({ page }) => {
    await open(page, '/canvas/c-up');
    const box = (await chatBox(page).boundingBox())!;
    for (const [name, dropdown] of [
      ['Skill', skillDropdown(page)],
      ['模型', modelDropdown(page)],
    ] as const) {
      await trigger(chatBox(page), name).click();
      const d = (await dropdown.boundingBox())!;
      expect(box.y - (d.y + d.height)).toBeCloseTo(4, 0);
      expect(d.x).toBeCloseTo(box.x, 0);
      expect(d.width).toBeCloseTo(box.width, 0);
    }
    // the small size
    await expect(chatBox(page).locator('.ms-label').first()).toHaveCSS('font-size', '12px');
    await expect(promptBox(page).locator('.ms-label').first()).toHaveCSS('font-size', '13px');
  });

  test('one dropdown at a time; a press outside, a scroll of the page or of the messages closes it; a scroll inside keeps it', async ({ page }) => {
    await open(page);
    await trigger(promptBox(page), 'Skill').click();
    await expect(trigger(promptBox(page), 'Skill').locator('.ms-label')).toHaveClass(/is-on/);
    await trigger(promptBox(page), '模型').click();
    await expect(skillDropdown(page)).toHaveCount(0);
    await expect(modelDropdown(page)).toBeVisible();
    // the trigger toggles
    await trigger(promptBox(page), '模型').click();
    await expect(modelDropdown(page)).toHaveCount(0);

    await trigger(promptBox(page), '模型').click();
    await page.mouse.click(40, 600);
    await expect(modelDropdown(page)).toHaveCount(0);

    // the skill list scrolls inside the dropdown without closing it
    await trigger(chatBox(page), 'Skill').click();
    const list = skillDropdown(page).locator('.ms-list');
    await list.hover();
    await page.mouse.wheel(0, 200);
    await expect.poll(() => list.evaluate((el) => el.scrollTop)).toBeGreaterThan(0);
    await expect(skillDropdown(page)).toBeVisible();

    await page.getByTestId('messages').hover({ position: { x: 20, y: 20 } });
    await page.mouse.wheel(0, 200);
    await expect(skillDropdown(page)).toHaveCount(0);

    await trigger(promptBox(page), 'Skill').click();
    await page.mouse.move(200, 700);
    await page.mouse.wheel(0, 300);
    await expect(skillDropdown(page)).toHaveCount(0);
  });

  test('models: one ticked per category at first, disabled ones hidden, "全选" and back, rows toggle by pointer and keys', async ({ page }) => {
    await open(page);
    await trigger(promptBox(page), '模型').click();
    const d = modelDropdown(page);
    await expect(d.locator('.ms-title')).toHaveText('模型');
    await expect(d.getByRole('tab')).toHaveText(['对话', '图片', '视频', '音频']);
    // Claude 4 is switched off in the default settings
    await expect(rowNames(d)).toHaveText(['DeepSeek V3', 'GPT-4o']);
    await expect(d.locator('.ms-row-desc')).toHaveText(['擅长推理与代码生成', 'OpenAI 旗舰多模态模型']);
    await expect(ticked(d)).toHaveText(['DeepSeek V3']);
    const all = d.getByRole('switch', { name: '全选' });
    await expect(all).toHaveAttribute('aria-checked', 'false');

    await all.click();
    await expect(all).toHaveAttribute('aria-checked', 'true');
    await expect(ticked(d)).toHaveText(['DeepSeek V3', 'GPT-4o']);
    await d.getByRole('tab', { name: '图片' }).click();
    await expect(rowNames(d)).toHaveText(['FLUX.1 Pro']);
    await expect(ticked(d)).toHaveText(['FLUX.1 Pro']);
    await all.click();
    await expect(all).toHaveAttribute('aria-checked', 'false');
    await d.getByRole('tab', { name: '对话' }).click();
    await expect(ticked(d)).toHaveText(['DeepSeek V3']);

    // a click and the keyboard toggle a row
    await d.getByRole('option', { name: /GPT-4o/ }).click();
    await expect(ticked(d)).toHaveText(['DeepSeek V3', 'GPT-4o']);
    await d.getByRole('option', { name: /DeepSeek V3/ }).focus();
    await page.keyboard.press('Space');
    await expect(ticked(d)).toHaveText(['GPT-4o']);
    await page.keyboard.press('Enter');
    await expect(ticked(d)).toHaveText(['DeepSeek V3', 'GPT-4o']);
  });

  test('a category without enabled configurations shows the empty text', async ({ page }) => {
    await open(page);
    await act(page, 'settings', 'updateModelConfig', 'audio', 'audio-default', { enabled: false });
    await trigger(promptBox(page), '模型').click();
    const d = modelDropdown(page);
    await d.getByRole('tab', { name: '音频' }).click();
    await expect(d.locator('.ms-empty')).toHaveText('当前分类还没有启用的模型，请先在「设置密钥」中添加');
    await expect(d.locator('.ms-row')).toHaveCount(0);
  });

  test('skills: the search respects case and ignores blanks around it; "我的" lists only added skills; disabled ones nowhere', async ({ page }) => {
    await open(page);
    await act(page, 'settings', 'addSkill', { name: '我的分镜', cmd: '/my-board', desc: 'Mine', category: '教育', enabled: true });
    await act(page, 'settings', 'updateSkill', 'skill-4', { enabled: false });
    await trigger(promptBox(page), 'Skill').click();
    const d = skillDropdown(page);
    await expect(d.locator('.ms-title')).toHaveText('Skill');
    await expect(d.locator('.ms-foot')).toHaveText('探索更多+ 创建');
    const search = d.getByPlaceholder('搜索 Skill');

    await search.fill('promo');
    await expect(d.locator('.ms-row')).toHaveCount(1);
    await search.fill('PROMO');
    await expect(d.locator('.ms-row')).toHaveCount(0);
    await expect(d.locator('.ms-empty')).toHaveText('当前分类还没有 Skill');
    await search.fill('  promo  ');
    await expect(d.locator('.ms-row')).toHaveCount(1);
    await search.fill('');

    const all = await rowNames(d).allTextContents();
    expect(all).toContain('我的分镜');
    await d.getByRole('tab', { name: '我的' }).click();
    await expect(d.getByRole('tab', { name: '我的' })).toHaveClass(/is-active/);
    await expect(rowNames(d)).toHaveText(['我的分镜']);
    await d.getByRole('tab', { name: '全部' }).click();
    await expect(rowNames(d)).toHaveCount(all.length);
    // skill-4 is off: listed under no chip
    const offName = await page.evaluate(
      () =>
        ((window as unknown as { __quillmarkTestHooks: Hooks }).__quillmarkTestHooks.settings!.getState().skills as unknown as { id: string; name: string }[]).find(
          (s) => s.id === 'skill-4',
        )!.name,
    );
    expect(all).not.toContain(offName);
  });

  test('picking a skill closes the dropdown, ticks it, and stores its command for the page; picking again changes nothing', async ({ page }) => {
    await open(page, '/canvas/c-pick');
    await trigger(chatBox(page), 'Skill').click();
    const d = skillDropdown(page);
    await d.getByPlaceholder('搜索 Skill').fill('promo');
    await d.locator('.ms-row').first().click();
    await expect(d).toHaveCount(0);
    expect(await act(page, 'chat', 'getSkillCmd', 'c-pick')).toBe('/promo-video');
    expect(await act(page, 'chat', 'getSkillCmd', 'discover')).toBeNull();

    await trigger(chatBox(page), 'Skill').click();
    await expect(ticked(d)).toHaveCount(1);
    await d.locator('.ms-row.is-selected').press('Enter');
    await expect(d).toHaveCount(0);
    expect(await act(page, 'chat', 'getSkillCmd', 'c-pick')).toBe('/promo-video');

    // a send consuming the stored skill leaves the tick; a new picker starts without one
    await act(page, 'chat', 'setSkillCmd', 'c-pick', null);
    await trigger(chatBox(page), 'Skill').click();
    await expect(ticked(d)).toHaveCount(1);
    await act(page, 'chat', 'setSkillCmd', 'c-pick', '/promo-video');
    await page.reload();
    await trigger(chatBox(page), 'Skill').click();
    await expect(ticked(d)).toHaveCount(0);
    expect(await act(page, 'chat', 'getSkillCmd', 'c-pick')).toBe('/promo-video');
  });

  test('on a route without a canvas page the pick is stored under "discover"', async ({ page }) => {
    await open(page, '/discover');
    await trigger(promptBox(page), 'Skill').click();
    await skillDropdown(page).locator('.ms-row').first().click();
    const first = await act(page, 'chat', 'getSkillCmd', 'discover');
    expect(typeof first).toBe('string');
    // stored in the envelope on disk as well
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('varnel-chat-state-v1')!));
    expect(stored).toMatchObject({ state: { skillCmdByPage: { discover: first } }, version: 0 });
  });
});
