import { expect, test } from './support/fixtures';
import { bridgeCalls, installFakeBridge, installTestHooks, pushNotice } from './support/shellHelpers';

// Timers run only when the test moves the clock.
async function pausedClock(page: import('@playwright/test').Page) {
  const t0 = new Date('2026-08-20T10:00:00Z');
  await page.clock.install({ time: t0 });
  await page.clock.pauseAt(new Date(t0.getTime() + 1000));
}

const items = (page: import('@playwright/test').Page) => page.locator('.nc-item');

test.describe('notices', () => {
  test('five quick notices leave the four newest, newest on top, at the bottom right', async ({ page }) => {
    await installTestHooks(page);
    await page.goto('/discover');
    for (let i = 1; i <= 5; i += 1) await pushNotice(page, { title: `通知 ${i}`, tone: 'success' });
    await expect(page.locator('.nc-title')).toHaveText(['通知 5', '通知 4', '通知 3', '通知 2']);
    await expect(items(page).first()).toHaveAttribute('data-notice-id', 'nt-5');
    const stack = (await page.locator('.nc-stack').boundingBox())!;
    expect(Math.round(1440 - (stack.x + stack.width))).toBe(18);
    expect(Math.round(900 - (stack.y + stack.height))).toBe(18);
    await expect(page.locator('.nc-stack')).toHaveCSS('z-index', '9999');
  });

  test('lifetimes: 6 s by default, the given ttl otherwise', async ({ page }) => {
    await pausedClock(page);
    await installTestHooks(page);
    await page.goto('/discover');
    await pushNotice(page, { title: '默认' });
    await pushNotice(page, { title: '撤销', ttl: 5000 });
    await expect(items(page)).toHaveCount(2);
    await page.clock.runFor(4999);
    await expect(items(page)).toHaveCount(2);
    await page.clock.runFor(1);
    await expect(page.locator('.nc-title')).toHaveText(['默认']);
    await page.clock.runFor(999);
    await expect(items(page)).toHaveCount(1);
    await page.clock.runFor(1);
    await expect(items(page)).toHaveCount(0);
  });

  test('a click opens the notice page; the action and close buttons only dismiss', async ({ page }) => {
    await installTestHooks(page);
    await page.goto('/discover');
    await pushNotice(page, { title: '视频完成', pageId: 'c-abc' });
    await page.getByText('视频完成').click();
    await expect(page).toHaveURL(/\/canvas\/c-abc$/);
    await expect(items(page)).toHaveCount(0);

    await page.goto('/discover');
    await pushNotice(page, { title: '可关闭', pageId: 'c-abc' });
    await page.getByRole('button', { name: '关闭', exact: true }).click();
    await expect(items(page)).toHaveCount(0);
    await expect(page).toHaveURL(/\/discover$/);
  });
});

test.describe('start-up update check', () => {
  test('in a browser the check answers unsupported and shows nothing', async ({ page }) => {
    await page.goto('/discover');
    await expect(page.locator('.al-root')).toBeVisible();
    await page.waitForLoadState('networkidle');
    await expect(items(page)).toHaveCount(0);
  });

  test('a newer version from the bridge is announced for 12 s', async ({ page }) => {
    await pausedClock(page);
    await installFakeBridge(page, {
      'app.version': '1.0.0',
      'updater.check': { rid: 1, currentVersion: '1.0.0', version: '1.4.2', date: null, body: null, rawJson: {} },
    });
    await page.goto('/discover');
    await expect(page.locator('.nc-title')).toHaveText('发现新版本 v1.4.2');
    await expect(page.locator('.nc-detail')).toHaveText('打开「设置 → 软件更新」即可下载安装。');
    await expect(items(page)).toHaveClass(/nc-success/);
    expect((await bridgeCalls(page)).filter((c) => c === 'updater.check')).toHaveLength(1);
    await page.clock.runFor(11_900);
    await expect(items(page)).toHaveCount(1);
    await page.clock.runFor(200);
    await expect(items(page)).toHaveCount(0);
  });

  for (const [name, answer] of [
    ['an empty answer', {}],
    ['an update without a version', { rid: 1, currentVersion: '1.0.0', version: '', date: null, body: null, rawJson: {} }],
  ] as const) {
    test(`${name} from the bridge announces nothing`, async ({ page }) => {
      await installTestHooks(page);
      await installFakeBridge(page, { 'app.version': '1.0.0', 'updater.check': answer });
      await page.goto('/discover');
      await expect.poll(async () => (await bridgeCalls(page)).includes('updater.check')).toBe(true);
      // the answer is settled by the time the page runs another task
      const notices = await page.evaluate(
        () => (window as unknown as { __quillmarkTestHooks: { notices: { getState(): { notices: unknown[] } } } }).__quillmarkTestHooks.notices.getState().notices,
      );
      expect(notices).toEqual([]);
      await expect(items(page)).toHaveCount(0);
    });
  }

  test('with auto-check off no update call is made', async ({ page }) => {
    await installFakeBridge(page, {
      'app.version': '1.0.0',
      'updater.check': { rid: 1, currentVersion: '1.0.0', version: '1.4.2', date: null, body: null, rawJson: {} },
    });
    await page.addInitScript(() => {
      localStorage.setItem('qk-settings-storage', JSON.stringify({ state: { update: { autoCheck: false, lastChecked: '' } }, version: 0 }));
    });
    await page.goto('/discover');
    await expect(page.locator('.al-brand-version')).toHaveText('v1.0.0');
    await page.waitForLoadState('networkidle');
    expect(await bridgeCalls(page)).not.toContain('updater.check');
    await expect(items(page)).toHaveCount(0);
  });
});
