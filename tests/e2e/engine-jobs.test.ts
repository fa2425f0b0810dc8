/**
 * Video jobs that meet undo, a re-run after a status time-out, and runs whose
 * canvas page the user leaves, in the built interface against the fake
 * endpoint. The job stays on its node, the result lands, and the credit
 * ledger balances after each.
 */
import type { Page } from '@playwright/test';
import { heldGate } from '../fake-ai/server';
import { cardOf, fitAll, goToCanvas } from './composer-helpers';
import { creditsOf, expectLedgerBalanced, historyOf, layOut, nodeData, openWithFake, send, useFakeAi } from './engine-helpers';
import { expect, test } from './support/fixtures';
import { ceiling } from '../../scripts/machine.mjs';

// A job is polled every 3 s; page start-up is slow on a busy machine.
const ai = useFakeAi(120_000);

const storeState = (page: Page) =>
  page.evaluate(() => {
    const s = (window as unknown as { __debugCanvasStore: { getState(): { past: unknown[]; activePageId: string } } }).__debugCanvasStore.getState();
    return { past: s.past.length, activePageId: s.activePageId };
  });

const inflightList = (page: Page) =>
  page.evaluate(() => JSON.parse(localStorage.getItem('varnel-canvas-inflight-v1') ?? '[]') as Array<{ nodeId: string; pageId: string; jobId: string }>);


/** A node's status on a page that is not shown. */
const stashedStatus = (page: Page, pageId: string, id: string) =>
  page.evaluate(
    ({ pageId, id }) =>
      (window as unknown as { __debugCanvasStore: { getState(): { pageData: Record<string, { nodes: Array<{ id: string; data: { status: string } }> }> } } })
        .__debugCanvasStore.getState()
        .pageData[pageId]!.nodes.find((n) => n.id === id)!.data.status,
    { pageId, id },
  );

/** A second card, so that fitting the view does not zoom one card past the pane. */
const spare = { id: 'Z', prompt: '' };

/** Presses Ctrl+Z on the canvas until the page has no undo step left. */
async function undoAll(page: Page) {
  await page.locator('.canvas-wrapper .react-flow__pane').click({ position: { x: 5, y: 5 } });
  for (let i = 0; i < 10 && (await storeState(page)).past > 0; i += 1) await page.keyboard.press('Control+z');
  expect((await storeState(page)).past).toBe(0);
}

/**
 * Sends a video card whose job answers "processing" until the test adds its
 * result to the returned steps, waits for the job id, then undoes every step.
 */
async function runJobThenUndo(page: Page, pageId: string, jobId: string): Promise<unknown[]> {
  const steps: unknown[] = [{ status: 'processing' }];
  ai.fake.nextJob({ id: jobId, steps });
  await openWithFake(page, ai.fake);
  await goToCanvas(page, pageId);
  await layOut(page, [{ id: 'V', kind: 'video', prompt: '海浪' }, spare]);
  await fitAll(page);
  await send(page, 'V');
  await expect.poll(async () => (await nodeData(page, 'V')).jobId).toBe(jobId);
  await undoAll(page);
  return steps;
}

test.describe('undo while a video job runs', () => {
  test('the job stays on its card, listed and cancellable, and its video lands with its cost', async ({ page }) => {
    const clip = ai.fake.mediaUrl('clip.mp4');
    const steps = await runJobThenUndo(page, 'c-undo', 'job-undo');
    const overlay = cardOf(page, 'V').locator('.node-generating-overlay');
    await expect(overlay).toBeVisible();
    await expect(overlay.getByRole('button', { name: '取消任务' })).toBeVisible();
    expect(await nodeData(page, 'V')).toMatchObject({ status: 'generating', jobId: 'job-undo' });
    expect(await inflightList(page)).toEqual([expect.objectContaining({ nodeId: 'V', pageId: 'c-undo', jobId: 'job-undo' })]);

    steps.push({ status: 'succeeded', url: clip });
    await expect.poll(async () => (await nodeData(page, 'V')).status, { timeout: ceiling(30_000) }).toBe('done');
    expect((await nodeData(page, 'V')).result).toBe(clip);
    expect(await historyOf(page, 'V')).toEqual([[clip, 1169]]);
    expect(await inflightList(page)).toEqual([]);
    await expectLedgerBalanced(page);
  });

  test('after undo the card\'s cancel stops the job and returns the hold', async ({ page }) => {
    await runJobThenUndo(page, 'c-undo-cancel', 'job-stop');
    await cardOf(page, 'V').getByRole('button', { name: '取消任务' }).click();
    await expect.poll(async () => (await nodeData(page, 'V')).stageText).toBe('已取消');
    expect(await creditsOf(page)).toMatchObject({ balance: 20000, pending: [] });
    await expectLedgerBalanced(page);
  });
});

