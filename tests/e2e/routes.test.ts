import { expect, test } from './support/fixtures';
import { hooksReady, installTestHooks } from './support/shellHelpers';

test.describe('routes', () => {
  test('"/" lands on /discover and history does not return to "/"', async ({ page }) => {
    await page.goto('/projects');
    await page.goto('/');
    await expect(page).toHaveURL(/\/discover$/);
    await page.goBack();
    await expect(page).toHaveURL(/\/projects$/);
  });

  test('an unknown path renders nothing but the page background', async ({ page }) => {
    await page.goto('/no-such-page');
    await expect(page.locator('#root')).toBeAttached();
    await expect(page.locator('#root .al-root')).toHaveCount(0);
    const bg = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    expect(bg).toBe('rgb(13, 13, 13)');
  });

  test('paths are lower case: a page named in other letters is an unknown path', async ({ page }) => {
    await installTestHooks(page);
    for (const path of ['/PROJECTS', '/Discover', '/Library', '/SKILLS', '/Projects/f1', '/Canvas/c-1', '/canvas/c-1/extra']) {
      await page.goto(path);
      await expect(page.locator('#root')).toBeAttached();
      // the interface has started, and still it draws no shell for the path
      await hooksReady(page);
      await expect(page.locator('#root .al-root'), path).toHaveCount(0);
    }
    // the same pages in lower case open
    await page.goto('/projects');
    await expect(page.locator('#root .al-root')).toHaveCount(1);
  });
});

test.describe('the first page on opening the interface', () => {
  // Records, from the page's first script on, whether the route's spinner was ever put in the document.
  const watchSpinner = () => {
    (window as unknown as { __spinnerSeen: boolean }).__spinnerSeen = false;
    new MutationObserver((records) => {
      for (const r of records)
        for (const n of r.addedNodes)
          if (n instanceof Element && (n.matches('.app-suspense') || n.querySelector('.app-suspense')))
            (window as unknown as { __spinnerSeen: boolean }).__spinnerSeen = true;
    }).observe(document, { childList: true, subtree: true });
  };

  test('the start page is drawn with the shell: no spinner stands in for it', async ({ page }) => {
    await page.addInitScript(watchSpinner);
    await page.goto('/discover');
    await expect(page.locator('.dp-title')).toBeVisible();
    await expect(page.locator('.al-sidebar')).toBeVisible();
    expect(await page.evaluate(() => (window as unknown as { __spinnerSeen: boolean }).__spinnerSeen)).toBe(false);
  });

  test('a page whose code does not come shows the shell and the spinner, and the page once its code is here', async ({ page }) => {
    let release!: () => void;
    const held = new Promise<void>((r) => (release = r));
    await page.route(/\/assets\/DiscoverPage-[^/]+\.js$/, async (route) => {
      await held;
      await route.continue();
    });
    await page.addInitScript(watchSpinner);
    await page.goto('/discover', { waitUntil: 'commit' });
    await expect(page.locator('.al-sidebar')).toBeVisible();
    await expect(page.locator('.al-content-inner .app-suspense')).toBeVisible();
    await expect(page.locator('.dp-title')).toHaveCount(0);
    release();
    await expect(page.locator('.dp-title')).toBeVisible();
    await expect(page.locator('.app-suspense')).toHaveCount(0);
  });
});
