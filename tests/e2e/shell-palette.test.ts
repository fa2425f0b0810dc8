import { expect, test } from './support/fixtures';
import { ceiling } from '../../scripts/machine.mjs';

type Page = import('@playwright/test').Page;

const input = (page: Page) => page.getByPlaceholder('搜索页面或项目...');

/**
 * Opens the palette with the shortcut. The listener is added once the shell
 * has mounted, which can come after the load event on a busy machine, so the
 * keys are pressed until the palette answers.
 */
async function openWithKeys(page: Page, combo = 'Control+k'): Promise<void> {
  await expect(async () => {
    await page.keyboard.press(combo);
    await expect(input(page)).toBeFocused({ timeout: ceiling(1_000) });
  }).toPass();
}

test.describe('search palette', () => {
  for (const combo of ['Control+k', 'Control+K', 'Meta+k']) {
    test(`${combo} opens it with an empty, focused query`, async ({ page }) => {
      await page.goto('/discover');
      await openWithKeys(page, combo);
      await expect(input(page)).toHaveValue('');
      await expect(page.locator('.sp-row')).toHaveText([
        '开始创作页面',
        '项目库页面',
        '资产中心页面',
        'Skill页面',
        'V3 AvorAziruv项目',
        'detail-page-skill-course项目',
        '123项目',
        'test-canvas项目',
      ]);
    });
  }

  test('lists the canvas pages of the tree in tree order, cut to 12, and opens one through the router', async ({ page }) => {
    test.slow();
    const child = (n: number) => ({ id: `k${n}`, label: `页面${n}`, path: `/canvas/k${n}`, type: 'detail' });
    await page.addInitScript((tree) => {
      if (!localStorage.getItem('varnel-projects-v1')) localStorage.setItem('varnel-projects-v1', JSON.stringify({ state: tree, version: 0 }));
    }, {
      pinned: [child(1)],
      folders: [{ id: 'f', label: '项目甲', path: '/projects/folder-f', children: [child(2), child(3), child(4)] }],
      ungrouped: [5, 6, 7, 8, 9, 10, 11, 12, 13, 14].map(child),
    });
    await page.goto('/discover');
    await openWithKeys(page);
    // 4 pages and the first 8 of 14 entries
    await expect(page.locator('.sp-row')).toHaveCount(12);
    await expect(page.locator('.sp-row').nth(4)).toHaveText('页面1项目');
    await expect(page.locator('.sp-row').nth(11)).toHaveText('页面8项目');
    await input(page).fill('页面1');
    await expect(page.locator('.sp-label')).toHaveText(['页面1', '页面10', '页面11', '页面12', '页面13', '页面14']);
    await page.locator('.sp-row', { hasText: '页面12' }).click();
    await expect(page).toHaveURL(/\/canvas\/k12$/);
    // a client-side navigation: the document was not loaded again
    expect(await page.evaluate(() => performance.getEntriesByType('navigation').length)).toBe(1);
  });

  test('Enter on "skill" opens /skills and closes the palette', async ({ page }) => {
    await page.goto('/discover');
    await openWithKeys(page);
    await input(page).fill('skill');
    await expect(page.locator('.sp-row')).toHaveText(['Skill页面', 'detail-page-skill-course项目']);
    await page.keyboard.press('Enter');
    await expect(page).toHaveURL(/\/skills$/);
    await expect(input(page)).toHaveCount(0);
  });

  test('no match shows "没有匹配结果", Enter does nothing, Ctrl+K again empties the query', async ({ page }) => {
    await page.goto('/library');
    await openWithKeys(page);
    await input(page).fill('不存在的东西');
    await expect(page.getByText('没有匹配结果')).toBeVisible();
    await page.keyboard.press('Enter');
    await expect(page).toHaveURL(/\/library$/);
    await page.keyboard.press('Control+k');
    await expect(input(page)).toHaveValue('');
  });

  test('after a click on blank space in it, Escape still closes it and Enter opens the first result', async ({ page }) => {
    await page.goto('/discover');
    await openWithKeys(page);
    const body = page.locator('.sp-body');
    const blank = async () => {
      const b = (await body.boundingBox())!;
      // The body's padding under its last row.
      await page.mouse.click(b.x + b.width / 2, b.y + b.height - 2);
    };
    await blank();
    await page.keyboard.press('Escape');
    await expect(input(page)).toHaveCount(0);

    await openWithKeys(page);
    await input(page).fill('项目');
    await expect(page.locator('.sp-row')).toHaveText(['项目库页面']);
    await blank();
    await page.keyboard.press('Enter');
    await expect(page).toHaveURL(/\/projects$/);
    await expect(input(page)).toHaveCount(0);
  });

  test('the search button opens it; Escape and a click on the mask close it; a click on a row opens it', async ({ page }) => {
    await page.goto('/discover');
    await page.getByRole('button', { name: '搜索  (Ctrl+K)' }).click();
    await expect(input(page)).toBeFocused();
    await page.keyboard.press('Escape');
    await expect(input(page)).toHaveCount(0);
    await page.getByRole('button', { name: '搜索  (Ctrl+K)' }).click();
    await page.mouse.click(20, 880);
    await expect(input(page)).toHaveCount(0);
    await page.keyboard.press('Control+k');
    await page.locator('.sp-row', { hasText: '资产中心' }).click();
    await expect(page).toHaveURL(/\/library$/);
  });

  test('the other shortcut labels are not bound', async ({ page }) => {
    await page.goto('/discover');
    // the shell listens for keys by now
    await openWithKeys(page);
    await page.keyboard.press('Escape');
    await expect(input(page)).toHaveCount(0);
    for (const key of ['Control+p', 'Control+l', 'Control+j', 'Control+b']) {
      await page.keyboard.press(key);
    }
    await expect(page).toHaveURL(/\/discover$/);
    await expect(page.locator('.al-sidebar')).toHaveClass(/is-pinned/);
  });
});
