import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AiError } from './aiError';
import { initBlobRefCache, storeBlob } from './mediaStore';
import type { ModelSettings } from './models';
import { cancelRunningTask, hasRunningTask, initRunningTaskRegistry, runningTasks } from './taskRegistry';
import { failOf, json, realModel, stubFetch, text, type SeenRequest } from './testSupport';
import { readProbeAnswer, resumeVideoJob, runVideoTask, waitOrAbort, type GenerationProgress } from './video';

const settingsState = vi.hoisted(() => ({ current: {} as unknown }));
vi.mock('../settings/settingsStore', () => ({ useSettingsStore: { getState: () => settingsState.current } }));

const videoSettings = (baseUrl = 'https://video.test/v1', modelId = 'hailuo'): ModelSettings => ({
  modelConfigs: { video: [{ id: 'video-default', name: 'V', baseUrl, apiKey: 'sk-v', modelId, enabled: true }] },
});

beforeEach(() => {
  vi.useFakeTimers();
  initRunningTaskRegistry();
  initBlobRefCache();
  settingsState.current = videoSettings();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

/** The AiError a promise rejects with. */
const settle = <T>(promise: Promise<T>) => {
  const box: { value?: T; error?: AiError; done: boolean } = { done: false };
  promise.then(
    (value) => Object.assign(box, { value, done: true }),
    (error: AiError) => Object.assign(box, { error, done: true }),
  );
  return box;
};

const model = realModel({ category: 'video', realModelId: 'hailuo', baseUrl: 'https://video.test/v1' });
const kling = realModel({ category: 'video', realModelId: 'kling-v1', baseUrl: 'https://video.test/v1' });

/** A generic provider: submit gives a job id; each status request gets the next answer (the last repeats). */
function genericProvider(statusAnswers: unknown[], statusPathIndex = 0, submit: unknown = { task_id: 'job/1 x' }) {
  let polls = 0;
  return stubFetch((request: SeenRequest) => {
    if (request.method === 'POST') return json(200, submit);
    const paths = ['/videos/generations/', '/videos/', '/tasks/', '/async_tasks/', '/status/'];
    const index = paths.findIndex((p) => request.url.includes(`/v1${p}`) && !(p === '/videos/' && request.url.includes('/videos/generations/')));
    if (index !== statusPathIndex) return text(404, 'not here');
    return json(200, statusAnswers[Math.min(polls++, statusAnswers.length - 1)]);
  });
}

describe('generic jobs', () => {
  it('a submit that answers with an address succeeds without polling and emits only the success event', async () => {
    const { seen } = stubFetch(() => json(200, { data: [{ url: 'https://cdn.test/v.mp4' }], model: 'hailuo-2' }));
    const events: GenerationProgress[] = [];
    const result = await runVideoTask(model, { prompt: 'p', extra: { onProgress: (e) => events.push(e) }, taskKey: 'video-1' });
    expect(result).toEqual({ url: 'https://cdn.test/v.mp4', model: 'hailuo-2' });
    expect(events).toEqual([{ stage: 'succeeded', overallPercent: 100, stageText: '视频生成完成' }]);
    expect(seen).toHaveLength(1);
    expect(hasRunningTask('video-1')).toBe(false);
  });

  it('sends the submit body with image inputs and numeric extras', async () => {
    const { seen } = stubFetch(() => json(200, { url: 'https://cdn.test/v.mp4' }));
    await runVideoTask(model, {
      prompt: '海边',
      extra: { thumbnailUrl: 'https://img.test/a.png', duration: 10, resolution: '2K', fps: 24, motionScale: 0.5, refSimilarity: 'x' as unknown as number },
    });
    expect(seen[0]!.url).toBe('https://video.test/v1/videos/generations');
    expect(seen[0]!.headers.authorization).toBe('Bearer sk-test');
    expect(seen[0]!.body).toEqual({
      model: 'hailuo',
      prompt: '海边',
      duration: 10,
      resolution: '1080p',
      image_url: 'https://img.test/a.png',
      first_frame_image: 'https://img.test/a.png',
      reference_image: 'https://img.test/a.png',
      fps: 24,
      motion_scale: 0.5,
    });
  });

  it('a provider whose status path is the fourth: every probe tries three paths first; the job id is percent-encoded', async () => {
    const { seen } = genericProvider([{ status: 'processing' }, { status: 'done', video: { url: 'https://cdn.test/v.mp4' } }], 3);
    const events: GenerationProgress[] = [];
    const job = settle(runVideoTask(model, { prompt: 'p', extra: { onProgress: (e) => events.push(e) } }));
    await vi.advanceTimersByTimeAsync(3000);
    expect(job.value).toEqual({ url: 'https://cdn.test/v.mp4', model: 'hailuo' });
    const gets = seen.filter((r) => r.method === 'GET').map((r) => r.url.replace('https://video.test/v1', ''));
    expect(gets).toEqual([
      '/videos/generations/job%2F1%20x',
      '/videos/job%2F1%20x',
      '/tasks/job%2F1%20x',
      '/async_tasks/job%2F1%20x',
      '/videos/generations/job%2F1%20x',
      '/videos/job%2F1%20x',
      '/tasks/job%2F1%20x',
      '/async_tasks/job%2F1%20x',
    ]);
    expect(events[0]).toEqual({
      stage: 'submitted',
      overallPercent: 60,
      stageText: '任务 job/1 x 已提交，排队中…',
      jobId: 'job/1 x',
      jobPath: 'https://video.test/v1',
    });
    expect(events.at(-1)!.stage).toBe('succeeded');
  });

  it.each([
    [40, 10],
    [4, 2],
    [80, 12],
    ['20', 5],
  ])('progress %s raises the bar by %i', async (progress, step) => {
    genericProvider([{ status: 'processing', progress }]);
    const events: GenerationProgress[] = [];
    const controller = new AbortController();
    const job = settle(runVideoTask(model, { prompt: 'p', extra: { onProgress: (e) => events.push(e) }, signal: controller.signal }));
    await vi.advanceTimersByTimeAsync(0);
    expect(events[1]).toMatchObject({ stage: 'processing', overallPercent: 60 + step, percent: Number(progress), stageText: '视频生成中…' });
    controller.abort();
    await vi.advanceTimersByTimeAsync(0);
    expect(job.error?.message).toBe('生成已取消');
  });

  it.each([
    [0, 3],
    [0.5, 4],
    [0.99, 5],
  ])('without a figure the step is 3 to 5 at random (random %s → %i)', async (random, step) => {
    vi.spyOn(Math, 'random').mockReturnValue(random);
    genericProvider([{ state: 'PENDING' }]);
    const events: GenerationProgress[] = [];
    const controller = new AbortController();
    settle(runVideoTask(model, { prompt: 'p', extra: { onProgress: (e) => events.push(e) }, signal: controller.signal }));
    await vi.advanceTimersByTimeAsync(0);
    expect(events[1]).toEqual({ stage: 'submitted', overallPercent: 60 + step, stageText: '排队中…' });
    controller.abort();
    await vi.advanceTimersByTimeAsync(0);
  });

  it('"SUCCEEDED" without an address keeps polling with the running text; progress never passes 94', async () => {
    genericProvider([{ status: 'SUCCEEDED', progress: 100 }]);
    const events: GenerationProgress[] = [];
    const controller = new AbortController();
    settle(runVideoTask(model, { prompt: 'p', extra: { onProgress: (e) => events.push(e) }, signal: controller.signal }));
    await vi.advanceTimersByTimeAsync(3000 * 10);
    expect(events.length).toBe(12);
    expect(events.slice(1).every((e) => e.stage === 'succeeded' && e.stageText === '视频生成中…')).toBe(true);
    expect(events.map((e) => e.overallPercent).slice(1, 5)).toEqual([72, 84, 94, 94]);
    controller.abort();
    await vi.advanceTimersByTimeAsync(0);
  });

  it.each([
    [{ status: 'failed', error: { message: 'NSFW' } }, 'NSFW'],
    [{ status: 'FAILURE' }, '视频生成失败'],
    [{ status: 'processing', error: '额度不足' }, '额度不足'],
    [{ state: 'error', err: 'boom' }, 'boom'],
  ])('a failed status %o ends the job with "%s"', async (answer, message) => {
    genericProvider([answer]);
    const error = await failOf(runVideoTask(model, { prompt: 'p', taskKey: 'n1' }));
    expect([error.kind, error.message]).toEqual(['unknown', message]);
    expect(hasRunningTask('n1')).toBe(false);
  });

  it('an answer with neither address nor id fails; so does an address of another scheme', async () => {
    stubFetch(() => json(200, { url: 'javascript:alert(1)' }));
    const error = await failOf(runVideoTask(model, { prompt: 'p' }));
    expect([error.kind, error.message]).toEqual(['unknown', '视频接口既没有返回 URL 也没有返回任务 ID，请确认服务商接口格式']);
  });

  it('runs out of its 600 s budget with the time-out message; the job stays resumable', async () => {
    genericProvider([{ status: 'running' }]);
    const job = settle(runVideoTask(model, { prompt: 'p', taskKey: 'n1' }));
    await vi.advanceTimersByTimeAsync(600_000);
    expect(job.error?.kind).toBe('timeout');
    expect(job.error?.message).toBe('视频生成超时（600 秒），任务 ID: job/1 x。请稍后在服务商后台查看结果。');
    expect(runningTasks().size).toBe(0);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('when all five paths fail the job counts as still running', async () => {
    const { seen } = stubFetch((r) => (r.method === 'POST' ? json(200, { id: 'j' }) : text(500, '')));
    const events: GenerationProgress[] = [];
    const controller = new AbortController();
    settle(runVideoTask(model, { prompt: 'p', extra: { onProgress: (e) => events.push(e) }, signal: controller.signal }));
    await vi.advanceTimersByTimeAsync(0);
    expect(seen.filter((r) => r.method === 'GET')).toHaveLength(5);
    expect(events[1]!.stage).toBe('processing');
    controller.abort();
    await vi.advanceTimersByTimeAsync(0);
  });

  it('image inputs: a stored reference is sent as its data address, an object address is read, a local path is refused', async () => {
    vi.useRealTimers(); // the browser database works on real timers; no polling happens here
    const dataUrl = 'data:image/png;base64,iVBORw0KGgo=';
    const ref = await storeBlob(dataUrl);
    const { seen } = stubFetch((r) =>
      r.url.startsWith('blob:') ? new Response(new Uint8Array([1, 2, 3]), { headers: { 'Content-Type': 'image/png' } }) : json(200, { url: 'https://cdn.test/v.mp4' }),
    );
    await runVideoTask(model, { prompt: 'p', extra: { thumbnailUrl: ref! } });
    expect((seen.at(-1)!.body as { image_url: string }).image_url).toBe(dataUrl);
    await runVideoTask(model, { prompt: 'p', extra: { sref: 'blob:http://app/1' } });
    expect((seen.at(-1)!.body as { image_url: string }).image_url).toBe('data:image/png;base64,AQID');
    const sent = seen.length;
    const error = await failOf(runVideoTask(model, { prompt: 'p', extra: { thumbnailUrl: 'C:\\pics\\a.png' }, taskKey: 'n' }));
    expect([error.kind, error.message]).toEqual([
      'param',
      '图生视频需要公网可访问的图片 URL（本地文件暂不支持），请先上传图片或改用远程图片链接',
    ]);
    expect(seen.length).toBe(sent);
    expect(hasRunningTask('n')).toBe(false);
  });

  it('readProbeAnswer takes the address from the known places only when it is http(s), data: or blob:', () => {
    expect(readProbeAnswer({ data: [{ url: 'https://a.test/v.mp4' }] })).toEqual({ kind: 'done', url: 'https://a.test/v.mp4' });
    expect(readProbeAnswer({ output: { url: 'blob:x' } })).toEqual({ kind: 'done', url: 'blob:x' });
    expect(readProbeAnswer({ result: { url: 'file:///x' }, status: 'completed' })).toEqual({ kind: 'progress', stage: 'succeeded' });
    expect(readProbeAnswer(null)).toEqual({ kind: 'progress', stage: 'processing' });
    expect(readProbeAnswer({ status: 'queued', phase: '排队 3/10' })).toEqual({ kind: 'progress', stage: 'submitted', text: '排队 3/10' });
  });
});

describe('Kling jobs', () => {
  it('sends the Kling body at the root and polls the mode path', async () => {
    let polls = 0;
    const { seen } = stubFetch((r) => {
      if (r.method === 'POST') return json(200, { code: 0, data: { task_id: 'k-123456789' } });
      return json(200, {
        code: 0,
        data: ++polls < 2 ? { task_status: 'submitted' } : { task_status: 'succeed', task_result: { videos: [{ url: 'https://cdn.test/k.mp4' }] } },
      });
    });
    const events: GenerationProgress[] = [];
    const job = settle(
      runVideoTask(kling, {
        prompt: 'p',
        extra: { resolution: '4k', duration: 10, negativePrompt: '  ', thumbnailUrl: 'C:\\local.png', onProgress: (e) => events.push(e) },
      }),
    );
    await vi.advanceTimersByTimeAsync(3000);
    expect(job.value).toEqual({ url: 'https://cdn.test/k.mp4', model: 'kling-v1' });
    expect(seen[0]!.url).toBe('https://video.test/kling/v1/videos/image2video');
    expect(seen[0]!.body).toEqual({
      model_name: 'kling-v1',
      prompt: 'p',
      duration: '10',
      mode: 'pro',
      aspect_ratio: '16:9',
      image: 'C:\\local.png',
    });
    expect(seen[1]!.url).toBe('https://video.test/kling/v1/videos/image2video/k-123456789');
    expect(events.map((e) => [e.stage, e.overallPercent, e.stageText])).toEqual([
      ['submitted', 60, '任务 k-123456 已提交，排队中…'],
      ['submitted', 64, '排队中…'],
      ['succeeded', 100, '视频生成完成'],
    ]);
    expect(events[0]).toMatchObject({ jobId: 'k-123456789', jobPath: 'https://video.test/kling/v1/videos/image2video' });
  });

  it.each([
    ['720p', undefined, 'std', '16:9'],
    ['1080p', '9:16', 'pro', '9:16'],
    [undefined, '1:1', 'std', '1:1'],
  ])('resolution %s, ratio %s → mode %s, aspect %s', async (resolution, ratio, mode, aspect) => {
    const { seen } = stubFetch(() => json(200, { code: 1001, message: '参数错误' }));
    const extra = { ...(resolution ? { resolution } : {}), ...(ratio ? { ratio } : {}), negativePrompt: ' 模糊 ' };
    const error = await failOf(runVideoTask(kling, { prompt: 'p', extra }));
    expect(seen[0]!.url).toBe('https://video.test/kling/v1/videos/text2video');
    expect(seen[0]!.body).toMatchObject({ mode, aspect_ratio: aspect, duration: '5', negative_prompt: '模糊' });
    expect([error.kind, error.message]).toEqual(['param', '参数错误']);
  });

  it.each([
    [{ code: 0, data: {} }, 'unknown', 'Kling 接口未返回 task_id'],
    [{ code: 5, message: '' }, 'param', 'Kling 任务提交失败'],
  ])('submit answer %o', async (answer, kind, message) => {
    stubFetch(() => json(200, answer));
    const error = await failOf(runVideoTask(kling, { prompt: 'p' }));
    expect([error.kind, error.message]).toEqual([kind, message]);
  });

  it.each([
    [json(200, { data: { task_status: 'failed', task_status_msg: '内容违规' } }), 'unknown', '内容违规'],
    [json(200, { data: { task_status: 'failed' } }), 'unknown', 'Kling 视频生成失败'],
    [json(200, { data: { task_status: 'succeed', task_result: { videos: [{ url: 'javascript:x' }] } } }), 'unknown', '任务成功但没有返回视频 URL'],
    [text(500, 'down'), 'server', '上游服务异常（HTTP 500）'],
  ])('a status answer ends the job: %#', async (answer, kind, message) => {
    stubFetch((r) => (r.method === 'POST' ? json(200, { code: 0, data: { task_id: 't1' } }) : answer));
    const error = await failOf(runVideoTask(kling, { prompt: 'p', taskKey: 'k' }));
    expect([error.kind, error.message]).toEqual([kind, message]);
    expect(hasRunningTask('k')).toBe(false);
  });
});

describe('registry', () => {
  it('holds one entry per node while a job runs; a second run is refused; cancel mid-poll cleans up', async () => {
    genericProvider([{ status: 'running' }]);
    const first = settle(runVideoTask(model, { prompt: 'p', taskKey: 'video-a' }));
    const other = settle(runVideoTask(model, { prompt: 'p', taskKey: 'video-b' }));
    await vi.advanceTimersByTimeAsync(3000);
    expect(runningTasks().keys().sort()).toEqual(['video-a', 'video-b']);
    const second = await failOf(runVideoTask(model, { prompt: 'p', taskKey: 'video-a' }));
    expect([second.kind, second.message]).toEqual(['param', '该节点已有视频任务在运行，请等待完成或先取消']);
    expect(cancelRunningTask('video-a')).toBe(true);
    await vi.advanceTimersByTimeAsync(0);
    expect([first.error?.kind, first.error?.message]).toEqual(['cancelled', '生成已取消']);
    expect(runningTasks().keys()).toEqual(['video-b']);
    expect(cancelRunningTask('video-a')).toBe(false);
    expect(cancelRunningTask('video-b')).toBe(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(other.error?.kind).toBe('cancelled');
    expect(runningTasks().size).toBe(0);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('a new run registered right after a cancel keeps its entry when the old job unwinds', async () => {
    genericProvider([{ status: 'running' }]);
    const old = settle(runVideoTask(model, { prompt: 'p', taskKey: 'n' }));
    await vi.advanceTimersByTimeAsync(0);
    cancelRunningTask('n');
    const fresh = settle(runVideoTask(model, { prompt: 'p', taskKey: 'n' }));
    await vi.advanceTimersByTimeAsync(0);
    expect(old.error?.kind).toBe('cancelled');
    expect(hasRunningTask('n')).toBe(true);
    cancelRunningTask('n');
    await vi.advanceTimersByTimeAsync(0);
    expect(fresh.error?.kind).toBe('cancelled');
  });

  it('the caller signal cancels the job and its listener is removed at the end', async () => {
    genericProvider([{ status: 'running' }]);
    const controller = new AbortController();
    const remove = vi.spyOn(controller.signal, 'removeEventListener');
    const job = settle(runVideoTask(model, { prompt: 'p', signal: controller.signal, taskKey: 'n' }));
    await vi.advanceTimersByTimeAsync(1000);
    controller.abort();
    await vi.advanceTimersByTimeAsync(0);
    expect(job.error?.message).toBe('生成已取消');
    expect(remove).toHaveBeenCalled();
    expect(hasRunningTask('n')).toBe(false);
  });

  it('waitOrAbort clears its timer on cancel', async () => {
    const controller = new AbortController();
    const wait = settle(waitOrAbort(3000, controller.signal));
    expect(vi.getTimerCount()).toBe(1);
    controller.abort();
    await vi.advanceTimersByTimeAsync(0);
    expect(wait.error?.kind).toBe('cancelled');
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('resume', () => {
  it('a demo model is refused with kind "config"', async () => {
    settingsState.current = { modelConfigs: {} };
    const error = await failOf(resumeVideoJob({ jobId: 'j' }));
    expect([error.kind, error.message]).toEqual(['config', '无法重连任务：没有可用的视频模型']);
  });

  it('a Kling job without a saved path resumes through the generic probe at the model base address', async () => {
    const { seen } = genericProvider([{ status: 'succeeded', url: 'https://cdn.test/r.mp4' }]);
    const result = await resumeVideoJob({ jobId: 'old', jobProvider: 'kling', jobPath: '', modelId: 'video-default', taskKey: 'n' });
    expect(result).toEqual({ url: 'https://cdn.test/r.mp4', model: 'hailuo' });
    expect(seen[0]!.url).toBe('https://video.test/v1/videos/generations/old');
    expect(seen[0]!.headers.authorization).toBe('Bearer sk-v');
  });

  it('a saved Kling path on the model origin polls there with events carrying id and path', async () => {
    settingsState.current = videoSettings('https://video.test/v1', 'kling-v1');
    const { seen } = stubFetch(() => json(200, { data: { task_status: 'processing' } }));
    const events: GenerationProgress[] = [];
    const job = settle(
      resumeVideoJob({
        jobId: 'k1',
        jobProvider: 'kling',
        jobPath: 'https://video.test/kling/v1/videos/text2video/',
        onProgress: (e) => events.push(e),
        taskKey: 'n',
        timeoutMs: 120_000,
      }),
    );
    await vi.advanceTimersByTimeAsync(0);
    expect(seen[0]!.url).toBe('https://video.test/kling/v1/videos/text2video/k1');
    expect(events[0]).toEqual({
      stage: 'processing',
      overallPercent: 64,
      stageText: '重连任务中…',
      jobId: 'k1',
      jobPath: 'https://video.test/kling/v1/videos/text2video',
    });
    await vi.advanceTimersByTimeAsync(120_000);
    expect([job.error?.kind, job.error?.message]).toEqual([
      'timeout',
      '重连轮询超时，任务 ID: k1。任务可能仍在服务商后台生成，稍后可再次打开应用继续等待。',
    ]);
    expect(hasRunningTask('n')).toBe(false);
  });

  it.each([
    ['kling', 'https://elsewhere.test/kling/v1/videos/text2video'],
    ['seedance', 'https://elsewhere.test/v1'],
    ['seedance', 'http://video.test/v1'],
    ['kling', 'javascript:alert(1)'],
    ['seedance', 'file:///tmp'],
  ])('a %s job saved with poll address %s is refused without sending the key', async (jobProvider, jobPath) => {
    const { fn } = stubFetch(() => json(200, {}));
    const error = await failOf(resumeVideoJob({ jobId: 'j', jobProvider, jobPath, taskKey: 'n' }));
    expect(error.kind).toBe('config');
    expect(error.message).toBe('无法重连任务：任务的轮询地址不属于当前配置的服务地址，请重新生成');
    expect(fn).not.toHaveBeenCalled();
    expect(hasRunningTask('n')).toBe(false);
  });

  it('a generic resume that never finishes times out after the 120 s budget with steps of 3', async () => {
    genericProvider([{ status: 'processing' }]);
    const events: GenerationProgress[] = [];
    const job = settle(
      resumeVideoJob({ jobId: 'g1', jobPath: 'https://video.test/v1', onProgress: (e) => events.push(e), timeoutMs: 120_000 }),
    );
    await vi.advanceTimersByTimeAsync(119_999);
    expect(job.done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(job.error?.message).toBe('重连轮询超时，任务 ID: g1。任务可能仍在服务商后台生成，稍后可再次打开应用继续等待。');
    expect(events.slice(0, 3).map((e) => e.overallPercent)).toEqual([63, 66, 69]);
    expect(events[0]).toEqual({ stage: 'processing', overallPercent: 63, stageText: '重连任务中…' });
  });

  it('refuses a node that already runs a job', async () => {
    runningTasks().register('n');
    const error = await failOf(resumeVideoJob({ jobId: 'j', taskKey: 'n' }));
    expect([error.kind, error.message]).toEqual(['param', '该节点已有视频任务在运行，请等待完成或先取消']);
    expect(hasRunningTask('n')).toBe(true);
  });
});
