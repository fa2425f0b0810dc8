/** The keys panel's skill tab: built-in skills, adding one with its defaults, editing and deleting it. */
import { expect, test } from './support/fixtures';
import { installTestHooks } from './support/shellHelpers';
import { liveSettings, openSettingsAt, skillCards, storedSettings, typeInto } from './settings-helpers';
import { ceiling } from '../../scripts/machine.mjs';

// many edits through the real fields: room for a busy machine
test.setTimeout(ceiling(60_000));

test('built-in skills cannot be deleted; an added skill starts with its defaults, is edited in place and deleted at once', async ({ page }) => {
  await installTestHooks(page);
  await page.goto('/discover');
  await openSettingsAt(page, '编辑', '密钥与模型');
  await page.locator('.stg-tab', { hasText: 'Skill' }).click();
  await expect(page.locator('.stg-tip')).toHaveText('Skill 是一个命令 + 一组提示词/节点模板，在输入框里输入命令即可触发');
  await expect(skillCards(page)).toHaveCount(8);
  await expect(skillCards(page).locator('.stg-badge')).toHaveCount(8);
  await expect(page.getByRole('button', { name: '删除 Skill' })).toHaveCount(0);
  await expect(skillCards(page).first().locator('.stg-skill-name')).toHaveText('格莱美说唱MV速成');
  await expect(skillCards(page).first()).toContainText('在输入框里输入触发，例如 /rap-avatar-mv');

  // a built-in skill's name is edited like any other
  await typeInto(skillCards(page).nth(3).getByRole('textbox', { name: '名称' }), '我的有声书');
  await expect(skillCards(page).nth(3).locator('.stg-skill-name')).toHaveText('我的有声书');
  await expect.poll(async () => (await storedSettings(page)).skills[3]).toMatchObject({ id: 'skill-4', name: '我的有声书', cmd: '/audiobook', builtin: true });

  await expect(page.locator('.stg-add')).toHaveText(' 新建 Skill');
  await page.locator('.stg-add').click();
  await expect(skillCards(page)).toHaveCount(9);
  const added = skillCards(page).last();
  await expect(added.locator('.stg-skill-name')).toHaveText('新 Skill');
  await expect(added.locator('.stg-badge')).toHaveCount(0);
  await expect(added.getByRole('textbox', { name: '描述' })).toHaveValue('自定义技能描述');
  await expect(added.getByRole('button', { name: '分类' })).toHaveText('精选');
  await expect(added.getByRole('button', { name: '启用' })).toHaveAttribute('aria-pressed', 'true');
  const skill = (await liveSettings(page)).skills.at(-1);
  expect(skill).toMatchObject({ name: '新 Skill', desc: '自定义技能描述', category: '精选', enabled: true });
  expect(skill.id).toMatch(/^skill-\d+$/);
  expect(skill.cmd).toMatch(/^\/new-skill-[0-9a-z]{3}$/);
  expect(skill.builtin).toBeUndefined();
  await expect(added.getByRole('textbox', { name: '命令' })).toHaveValue(skill.cmd);

  // edits: name (cleared shows "新 Skill" in the head), command, category, description, the switch
  await typeInto(added.getByRole('textbox', { name: '名称' }), '分镜速写');
  await expect(added.locator('.stg-skill-name')).toHaveText('分镜速写');
  const name = added.getByRole('textbox', { name: '名称' });
  await name.press('Control+a');
  await name.press('Delete');
  await expect(added.locator('.stg-skill-name')).toHaveText('新 Skill');
  await typeInto(added.getByRole('textbox', { name: '命令' }), '/sketch');
  await expect(added).toContainText('在输入框里输入触发，例如 /sketch');
  await added.getByRole('button', { name: '分类' }).click();
  await expect(added.locator('.stg-select-item')).toHaveText(['精选', '短剧漫剧', '专业影视', '动画', '商业广告', '电商', '教育', '创意实验']);
  await added.locator('.stg-select-item', { hasText: '动画' }).click();
  await expect(added.getByRole('button', { name: '分类' })).toHaveText('动画');
  await typeInto(added.getByRole('textbox', { name: '描述' }), '一句话');
  await added.getByRole('button', { name: '启用' }).click();
  await expect
    .poll(async () => (await storedSettings(page)).skills.at(-1))
    .toMatchObject({ id: skill.id, name: '', cmd: '/sketch', category: '动画', desc: '一句话', enabled: false });

  await added.getByRole('button', { name: '删除 Skill' }).click();
  await expect(skillCards(page)).toHaveCount(8);
  await expect.poll(async () => (await storedSettings(page)).skills.length).toBe(8);
});
