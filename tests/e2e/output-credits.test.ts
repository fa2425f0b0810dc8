/** The credit panel (balance, today's spending, holds in flight, records, reset) and the save badge's states. */
import type { Page } from '@playwright/test';
import { startFakeAi, type FakeAiServer } from '../fake-ai/server';
import { goToCanvas } from './composer-helpers';
import { act } from './editor-helpers';
import { expectLedgerBalanced, layOut, nodeData, openWithFake } from './engine-helpers';
import { creditPanel, creditToggle, storedCredits } from './output-helpers';
import { CANVAS_KEY, fullStorage, openCanvas, pageSnapshotText, saveStatus, seedOnce, setCanvasWritesRefused, typeAtEnd } from './persist-helpers';
import { expect, test } from './support/fixtures';
import { ceiling } from '../../scripts/machine.mjs';

test.describe.configure({ timeout: ceiling(90_000) });

test.describe('credit panel', () => {
  let fake: FakeAiServer;
  test.beforeEach(async () => {
    fake = await startFakeAi();
  });
  test.afterEach(async () => fake.close());

  const pendingLine = (page: Page) => creditPanel(page).locator('.cr-today[title]');

  test('balance, a hold in flight, its settlement into a record, and the reset', async ({ page }) => {
    await openWithFake(page, fake);
    await goToCanvas(page, 'credits');
    await expect(creditToggle(page)).toHaveText('20,000');
    await expect(creditToggle(page)).toHaveAttribute('title', '积分（本地估算）');
    await creditToggle(page).click();
    await expect(creditPanel(page).locator('.cr-num')).toHaveText('20,000');
    await expect(creditPanel(page).locator('.cr-unit')).toHaveText('可用积分');
    await expect(creditPanel(page).locator('.cr-today')).toHaveText('今日消耗 0');
    await expect(creditPanel(page).locator('.cr-empty')).toHaveText('还没有消耗记录');
    await expect(pendingLine(page)).toHaveCount(0);

    // A video job in flight holds its cost: the balance drops, the hold is listed, nothing is spent yet.
    fake.nextJob({ id: 'job-credits', steps: [{ status: 'processing', progress: 20 }] });
    await layOut(page, [{ id: 'V', kind: 'video', prompt: '雨夜', extra: { label: '雨夜镜头' } }, { id: 'T', kind: 'text', prompt: '标题' }]);
    await act(page, `void s.simulateNodeGeneration('V', '雨夜')`);
    await expect.poll(async () => (await nodeData(page, 'V')).jobId, { timeout: ceiling(30_000) }).toBe('job-credits');
    const held = (await storedCredits(page)).pending[0]!.cost;
    expect(held).toBe(1169);
    await expect(pendingLine(page)).toHaveText('在途预扣 1,169（1 笔待结算）', { timeout: ceiling(30_000) });
    await expect(pendingLine(page)).toHaveAttribute('title', '任务提交后先预扣，产物确认后转为正式消耗；失败或取消会退回');
    await expect(creditPanel(page).locator('.cr-num')).toHaveText('18,831');
    await expect(creditToggle(page)).toHaveText('18,831');
    await expect(creditPanel(page).locator('.cr-today').first()).toHaveText('今日消耗 0');

    // The job finishes: the hold becomes a record of today.
    fake.advanceJob('job-credits', [{ status: 'succeeded', url: fake.mediaUrl('clip.mp4') }]);
    await expect.poll(async () => (await nodeData(page, 'V')).status, { timeout: ceiling(30_000) }).toBe('done');
    await expect(pendingLine(page)).toHaveCount(0);
    await expect(creditPanel(page).locator('.cr-today')).toHaveText('今日消耗 1,169');
    const rows = creditPanel(page).locator('.cr-row');
    await expect(rows).toHaveCount(1);
    await expect(rows.locator('.cr-label')).toHaveText('雨夜镜头');
    await expect(rows.locator('.cr-cost')).toHaveText('-1,169');
    await expect(rows.locator('.cr-time')).toHaveText(/^\d\d:\d\d$/);

    // A text run: newest first; the figures add up to what the visible results cost.
    await act(page, `void s.simulateNodeGeneration('T', '标题')`);
    await expect.poll(async () => (await nodeData(page, 'T')).status, { timeout: ceiling(30_000) }).toBe('done');
    await expect(rows).toHaveCount(2);
    await expect(rows.first().locator('.cr-cost')).toHaveText('-10');
    await expect(creditPanel(page).locator('.cr-today')).toHaveText('今日消耗 1,179');
    await expect(creditPanel(page).locator('.cr-num')).toHaveText('18,821');
    const ledger = await storedCredits(page);
    expect(ledger.pending).toEqual([]);
    expect(ledger.balance).toBe(20_000 - ledger.records.reduce((a, r) => a + r.cost, 0));
    await expectLedgerBalanced(page);

    // Another hold in flight, then the reset: everything back to 20,000 at once, the hold gone.
    fake.nextJob({ id: 'job-reset', steps: [{ status: 'processing', progress: 5 }] });
    await act(page, `void s.regenerateNode('V')`);
    await expect(pendingLine(page)).toHaveText('在途预扣 1,169（1 笔待结算）', { timeout: ceiling(30_000) });
    await creditPanel(page).getByRole('button', { name: '重置为 20,000' }).click();
    await expect(creditPanel(page).locator('.cr-num')).toHaveText('20,000');
    await expect(creditToggle(page)).toHaveText('20,000');
    await expect(pendingLine(page)).toHaveCount(0);
    await expect(creditPanel(page).locator('.cr-empty')).toHaveText('还没有消耗记录');
    await expect(creditPanel(page).locator('.cr-today')).toHaveText('今日消耗 0');
    // The job that was in flight still ends; its hold is gone, so nothing changes hands.
    fake.advanceJob('job-reset', [{ status: 'succeeded', url: fake.mediaUrl('clip.mp4') }]);
    await expect.poll(async () => (await nodeData(page, 'V')).status, { timeout: ceiling(30_000) }).toBe('done');
    expect(await storedCredits(page)).toMatchObject({ balance: 20_000, pending: [], records: [] });

    // Closed by its X; with both panels open the credit panel lies over the task panel.
    await creditPanel(page).getByTitle('关闭').click();
    await expect(creditPanel(page)).toHaveCount(0);
    await page.locator('.tc-toggle').click();
    await creditToggle(page).click();
    const box = (await creditPanel(page).boundingBox())!;
    const top = await page.evaluate(({ x, y }) => document.elementFromPoint(x, y)?.closest('.cr-panel, .tc-panel')?.className, {
      x: box.x + box.width / 2,
      y: box.y + 20,
    });
    expect(top).toBe('cr-panel');
  });
});

