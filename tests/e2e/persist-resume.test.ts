/** A reload in the middle of a video job: the job is reconnected, never submitted again, and polled by one poller. */
import { startFakeAi, type FakeAiServer } from '../fake-ai/server';
import { openWithFake, waitKeysStored } from './engine-helpers';
import { liveNode, waitReady, waitSaved } from './persist-helpers';
import { expect, test } from './support/fixtures';
import { ceiling } from '../../scripts/machine.mjs';

let fake: FakeAiServer;
// Jobs are polled every 3 s and the page starts slowly on a busy machine.
test.describe.configure({ timeout: ceiling(90_000) });
test.beforeEach(async () => {
  fake = await startFakeAi();
});
test.afterEach(async () => {
  await fake.close();
});

const jobNode = (id: string, jobId: string) => ({
  id,
  type: 'video',
  position: { x: 0, y: 0 },
  data: {
    kind: 'video',
    label: id,
    status: 'generating',
    prompt: '海边',
    modelConfigId: 'video-1',
    progress: 60,
    jobId,
    jobProvider: 'seedance',
    jobPath: fake.baseUrl,
    jobStartedAt: 1,
  },
});

/** The node's status; a failed one with what it says, so a failure tells why. */
async function statusOf(page: Parameters<typeof liveNode>[0], id: string): Promise<unknown> {
  const n = await liveNode(page, id);
  return n?.status === 'error' ? { status: 'error', stageText: n.stageText, error: n.error, jobId: n.jobId } : n?.status;
}

const statusPolls = (jobId: string) => fake.requestsOf('video.status').filter((r) => r.jobId === jobId).length;

test('after a reload the running job is reconnected once, finishes, and a job of another page waits for that page', async ({ page }) => {
  const steps = [{ status: 'processing', progress: 50 }, { status: 'succeeded', url: fake.mediaUrl('clip.mp4') }];
  fake.addJob('job-r', { steps });
  fake.addJob('job-w', { steps });
  await openWithFake(page, fake);
  await page.evaluate(
    ({ v, w }) => {
      const store = (window as unknown as { __debugCanvasStore: { setState(p: object): void } }).__debugCanvasStore;
      store.setState({
        activePageId: 'p1',
        nodes: [v],
        edges: [],
        pageData: { p2: { nodes: [w], edges: [], groups: [], past: [], future: [] } },
      });
    },
    { v: jobNode('V', 'job-r'), w: jobNode('W', 'job-w') },
  );
  // a job id appearing is worth a save
  await waitSaved(page);
  // the reconnection needs the key after the reload
  await waitKeysStored(page);

  await page.reload();
  await waitReady(page);
  expect(await liveNode(page, 'V')).toMatchObject({ status: 'generating', stageText: '重连任务中…', jobId: 'job-r' });
  // more resume triggers on top of the start-up one, once the keys are in
  await page.evaluate(async () => {
    const w = (window as unknown as { __quillmarkTestHooks: { keyVaultReady(): Promise<void>; resumeCanvasJobs(): void } }).__quillmarkTestHooks;
    await w.keyVaultReady();
    w.resumeCanvasJobs();
    w.resumeCanvasJobs();
    setTimeout(() => w.resumeCanvasJobs(), 600);
  });

  await expect.poll(() => statusOf(page, 'V'), { timeout: ceiling(30_000) }).toBe('done');
  expect(await liveNode(page, 'V')).toMatchObject({ result: fake.mediaUrl('clip.mp4') });
  expect(fake.requestsOf('video.submit')).toHaveLength(0);
  expect(statusPolls('job-r')).toBe(steps.length);
  expect(statusPolls('job-w')).toBe(0);

  await page.evaluate(() => {
    (window as unknown as { __debugCanvasStore: { getState(): { setActivePage(id: string): void } } }).__debugCanvasStore
      .getState()
      .setActivePage('p2');
  });
  await expect.poll(() => statusOf(page, 'W'), { timeout: ceiling(30_000) }).toBe('done');
  expect(statusPolls('job-w')).toBe(steps.length);
  expect(fake.requestsOf('video.submit')).toHaveLength(0);
});

test('a job whose id reached the running-job list but not the snapshot is given back to its node', async ({ page }) => {
  fake.addJob('job-x', { steps: [{ status: 'succeeded', url: fake.mediaUrl('clip.mp4') }] });
  await openWithFake(page, fake);
  await page.evaluate(() => {
    const store = (window as unknown as { __debugCanvasStore: { setState(p: object): void } }).__debugCanvasStore;
    store.setState({
      nodes: [{ id: 'X', type: 'video', position: { x: 0, y: 0 }, data: { kind: 'video', label: 'X', status: 'generating', prompt: 'p', modelConfigId: 'video-1' } }],
    });
  });
  await waitSaved(page);
  await page.evaluate(
    (path) =>
      localStorage.setItem(
        'varnel-canvas-inflight-v1',
        JSON.stringify([{ nodeId: 'X', pageId: '_default', jobId: 'job-x', jobProvider: 'seedance', jobPath: path, startedAt: 1 }]),
      ),
    fake.baseUrl,
  );
  await waitKeysStored(page);
  await page.reload();
  await waitReady(page);
  // the snapshot had no job: the node loads idle, then the list gives it the job
  await expect.poll(() => statusOf(page, 'X'), { timeout: ceiling(30_000) }).toBe('done');
  expect(fake.requestsOf('video.submit')).toHaveLength(0);
  expect(fake.requestsOf('video.status').filter((r) => r.jobId === 'job-x')).toHaveLength(1);
  // the finished job leaves the list
  await expect.poll(() => page.evaluate(() => localStorage.getItem('varnel-canvas-inflight-v1'))).toBeNull();
});
