import type { Page } from '@playwright/test';
import { expect, test } from './support/fixtures';

const TITLE = '这个页面出了点问题';
const DESC = '刚才的改动已尽量保存到本地，重新加载通常能恢复。如果反复出现，请把本页截图反馈给我们。';

/** Console errors about the failed module itself (the aborted request's own network line aside). */
function failureLog(page: Page) {
  const entries: string[] = [];
  page.on('console', (m) => {
    if (m.type() === 'error' && m.text().includes('dynamically imported module')) entries.push(m.text());
  });
  return entries;
}

function boundaryLog(page: Page) {
  const entries: string[] = [];
  page.on('console', (m) => {
    if (m.type() === 'error' && m.text().startsWith('[ErrorBoundary')) entries.push(m.text());
  });
  return entries;
}

test.describe('error boundaries', () => {
  test('a page module that cannot load fails into the app boundary, which replaces the whole window', async ({ page }) => {
    const log = boundaryLog(page);
    await page.route('**/assets/ProjectsPage-*.js', (r) => r.abort());
    await page.goto('/projects');
    const root = page.locator('.eb-root');
    await expect(root.locator('.eb-title')).toHaveText(TITLE);
    await expect(root.locator('.eb-desc')).toHaveText(DESC);
    await expect(root.getByRole('button')).toHaveText(['重新加载本页', '返回项目列表']);
    await expect(page.locator('.al-root')).toHaveCount(0);
    await expect.poll(() => log.length).toBe(1);
    expect(log[0]!.startsWith('[ErrorBoundary:app]')).toBe(true);

    // The failure repeats on every render: the error page comes back with one more log entry.
    await page.getByRole('button', { name: '重新加载本页' }).click();
    await expect(root).toBeVisible();
    await expect.poll(() => log.length).toBe(2);

    // "返回项目列表" reloads the document at /projects, which now loads.
    await page.unroute('**/assets/ProjectsPage-*.js');
    await page.getByRole('button', { name: '返回项目列表' }).click();
    await expect(page).toHaveURL(/\/projects$/);
    await expect(page.locator('.al-root')).toBeVisible();
    await expect(page.locator('.eb-root')).toHaveCount(0);
  });

  test('a caught failure is written to the console once, by the boundary', async ({ page }) => {
    const failures = failureLog(page);
    const log = boundaryLog(page);
    await page.route('**/assets/CanvasPage-*.js', (r) => r.abort());
    await page.goto('/canvas/x');
    await expect(page.locator('.al-content-inner .eb-root')).toBeVisible();
    await expect.poll(() => log.length).toBe(1);
    // The app is idle again (the sidebar answers), so a second entry would have arrived by now.
    await page.getByRole('button', { name: '开始创作', exact: true }).click();
    await expect(page).toHaveURL(/\/discover$/);
    expect(failures).toHaveLength(1);
    expect(failures[0]!.startsWith('[ErrorBoundary:canvas]')).toBe(true);
  });

  test('a canvas failure stays inside the content frame while the sidebar still navigates', async ({ page }) => {
    const log = boundaryLog(page);
    await page.route('**/assets/CanvasPage-*.js', (r) => r.abort());
    await page.goto('/canvas/x');
    const root = page.locator('.al-content-inner .eb-root');
    await expect(root.locator('.eb-title')).toHaveText(TITLE);
    await expect(page.locator('.al-topbar')).toBeVisible();
    await expect.poll(() => log.length).toBe(1);
    expect(log[0]!.startsWith('[ErrorBoundary:canvas]')).toBe(true);

    await root.getByRole('button', { name: '重新加载本页' }).click();
    await expect.poll(() => log.length).toBe(2);
    await expect(root).toBeVisible();

    await page.getByRole('button', { name: '开始创作', exact: true }).click();
    await expect(page).toHaveURL(/\/discover$/);
    await expect(page.locator('.eb-root')).toHaveCount(0);
    await expect(page.locator('.al-content-inner .dp-title')).toHaveText('Quillmark');
  });

  test('the error page has its dark look, texts and buttons', async ({ page }) => {
    await page.route('**/assets/CanvasPage-*.js', (r) => r.abort());
    await page.goto('/canvas/x');
    const root = page.locator('.eb-root');
    await expect(root).toHaveCSS('background-color', 'rgb(13, 13, 15)');
    await expect(root).toHaveCSS('row-gap', '14px');
    await expect(root.locator('.eb-btn.is-primary')).toHaveCSS('background-color', 'rgb(75, 63, 227)');
    await expect(root.locator('.eb-btn.is-secondary')).toHaveCSS('border-top-color', 'rgb(43, 43, 46)');
  });
});