test.describe('save badge', () => {
  test.use({ timezoneId: 'Asia/Shanghai' });

  const badge = (page: Page) => page.locator('.cv-save-status');

  test('pending and saving, then "已保存" with the time for 4 s; a failure stays with its reason until a save succeeds', async ({ page }) => {
    // A clock that starts at 09:05 and runs on by itself.
    await page.clock.install({ time: new Date('2026-03-01T09:05:00+08:00') });
    await seedOnce(page, { [CANVAS_KEY]: pageSnapshotText(1000, 'c-badge', [{ id: 'n', data: { kind: 'text' } }]) });
    await fullStorage(page, 'refuse-all');
    // Refused only from the middle of the test on.
    await page.addInitScript(() => ((window as unknown as { __canvasWritesRefused: boolean }).__canvasWritesRefused = false));
    // Every text the badge shows (null: none), with the page's time, however fast it changes.
    await page.addInitScript(() => {
      const seen: Array<{ t: number; text: string | null; cls: string | null; title: string | null }> = [];
      (window as unknown as { __badge: typeof seen }).__badge = seen;
      new MutationObserver(() => {
        const el = document.querySelector('.cv-save-status');
        const now = { t: performance.now(), text: el?.textContent ?? null, cls: el?.className ?? null, title: el?.getAttribute('title') ?? null };
        const last = seen.at(-1);
        if (!last || last.text !== now.text || last.cls !== now.cls) seen.push(now);
      }).observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
    });
    await openCanvas(page, '/canvas/c-badge');
    // Nothing to tell once the opening has settled.
    await expect(badge(page)).toHaveCount(0, { timeout: ceiling(30_000) });

    // Typing: a spinner with "待保存" or "保存中…" and the writing title, then the saved time for 4 s.
    await typeAtEnd(page, 'n', '开场');
    const shown = () => page.evaluate(() => (window as unknown as { __badge: Array<{ t: number; text: string | null; cls: string | null; title: string | null }> }).__badge);
    await expect.poll(async () => (await shown()).some((e) => e.text === '已保存 09:05'), { timeout: ceiling(30_000) }).toBe(true);
    await expect(badge(page)).toHaveCount(0, { timeout: ceiling(30_000) });
    const log = await shown();
    const saved = log.findIndex((e) => e.text === '已保存 09:05');
    expect(log[saved]!.cls).toBe('cv-save-status cv-save-ok');
    expect(log.slice(0, saved).every((e) => e.text === null || ((e.text === '待保存' || e.text === '保存中…') && e.title === '正在写入本地'))).toBe(true);
    expect(log.slice(0, saved).some((e) => e.text !== null)).toBe(true);
    const hidden = log.slice(saved).find((e) => e.text === null)!;
    expect(hidden.t - log[saved]!.t).toBeGreaterThanOrEqual(3_900);
    expect(hidden.t - log[saved]!.t).toBeLessThan(15_000);

    // Writes refused: "保存失败", red, its reason as the title, reachable by the pointer.
    await setCanvasWritesRefused(page, true);
    await typeAtEnd(page, 'n', '，雨夜');
    await expect(badge(page)).toHaveText('保存失败', { timeout: ceiling(30_000) });
    await expect(badge(page)).toHaveClass('cv-save-status cv-save-failed');
    const reason = (await saveStatus(page)).lastError;
    expect(reason).toBe('localStorage 写入失败');
    await expect(badge(page)).toHaveAttribute('title', reason!);
    const box = (await badge(page).boundingBox())!;
    expect(await page.evaluate(({ x, y }) => !!document.elementFromPoint(x, y)?.closest('.cv-save-failed'), { x: box.x + box.width / 2, y: box.y + box.height / 2 })).toBe(
      true,
    );
    // It does not go away by itself, nor while the next attempts wait and fail.
    await page.clock.runFor(10_000);
    await expect(badge(page)).toHaveText('保存失败');
    // Every status from here on, however briefly it holds.
    await page.evaluate(() => {
      const w = window as unknown as { __statuses: string[]; __quillmarkTestHooks: { saveStatus: { subscribe(fn: (s: { status: string }) => void): void } } };
      w.__statuses = [];
      w.__quillmarkTestHooks.saveStatus.subscribe((s) => {
        if (w.__statuses.at(-1) !== s.status) w.__statuses.push(s.status);
      });
    });
    const badgeShownBefore = (await shown()).length;
    await typeAtEnd(page, 'n', '，街头');
    const statuses = () => page.evaluate(() => (window as unknown as { __statuses: string[] }).__statuses);
    await expect.poll(async () => (await statuses()).at(-1) === 'failed' && (await statuses()).includes('pending'), { timeout: ceiling(30_000) }).toBe(true);
    expect((await shown()).slice(badgeShownBefore).map((e) => e.text)).toEqual([]);
    await expect(badge(page)).toHaveText('保存失败');

    // A save that succeeds ends it.
    await setCanvasWritesRefused(page, false);
    await typeAtEnd(page, 'n', '。');
    await expect(badge(page)).toHaveText(/^已保存 09:\d\d$/, { timeout: ceiling(30_000) });
    await expect(badge(page)).toHaveClass('cv-save-status cv-save-ok');
  });
});