test.describe('running a node again whose video job was kept after a status time-out', () => {
  const seedKeptJob = async (page: Page) => {
    ai.fake.addJob('kept-1', { steps: [{ status: 'processing' }] });
    await openWithFake(page, ai.fake);
    await goToCanvas(page, 'c-kept');
    await page.evaluate(() => {
      const hooks = (window as unknown as { __quillmarkTestHooks: { credits: { getState(): { hold(h: object): boolean } } } }).__quillmarkTestHooks;
      hooks.credits.getState().hold({ id: 'V-1', kind: 'video', cost: 1169, label: 'V' });
    });
    await layOut(page, [
      {
        id: 'V',
        kind: 'video',
        prompt: '海浪',
        status: 'error',
        extra: {
          stageText: '等待超时',
          error: '任务可能仍在服务商后台生成。下次打开应用会继续重连；也可到服务商后台查看结果。',
          jobId: 'kept-1',
          jobProvider: 'seedance',
          jobPath: ai.fake.baseUrl,
          jobTxnId: 'V-1',
        },
      },
      spare,
    ]);
    await fitAll(page);
  };

  test('the kept hold goes back before the new run takes its own; the new video lands', async ({ page }) => {
    const clip = ai.fake.mediaUrl('clip.mp4');
    ai.fake.nextJob({ id: 'job-new', steps: [{ status: 'succeeded', url: clip }] });
    await seedKeptJob(page);
    await send(page, 'V');
    await expect.poll(async () => (await nodeData(page, 'V')).status, { timeout: ceiling(30_000) }).toBe('done');
    expect((await nodeData(page, 'V')).result).toBe(clip);
    expect(await creditsOf(page)).toMatchObject({ balance: 20000 - 1169, pending: [] });
    expect(ai.fake.requestsOf('video.status').some((r) => r.jobId === 'kept-1')).toBe(false);
    await expectLedgerBalanced(page);
  });

  test('a new run that fails leaves no hold pending', async ({ page }) => {
    ai.fake.script('video.submit', { status: 500, body: '' });
    await seedKeptJob(page);
    await send(page, 'V');
    await expect.poll(async () => (await nodeData(page, 'V')).stageText, { timeout: ceiling(30_000) }).toBe('服务端异常');
    expect(await creditsOf(page)).toMatchObject({ balance: 20000, pending: [] });
    expect(await inflightList(page)).toEqual([]);
    await expectLedgerBalanced(page);
  });
});

test('runs follow their nodes when the user opens another page: both end done there, with notices', async ({ page }) => {
  const clip = ai.fake.mediaUrl('clip.mp4');
  // The text answer is held until the user has left the page.
  const held = heldGate();
  ai.fake.script('chat', { gate: held.gate, json: { model: 'deepseek-chat', choices: [{ message: { content: '别页写完了' } }] } });
  const steps: unknown[] = [{ status: 'processing' }];
  ai.fake.nextJob({ id: 'job-away', steps });
  await openWithFake(page, ai.fake);
  await goToCanvas(page, 'c-first');
  await layOut(page, [
    { id: 'T', prompt: '写一段' },
    { id: 'V', kind: 'video', prompt: '海浪' },
  ]);
  await fitAll(page);
  await send(page, 'T');
  await send(page, 'V');
  await expect.poll(() => ai.fake.requestsOf('chat').length).toBe(1);
  await expect.poll(() => ai.fake.requestsOf('video.submit').length).toBe(1);

  // Notices live a few seconds: note every title that shows.
  await page.evaluate(() => {
    const w = window as unknown as {
      __seenNotices: string[];
      __quillmarkTestHooks: { notices: { subscribe(fn: (s: { notices: Array<{ title: string }> }) => void): void } };
    };
    w.__seenNotices = [];
    w.__quillmarkTestHooks.notices.subscribe((s) => {
      for (const n of s.notices) if (!w.__seenNotices.includes(n.title)) w.__seenNotices.push(n.title);
    });
  });
  const seen = () => page.evaluate(() => [...(window as unknown as { __seenNotices: string[] }).__seenNotices].sort());

  await goToCanvas(page, 'c-second');
  await expect.poll(async () => (await storeState(page)).activePageId).toBe('c-second');
  expect(await stashedStatus(page, 'c-first', 'T')).toBe('generating');
  // While away the job is saved under its page, so a restart would reconnect it there.
  await expect.poll(inflightList.bind(null, page), { timeout: ceiling(15_000) }).toEqual([expect.objectContaining({ nodeId: 'V', pageId: 'c-first', jobId: 'job-away' })]);
  held.release();
  await expect.poll(seen, { timeout: ceiling(20_000) }).toEqual(['T已完成']);
  steps.push({ status: 'succeeded', url: clip });
  await expect.poll(seen, { timeout: ceiling(30_000) }).toEqual(['T已完成', 'V已完成']);
  await expectLedgerBalanced(page);

  await goToCanvas(page, 'c-first');
  await expect.poll(async () => (await storeState(page)).activePageId).toBe('c-first');
  expect(await nodeData(page, 'T')).toMatchObject({ status: 'done', result: '别页写完了' });
  expect(await nodeData(page, 'V')).toMatchObject({ status: 'done', result: clip });
  await expect(cardOf(page, 'T')).toContainText('别页写完了');
  await expect(cardOf(page, 'V').locator('.node-generating-overlay')).toHaveCount(0);
  expect(await historyOf(page, 'T')).toEqual([['别页写完了', 10]]);
  expect(await historyOf(page, 'V')).toEqual([[clip, 1169]]);
  // Nothing is left for run-all to do, and nothing is run twice.
  await page.keyboard.press('Control+Enter');
  await expectLedgerBalanced(page);
  expect(ai.fake.requestsOf('chat')).toHaveLength(1);
  expect(ai.fake.requestsOf('video.submit')).toHaveLength(1);
});
