/** The update panel in a plain browser and with a stand-in for the desktop bridge. */
import type { Page } from '@playwright/test';
import { expect, test } from './support/fixtures';
import { installTestHooks } from './support/shellHelpers';
import {
  emitDownload,
  failInstall,
  finishInstall,
  installUpdateBridge,
  openSettingsAt,
  releaseCheck,
  storedSettings,
  updateCalls,
} from './settings-helpers';
import { ceiling } from '../../scripts/machine.mjs';

const box = (page: Page) => page.locator('.stg-update-box');
const checkButton = (page: Page) => page.locator('.stg-version .stg-btn');
const versionText = (page: Page) => page.locator('.stg-version-text');
const metadata = (notes: string | null) => ({
  rid: 7,
  currentVersion: '0.1.0',
  version: '0.2.0',
  date: '2026-12-01T10:00:00Z',
  body: notes,
  rawJson: {},
});

test.setTimeout(ceiling(60_000));

async function openUpdatePanel(page: Page): Promise<void> {
  await page.goto('/discover');
  await openSettingsAt(page, '帮助', '检查更新');
}

test('in a plain browser the version reads "v浏览器预览" and the check button is disabled', async ({ page }) => {
  await openUpdatePanel(page);
  await expect(versionText(page)).toHaveText('v浏览器预览');
  await expect(page.locator('.stg-row', { hasText: '当前版本' })).toContainText('自动更新仅在安装版中可用');
  await expect(checkButton(page)).toHaveText('检测');
  await expect(checkButton(page)).toHaveAttribute('aria-disabled', 'true');
  await expect(checkButton(page)).toHaveClass(/is-disabled/);
  await checkButton(page).click({ force: true });
  await expect(box(page)).toHaveCount(0);
  await expect(page.locator('.stg-update-last')).toHaveCount(0);
});

test('the start-up check writes no time; a check from the panel shows "latest" and the time it ran', async ({ page }) => {
  await installTestHooks(page);
  await installUpdateBridge(page, '0.1.0', { ok: null });
  await page.goto('/discover');
  await expect.poll(() => updateCalls(page)).toContain('updater.check');
  await page.waitForLoadState('networkidle');
  expect((await storedSettings(page)).update?.lastChecked ?? '').toBe('');

  await openSettingsAt(page, '帮助', '检查更新');
  await expect(versionText(page)).toHaveText('v0.1.0');
  await expect(page.locator('.stg-row', { hasText: '当前版本' })).toContainText('检测通过后可直接下载并安装');
  await expect(page.locator('.stg-update-last')).toHaveCount(0);
  await checkButton(page).click();
  await expect(box(page)).toHaveText(' 已是最新版本（v0.1.0）');
  await expect(box(page)).toHaveClass(/is-ok/);
  const last = (await storedSettings(page)).update.lastChecked as string;
  expect(Date.now() - Date.parse(last)).toBeLessThan(60_000);
  const shown = await page.evaluate((iso) => new Date(iso).toLocaleString('zh-CN'), last);
  await expect(page.locator('.stg-update-last')).toHaveText(`上次检查：${shown}`);
  expect((await updateCalls(page)).filter((c) => c === 'updater.check')).toHaveLength(2);
});

test('a failed check shows its text and keeps the version line', async ({ page }) => {
  await installUpdateBridge(page, '0.1.0', { error: 'Could not fetch a valid release JSON from the remote' });
  await openUpdatePanel(page);
  await checkButton(page).click();
  await expect(box(page)).toHaveText(' 检查失败：Could not fetch a valid release JSON from the remote');
  await expect(box(page)).toHaveClass(/is-err/);
  await expect(versionText(page)).toHaveText('v0.1.0');
});

