/** Video jobs through the built interface's canvas store against the fake endpoint: submit, poll, success, cancel. */
import { startFakeAi, type FakeAiServer } from '../fake-ai/server';
import { expectLedgerBalanced, layOut, nodeData, openWithFake } from './engine-helpers';
import { expect, test } from './support/fixtures';
import { ceiling } from '../../scripts/machine.mjs';

let fake: FakeAiServer;
// A job is polled every 3 s; page start-up is slow on a busy machine.
test.describe.configure({ timeout: ceiling(60_000) });
test.beforeEach(async () => {
  fake = await startFakeAi();
});
test.afterEach(async () => {
  await fake.close();
});

type Store = { getState(): Record<string, (...args: unknown[]) => unknown> };
const act = (page: import('@playwright/test').Page, action: string, id: string) =>
  page.evaluate(
    ({ action, id }) => {
      const store = (window as unknown as { __debugCanvasStore: Store }).__debugCanvasStore;
      // Started, not awaited: the test watches the node while the job runs.
      void store.getState()[action](id);
    },
    { action, id },
  );

test('a generic job with a picture upstream is submitted, polled and succeeds', async ({ page }) => {
  await openWithFake(page, fake);
  const pic = fake.mediaUrl('image.png');
  fake.nextJob({ id: 'job-ok', steps: [{ status: 'processing', progress: 40 }, { status: 'succeeded', url: fake.mediaUrl('clip.mp4') }] });
  await layOut(page, [{ id: 'I', kind: 'image', status: 'done', result: pic }, { id: 'V', kind: 'video', prompt: '海边' }], ['I>V']);
  await act(page, 'simulateNodeGeneration', 'V');
  await expect.poll(async () => (await nodeData(page, 'V')).jobId).toBe('job-ok');
  expect(await nodeData(page, 'V')).toMatchObject({ status: 'generating', jobProvider: 'seedance', jobPath: fake.baseUrl, sref: pic, thumbnailUrl: pic });
  expect(fake.requestsOf('video.submit')[0].json).toMatchObject({ prompt: `【上游引用 image】${pic}\n\n———\n\n海边`, image_url: pic, first_frame_image: pic, reference_image: pic });
  await expect.poll(async () => (await nodeData(page, 'V')).status, { timeout: ceiling(10_000) }).toBe('done');
  const done = await nodeData(page, 'V');
  expect(done).toMatchObject({ progress: 100, stageText: '完成', result: fake.mediaUrl('clip.mp4') });
  expect(done).not.toHaveProperty('jobId');
  expect(fake.requestsOf('video.status').map((r) => [r.statusPath, r.jobId])).toEqual([
    ['generations', 'job-ok'],
    ['generations', 'job-ok'],
  ]);
  await expectLedgerBalanced(page);
});

test('a cancelled job turns the node idle with "已取消" and frees it for a new job', async ({ page }) => {
  await openWithFake(page, fake);
  fake.nextJob({ id: 'job-long', steps: [{ status: 'processing' }] });
  await layOut(page, [{ id: 'V', kind: 'video', prompt: '慢' }]);
  await act(page, 'simulateNodeGeneration', 'V');
  await expect.poll(async () => (await nodeData(page, 'V')).jobId).toBe('job-long');
  expect((await nodeData(page, 'V')).jobTxnId).toMatch(/^V-\d+$/);
  await act(page, 'cancelNodeGeneration', 'V');
  const idle = await nodeData(page, 'V');
  expect(idle).toMatchObject({ status: 'idle', progress: 0, stageText: '已取消' });
  for (const k of ['jobId', 'jobTxnId', 'jobPath', 'jobProvider', 'jobStartedAt']) expect(idle).not.toHaveProperty(k);
  // Running the node again starts a new job: the old one no longer holds the node.
  fake.nextJob({ id: 'job-next', steps: [{ status: 'succeeded', url: fake.mediaUrl('clip.mp4') }] });
  await act(page, 'regenerateNode', 'V');
  await expect.poll(async () => (await nodeData(page, 'V')).status).toBe('done');
  expect(fake.requestsOf('video.submit')).toHaveLength(2);
  await expectLedgerBalanced(page);
});
