import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { expect, test } from './support/fixtures';
import { installTestHooks } from './support/shellHelpers';
import { folder, folderRow, gotoTree, item, openMoreMenu, row, seedTree } from './tree-helpers';

const dir = join(process.env.QM_ARTIFACTS ?? 'tests/e2e/.artifacts', 'screens');

/** Screenshots of the tree, the project dialogs and the picker, and the measures they are drawn with. */
test.describe('tree, dialogs and picker screenshots', () => {
  test.beforeAll(() => mkdirSync(dir, { recursive: true }));
  test.slow();

  test('the sidebar tree with a hot row, its tooltip, the more menu and the project submenu', async ({ page }) => {
    await seedTree(page, {
      pinned: [item('p1', 'V3 AvorAziruv')],
      folders: [folder('f1', '项目新手指引', [item('c1', 'detail-page-skill-course'), item('c2', '123')]), folder('f2', '品牌短片')],
      ungrouped: [item('u1', 'test-canvas')],
    });
    await gotoTree(page, '/canvas/c2');
    const r = row(page, '123');
    await r.locator('.al-item-name').hover();
    await expect(page.locator('.al-tooltip')).toBeVisible();
    await page.screenshot({ path: join(dir, 'tree.png') });

    // the tree's own measures
    await expect(r).toHaveCSS('height', '36px');
    await expect(r.locator('.al-item-main')).toHaveCSS('background-color', 'rgba(255, 255, 255, 0.06)');
    await expect(r.locator('.al-item-main')).toHaveCSS('font-weight', '500');
    await expect(r.locator('.al-item-icon')).toHaveCSS('width', '24px');
    await expect(folderRow(page, '项目新手指引')).toHaveCSS('height', '36px');
    await expect(page.locator('.al-section-label').first()).toHaveCSS('font-size', '14px');
    await expect(page.locator('.al-tip-title')).toHaveCSS('font-size', '13px');
    await expect(page.locator('.al-tooltip')).toHaveCSS('border-radius', '8px');

    const menu = await openMoreMenu(page, r);
    await menu.getByRole('menuitem', { name: '移入项目' }).hover();
    await expect(page.locator('.al-submenu')).toBeVisible();
    await expect(menu).toHaveCSS('width', '220px');
    await expect(page.locator('.al-submenu')).toHaveCSS('width', '180px');
    await expect(page.locator('.al-submenu')).toHaveCSS('z-index', '10000');
    await page.screenshot({ path: join(dir, 'tree-menu.png') });
  });

  test('the flat list with the grouping menu', async ({ page }) => {
    await seedTree(page);
    await gotoTree(page, '/discover');
    await page.locator('.al-section', { hasText: '项目' }).hover();
    await page.getByRole('button', { name: '分组方式' }).click();
    await expect(page.getByRole('menu')).toHaveCSS('width', '170px');
    await page.getByRole('menuitem', { name: '不分组（最近）' }).click();
    await page.mouse.move(700, 500);
    await page.screenshot({ path: join(dir, 'tree-flat.png') });
  });

  test('both project dialogs', async ({ page }) => {
    await seedTree(page);
    await gotoTree(page, '/discover');
    await page.locator('.al-section', { hasText: '项目' }).hover();
    await page.locator('.al-section', { hasText: '项目' }).getByRole('button', { name: '新建项目' }).click();
    const panel = page.locator('.npj-panel');
    await expect(panel).toHaveCSS('width', '420px');
    await expect(panel).toHaveCSS('border-radius', '14px');
    await expect(page.locator('.npj-mask')).toHaveCSS('z-index', '10000');
    await expect(page.locator('.npj-mask')).toHaveCSS('background-color', 'rgba(0, 0, 0, 0.5)');
    await expect(page.locator('.npj-create-btn')).toHaveCSS('cursor', 'not-allowed');
    await page.screenshot({ path: join(dir, 'dialog-project-empty.png') });
    await page.keyboard.type('宣传片');
    await expect(page.locator('.npj-create-btn')).toHaveCSS('background-image', /linear-gradient/);
    await expect(page.locator('.npj-input')).toHaveCSS('height', '38px');
    await page.screenshot({ path: join(dir, 'dialog-project.png') });
    await page.keyboard.press('Escape');

    await folderRow(page, 'Q').hover();
    await folderRow(page, 'Q').getByRole('button', { name: '新建创作页' }).click();
    await page.keyboard.type('分镜脚本');
    await page.getByRole('switch', { name: '加载用户记忆' }).click();
    await expect(page.locator('.npm-switch-knob')).toHaveCSS('left', '18px');
    await page.getByRole('button', { name: '更改' }).click();
    await expect(page.locator('.npm-dropdown')).toHaveCSS('width', '200px');
    await expect(page.locator('.npm-dropdown .cp-dropdown-item').first()).toHaveCSS('height', '32px');
    await page.screenshot({ path: join(dir, 'dialog-page.png') });
  });

  test('the picker under a prompt box and above a chat box', async ({ page }) => {
    await installTestHooks(page);
    await page.goto(`${process.env.QM_HARNESS_URL}/canvas/c-screens`);
    const prompt = page.getByTestId('prompt-box');
    await prompt.getByRole('button', { name: '模型', exact: true }).click();
    const model = page.locator('.ms-dropdown.ms-model');
    await expect(model).toBeVisible();
    await expect(prompt.locator('.ms-trigger').first()).toHaveCSS('height', '32px');
    await expect(model).toHaveCSS('border-radius', '8px');
    await expect(model.locator('.ms-switch')).toHaveCSS('width', '36px');
    await page.screenshot({ path: join(dir, 'picker-model.png') });

    const chat = page.getByTestId('chat-box');
    await chat.getByRole('button', { name: 'Skill', exact: true }).click();
    await expect(page.locator('.ms-dropdown.ms-skill')).toBeVisible();
    await expect(page.locator('.ms-search')).toHaveCSS('width', '180px');
    await page.screenshot({ path: join(dir, 'picker-skill.png') });
  });
});
