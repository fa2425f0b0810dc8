/** The projects page as the user sees it: the project list (one card under the pointer) and a project's pages. */
import { expect, test } from './support/fixtures';

// Start-up and the pictures decoded on a busy machine.
test.describe.configure({ timeout: ceiling(60_000) });
import { folder, item, seedTree, treeReady } from './tree-helpers';
import { ceiling } from '../../scripts/machine.mjs';

test('the projects page: project list and project view', async ({ page }, info) => {
  await seedTree(page, {
    pinned: [],
    folders: [
      folder('f1', '项目新手指引', [item('c1', 'detail-page-skill-course'), item('c2', '123')]),
      folder('f2', 'Q'),
      folder('f3', '海边短片：一个很长很长的项目名字会被截断', [item('c3', '第一集'), item('c4', '第二集'), item('c5', '第三集')]),
    ],
    ungrouped: [],
  });
  await page.goto('/projects');
  await treeReady(page);
  await expect(page.locator('.pp-card')).toHaveCount(3);
  await page.locator('.pp-card').first().hover();
  await expect(page.locator('.pp-card').first().locator('.ft-action')).toHaveCSS('opacity', '1');
  await page.screenshot({ path: info.outputPath('projects-list.png') });
  await page.locator('.pp-card').first().click();
  await expect(page.locator('.pp-item-card')).toHaveCount(2);
  await page.locator('.pp-item-card').first().locator('.pp-item-more').click();
  await expect(page.locator('.pp-ctx')).toBeVisible();
  await page.screenshot({ path: info.outputPath('projects-project.png') });
});