test('a double click starts one check; the notes of a new version show as plain text with their line breaks', async ({ page }) => {
  const notes = '修复了导出\n<b>新增</b> 字幕 & 配音\n\n  缩进的一行';
  await installUpdateBridge(page, '0.1.0', 'hold');
  await openUpdatePanel(page);
  await expect(versionText(page)).toHaveText('v0.1.0');
  const checks = async () => (await updateCalls(page)).filter((c) => c === 'updater.check').length;
  const atStart = await checks();

  await checkButton(page).dblclick();
  await expect(box(page)).toHaveText('正在检查更新…');
  await expect(checkButton(page)).toHaveAttribute('aria-busy', 'true');
  // The panel shows its state before the call reaches the bridge; a second call from the double
  // click would still show in the count of the next round.
  await expect.poll(checks).toBe(atStart + 1);
  await releaseCheck(page, { ok: metadata(notes) });
  await expect(page.locator('.stg-update-head')).toHaveText('发现新版本 v0.2.0当前 v0.1.0');
  await expect(page.locator('.stg-update-head b')).toHaveText('发现新版本 v0.2.0');
  const shownNotes = page.locator('.stg-update-notes');
  expect(await shownNotes.evaluate((el) => (el as HTMLElement).innerText)).toBe(notes);
  await expect(shownNotes.locator('b')).toHaveCount(0);
  await expect(page.getByRole('button', { name: '下载并安装' })).toBeVisible();

  // two clicks before the panel has drawn again still start one check
  await page.evaluate(() => {
    const button = document.querySelector<HTMLElement>('.stg-version .stg-btn')!;
    button.click();
    button.click();
  });
  await expect(box(page)).toHaveText('正在检查更新…');
  await expect.poll(checks).toBe(atStart + 2);
  await releaseCheck(page, { ok: metadata(null) });
  await expect(page.locator('.stg-update-head')).toBeVisible();
  await expect(page.locator('.stg-update-notes')).toHaveCount(0);
});

test('installing: progress with an announced size, check disabled meanwhile, then the restart', async ({ page }) => {
  await installUpdateBridge(page, '0.1.0', { ok: metadata('说明') });
  await openUpdatePanel(page);
  await checkButton(page).click();
  await page.getByRole('button', { name: '下载并安装' }).click();
  const bar = page.getByRole('progressbar', { name: '下载进度' });
  const fill = page.locator('.stg-progress-fill');
  const text = page.locator('.stg-update-progress-text');
  await expect(bar).toBeVisible();
  await expect(fill).toHaveAttribute('style', 'width: 8%;');
  await expect(text).toHaveText('正在下载…');
  await expect(checkButton(page)).toHaveAttribute('aria-disabled', 'true');
  await expect(page.getByRole('button', { name: '下载并安装' })).toHaveCount(0);

  for (const [event, percent] of [
    [{ event: 'Started', data: { contentLength: 200 } }, 0],
    [{ event: 'Progress', data: { chunkLength: 50 } }, 25],
    [{ event: 'Progress', data: { chunkLength: 101 } }, 76],
    [{ event: 'Progress', data: { chunkLength: 149 } }, 100], // more than announced: stays at 100
    [{ event: 'Finished' }, 100],
  ] as const) {
    await emitDownload(page, event);
    await expect(fill).toHaveAttribute('style', `width: ${percent}%;`);
    await expect(text).toHaveText(`正在下载 ${percent}%，完成后会自动重启`);
    await expect(bar).toHaveAttribute('aria-valuenow', String(percent));
  }
  expect((await updateCalls(page)).slice(-1)).toEqual(['updater.download_and_install']);
  await finishInstall(page);
  await expect.poll(async () => (await updateCalls(page)).slice(-2)).toEqual(['updater.download_and_install', 'process.restart']);
});

test('installing without an announced size keeps the bar at 8 %; a failed install shows the error and allows a new check', async ({ page }) => {
  await installUpdateBridge(page, '0.1.0', { ok: metadata(null) });
  await openUpdatePanel(page);
  await checkButton(page).click();
  await page.getByRole('button', { name: '下载并安装' }).click();
  const fill = page.locator('.stg-progress-fill');
  const text = page.locator('.stg-update-progress-text');
  for (const event of [{ event: 'Started', data: {} }, { event: 'Progress', data: { chunkLength: 4096 } }, { event: 'Progress', data: { chunkLength: 4096 } }]) {
    await emitDownload(page, event);
    await expect(fill).toHaveAttribute('style', 'width: 8%;');
    await expect(text).toHaveText('正在下载…');
  }
  await emitDownload(page, { event: 'Finished' });
  await expect(text).toHaveText('正在下载 100%，完成后会自动重启');
  await failInstall(page, 'The update was signed for version 0.3.0 but the update endpoint announced version 0.2.0.');
  await expect(box(page)).toHaveText(' 检查失败：The update was signed for version 0.3.0 but the update endpoint announced version 0.2.0.');
  await expect(page.getByRole('progressbar')).toHaveCount(0);
  await expect(checkButton(page)).not.toHaveAttribute('aria-disabled', 'true');
  expect(await updateCalls(page)).not.toContain('process.restart');
  await checkButton(page).click();
  await expect(page.getByRole('button', { name: '下载并安装' })).toBeVisible();
});
