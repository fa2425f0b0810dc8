/**
 * The gateway against the fake AI endpoint over real HTTP, with the test
 * window's fetch, which sends CORS preflights and enforces their answers as a
 * browser does (the test page and the endpoint are on different origins).
 */
import { afterEach, describe, expect, it, vi } from 'vitest';
import { readFixture, type FakeReply } from '../../tests/fake-ai/server';
import { AiError, toUserMessage } from './aiError';
import { chatComplete, dispatchGeneration, testConnection } from './dispatch';
import type { ModelSettings } from './models';
import { useFakeAiEndpoint } from './endpointSupport';
import { cancelRunningTask, hasRunningTask, runningTasks } from './taskRegistry';
import { failOf } from './testSupport';
import { resumeVideoJob, type GenerationProgress } from './video';

const settingsState = vi.hoisted(() => ({ current: {} as unknown }));
vi.mock('../settings/settingsStore', () => ({ useSettingsStore: { getState: () => settingsState.current } }));

const KEY = 'sk-fake-0123';

function pointAt(baseUrl: string, modelIds: Partial<Record<'chat' | 'image' | 'video' | 'audio', string>> = {}): ModelSettings {
  const cfg = (category: string, modelId: string) => ({ id: `${category}-default`, name: category, useGlobal: true, modelId, enabled: true });
  return {
    globalApi: { baseUrl, apiKey: KEY },
    modelConfigs: {
      chat: [cfg('chat', modelIds.chat ?? 'deepseek-chat')],
      image: [cfg('image', modelIds.image ?? 'flux.1-pro')],
      video: [cfg('video', modelIds.video ?? 'hailuo')],
      audio: [cfg('audio', modelIds.audio ?? 'tts-1')],
    },
  };
}

/** Waits on real I/O without touching the (possibly fake) timers. */
async function until(condition: () => boolean, limitMs = 10_000): Promise<void> {
  const start = performance.now();
  while (!condition()) {
    if (performance.now() - start > limitMs) throw new Error('condition not reached');
    await new Promise((resolve) => setImmediate(resolve));
  }
}

const fake = useFakeAiEndpoint((baseUrl) => {
  settingsState.current = pointAt(baseUrl);
});
afterEach(() => {
  vi.useRealTimers();
});

const useJobTimers = () => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });

describe('each protocol end to end', () => {
  it('chat: body, headers, answered preflight', async () => {
    const result = await dispatchGeneration({ kind: 'text', prompt: '写一首诗' });
    expect(result).toEqual({ value: '收到：写一首诗', model: 'deepseek-chat', category: 'chat', isMock: false });
    const [post] = fake.requestsOf('chat');
    expect(post!.headers.authorization).toBe(`Bearer ${KEY}`);
    expect(post!.headers['content-type']).toBe('application/json');
    expect(post!.json).toEqual({
      model: 'deepseek-chat',
      messages: [{ role: 'user', content: '写一首诗' }],
      temperature: 0.7,
      max_tokens: 2048,
      stream: false,
    });
    const preflight = fake.requestsOf('preflight').find((r) => r.path === '/v1/chat/completions');
    expect(preflight?.headers['access-control-request-headers']).toMatch(/authorization/i);
  });

  it('images: several addresses come back in order and load as real pictures', async () => {
    const result = await dispatchGeneration({ kind: 'image', prompt: '猫', extra: { quantity: 2, ratio: '16:9', quality: '标准' } });
    expect(result.values).toEqual([fake.mediaUrl('image.png'), fake.mediaUrl('image.png')]);
    expect(fake.requestsOf('images')[0]!.json).toEqual({ model: 'flux.1-pro', prompt: '猫', size: '1344x768', n: 2, quality: 'standard' });
    const picture = await fetch(result.value);
    expect(picture.headers.get('content-type')).toBe('image/png');
    expect(new Uint8Array(await picture.arrayBuffer()).slice(1, 4)).toEqual(new TextEncoder().encode('PNG'));
  });

  it('speech: the audio becomes a data address of the bytes served', async () => {
    const result = await dispatchGeneration({ kind: 'audio', prompt: '你好', extra: { voice: '沉稳男声', speechRate: 1.2 } });
    expect(fake.requestsOf('speech')[0]!.json).toEqual({ model: 'tts-1', input: '你好', voice: 'onyx', response_format: 'mp3', speed: 1.2 });
    expect(result.value.startsWith('data:audio/mpeg;base64,')).toBe(true);
    const bytes = Uint8Array.from(atob(result.value.split(',')[1]!), (c) => c.charCodeAt(0));
    expect(bytes).toEqual(new Uint8Array(readFixture('tone.mp3')));
  });

  it('MiniMax speech at the root', async () => {
    settingsState.current = pointAt(fake.baseUrl, { audio: 'speech-02-hd' });
    const result = await dispatchGeneration({ kind: 'audio', prompt: '你好' });
    const [post] = fake.requestsOf('minimax');
    expect(post!.path).toBe('/minimax/v1/t2a_v2');
    expect(post!.headers.authorization).toBe(`Bearer ${KEY}`);
    const bytes = Uint8Array.from(atob(result.value.split(',')[1]!), (c) => c.charCodeAt(0));
    expect(result.value.startsWith('data:audio/mp3;base64,')).toBe(true);
    expect(bytes).toEqual(new Uint8Array(readFixture('tone.mp3')));
  });

  it('connection test: model list, then the test chat when the model is not listed', async () => {
    await expect(testConnection({ baseUrl: fake.baseUrl, apiKey: KEY, modelId: 'gpt-4o' })).resolves.toEqual({
      ok: true,
      msg: '连接成功 ✓ 找到模型「gpt-4o」，共 5 个模型可用',
    });
    await expect(testConnection({ baseUrl: `${fake.baseUrl}/`, apiKey: KEY, modelId: 'other' })).resolves.toEqual({
      ok: true,
      msg: '连接成功 ✓ 模型「other」返回正常',
    });
    expect(fake.requestsOf('models').every((r) => r.headers.authorization === `Bearer ${KEY}`)).toBe(true);
  });

  it('generic video: submit, progress, result; no registry entry left', async () => {
    useJobTimers();
    fake.nextJob({ id: 'vid 1/a', steps: [{ status: 'queued' }, { status: 'running', progress: 40 }, { status: 'succeeded', data: [{ url: fake.mediaUrl('clip.mp4') }] }], statusPath: 'tasks' });
    const events: GenerationProgress[] = [];
    const run = dispatchGeneration({ kind: 'video', prompt: '海浪', extra: { onProgress: (e) => events.push(e), ratio: '9:16' }, taskKey: 'video-1' });
    let result: Awaited<typeof run> | undefined;
    void run.then((r) => (result = r));
    for (let poll = 1; poll <= 2; poll++) {
      await until(() => events.length === poll + 1);
      expect(hasRunningTask('video-1')).toBe(true);
      await vi.advanceTimersByTimeAsync(3000);
    }
    await until(() => result !== undefined);
    expect(result).toEqual({ value: fake.mediaUrl('clip.mp4'), model: 'hailuo', category: 'video', isMock: false });
    expect(fake.requestsOf('video.submit')[0]!.json).toEqual({ model: 'hailuo', prompt: '海浪', duration: 5, resolution: '720p' });
    const statusPaths = fake.requestsOf('video.status').map((r) => r.statusPath);
    expect(statusPaths).toEqual(['generations', 'videos', 'tasks', 'generations', 'videos', 'tasks', 'generations', 'videos', 'tasks']);
    expect(fake.requestsOf('video.status')[2]!.path).toBe('/v1/tasks/vid%201%2Fa');
    const queuedStep = events[1]!.overallPercent - 60;
    expect(queuedStep).toBeGreaterThanOrEqual(3);
    expect(queuedStep).toBeLessThanOrEqual(5);
    expect(events.map((e) => e.overallPercent)).toEqual([60, 60 + queuedStep, 70 + queuedStep, 100]);
    expect(events[0]).toMatchObject({ jobId: 'vid 1/a', jobPath: fake.baseUrl });
    expect(runningTasks().size).toBe(0);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('Kling video: submit at the root and poll until the video', async () => {
    useJobTimers();
    settingsState.current = pointAt(fake.baseUrl, { video: 'kling-v1-6' });
    const events: GenerationProgress[] = [];
    const run = dispatchGeneration({ kind: 'video', prompt: '雪山', extra: { onProgress: (e) => events.push(e), duration: 10 }, taskKey: 'v' });
    let result: Awaited<typeof run> | undefined;
    void run.then((r) => (result = r));
    await until(() => events.length === 2);
    await vi.advanceTimersByTimeAsync(3000);
    await until(() => result !== undefined);
    expect(result!.value).toBe(fake.mediaUrl('clip.mp4'));
    const [submit] = fake.requestsOf('kling.submit');
    expect(submit!.path).toBe('/kling/v1/videos/text2video');
    expect(submit!.json).toEqual({ model_name: 'kling-v1-6', prompt: '雪山', duration: '10', mode: 'std', aspect_ratio: '16:9' });
    expect(fake.requestsOf('kling.status').map((r) => r.headers.authorization)).toEqual([`Bearer ${KEY}`, `Bearer ${KEY}`]);
    const clip = await fetch(result!.value);
    expect(clip.headers.get('content-type')).toBe('video/mp4');
    expect(runningTasks().size).toBe(0);
  });

  it('a resumed generic job polls the stored base address and finishes', async () => {
    fake.addJob('old-job', { steps: [{ status: 'completed', output: { url: fake.mediaUrl('clip.mp4') } }] });
    const result = await resumeVideoJob({ jobId: 'old-job', jobProvider: 'seedance', jobPath: fake.baseUrl, taskKey: 'n', timeoutMs: 120_000 });
    expect(result).toEqual({ url: fake.mediaUrl('clip.mp4'), model: 'hailuo' });
    expect(hasRunningTask('n')).toBe(false);
  });
});

describe('fault injection', () => {
  it.each<[string, FakeReply, Partial<AiError>, { title: string; detail: string }]>([
    ['401', { status: 401, json: { error: 'bad key' } }, { kind: 'auth', status: 401, message: '账号未授权（HTTP 401）' }, { title: '账号未授权', detail: '请到「设置 → 密钥」检查 API Key 是否正确、是否已开通该模型。' }],
    ['403', { status: 403, body: '' }, { kind: 'auth', status: 403, message: '账号未授权（HTTP 403）' }, { title: '账号未授权', detail: '请到「设置 → 密钥」检查 API Key 是否正确、是否已开通该模型。' }],
    ['404 with a body', { status: 404, body: 'model deepseek-chat not found' }, { kind: 'param', status: 404, detail: 'model deepseek-chat not found' }, { title: '参数不被支持', detail: '当前模型不支持该参数组合：model deepseek-chat not found' }],
    ['408', { status: 408, body: '' }, { kind: 'timeout', status: 408, message: '上游请求超时（HTTP 408）' }, { title: '请求超时', detail: '上游请求超时（HTTP 408）' }],
    ['422', { status: 422, body: '' }, { kind: 'param', status: 422, detail: '' }, { title: '参数不被支持', detail: '当前模型不支持该参数组合，请调整后重试。' }],
    ['429', { status: 429, json: { error: 'slow down' } }, { kind: 'rate', status: 429, retryable: true }, { title: '排队中 / 额度不足', detail: '稍等 30 秒再试，或到服务商后台确认余额与限流。' }],
    ['500 with a body', { status: 500, body: 'x'.repeat(400) }, { kind: 'server', status: 500, detail: 'x'.repeat(300) }, { title: '服务端异常', detail: `上游服务异常：${'x'.repeat(300)}` }],
    ['503 without a body', { status: 503 }, { kind: 'server', status: 503, detail: '' }, { title: '服务端异常', detail: '上游服务异常，请稍后重试。' }],
    ['418', { status: 418, body: 'teapot' }, { kind: 'unknown', status: 418, message: '请求失败（HTTP 418）' }, { title: '生成失败', detail: '请求失败（HTTP 418）' }],
    ['2xx malformed JSON', { status: 200, body: '{"choices": [', contentType: 'application/json' }, { kind: 'unknown', status: undefined }, { title: '生成失败', detail: expect.any(String) as unknown as string }],
    ['2xx that is not JSON', { status: 200, body: '<html>gateway</html>', contentType: 'text/html' }, { kind: 'unknown', status: undefined }, { title: '生成失败', detail: expect.any(String) as unknown as string }],
  ])('%s', async (_label, reply, expected, shown) => {
    useJobTimers();
    fake.script('chat', reply);
    const controller = new AbortController();
    const add = vi.spyOn(controller.signal, 'addEventListener');
    const remove = vi.spyOn(controller.signal, 'removeEventListener');
    const error = await failOf(dispatchGeneration({ kind: 'text', prompt: 'p', signal: controller.signal }));
    expect(vi.getTimerCount()).toBe(0);
    expect(add).toHaveBeenCalledTimes(1);
    expect(remove).toHaveBeenCalledWith('abort', add.mock.calls[0]![1]);
    expect(error).toBeInstanceOf(AiError);
    expect(error).toMatchObject(expected);
    expect(toUserMessage(error)).toEqual(shown);
    expect(fake.requestsOf('chat')).toHaveLength(1);
    expect(JSON.stringify(error) + error.message + (error.detail ?? '')).not.toContain(KEY);
  });

  it('a hang past the time-out gives the time-out text, and the timer and listener are gone', async () => {
    useJobTimers();
    fake.script('chat', { hang: true });
    const controller = new AbortController();
    const add = vi.spyOn(controller.signal, 'addEventListener');
    const remove = vi.spyOn(controller.signal, 'removeEventListener');
    const pending = failOf(chatComplete({ messages: [{ role: 'user', content: 'hi' }], timeoutMs: 60_000, signal: controller.signal }));
    await until(() => fake.requestsOf('chat').length === 1);
    await vi.advanceTimersByTimeAsync(60_000);
    const error = await pending;
    expect([error.kind, error.message]).toEqual(['timeout', '请求超时（60 秒）']);
    expect(vi.getTimerCount()).toBe(0);
    expect(add).toHaveBeenCalledTimes(1);
    expect(remove).toHaveBeenCalledWith('abort', add.mock.calls[0]![1]);
  });

  it('a refused CORS preflight stops the request before it is sent', async () => {
    useJobTimers();
    fake.cors = 'refuse-preflight';
    const error = await failOf(dispatchGeneration({ kind: 'text', prompt: 'p' }));
    expect(error).toBeInstanceOf(AiError);
    expect(error.status).toBeUndefined();
    expect(fake.requestsOf('preflight')).toHaveLength(1);
    expect(fake.requestsOf('chat')).toHaveLength(0);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('a job that fails ends with its error text and leaves nothing registered', async () => {
    fake.nextJob({ steps: [{ status: 'failed', error: { message: '内容审核未通过' } }] });
    const error = await failOf(dispatchGeneration({ kind: 'video', prompt: 'p', taskKey: 'n' }));
    expect([error.kind, error.message]).toEqual(['unknown', '内容审核未通过']);
    expect(toUserMessage(error)).toEqual({ title: '生成失败', detail: '内容审核未通过' });
    expect(runningTasks().size).toBe(0);
  });

  it('a job that never finishes times out with its id kept in the message', async () => {
    useJobTimers();
    fake.addJob('slow', { steps: [{ status: 'processing' }] });
    const pending = failOf(resumeVideoJob({ jobId: 'slow', jobPath: fake.baseUrl, taskKey: 'n', timeoutMs: 9_000 }));
    for (let poll = 1; poll <= 3; poll++) {
      await until(() => fake.requestsOf('video.status').length === poll && vi.getTimerCount() === 1);
      await vi.advanceTimersByTimeAsync(3000);
    }
    const error = await pending;
    expect([error.kind, error.message]).toEqual(['timeout', '重连轮询超时，任务 ID: slow。任务可能仍在服务商后台生成，稍后可再次打开应用继续等待。']);
    expect(runningTasks().size).toBe(0);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('a cancel in the middle of polling ends the job at once and cleans up', async () => {
    useJobTimers();
    fake.nextJob({ id: 'j1', steps: [{ status: 'processing', progress: 10 }] });
    const pending = failOf(dispatchGeneration({ kind: 'video', prompt: 'p', taskKey: 'video-x' }));
    await until(() => fake.requestsOf('video.status').length === 1 && vi.getTimerCount() === 1);
    expect(cancelRunningTask('video-x')).toBe(true);
    const error = await pending;
    expect([error.kind, error.message]).toEqual(['cancelled', '生成已取消']);
    expect(toUserMessage(error).title).toBe('已取消');
    expect(runningTasks().size).toBe(0);
    expect(vi.getTimerCount()).toBe(0);
    expect(fake.requestsOf('video.status')).toHaveLength(1);
  });

  it('a cancel while a status request is in flight ends it as cancelled, not as a failure', async () => {
    useJobTimers();
    fake.nextJob({ id: 'j2', steps: [{ status: 'processing' }] });
    fake.always('video.status', { hang: true });
    const pending = failOf(dispatchGeneration({ kind: 'video', prompt: 'p', taskKey: 'video-y' }));
    await until(() => fake.requestsOf('video.status').length === 1);
    cancelRunningTask('video-y');
    const error = await pending;
    expect([error.kind, error.message]).toEqual(['cancelled', '生成已取消']);
    expect(vi.getTimerCount()).toBe(0);
  });
});
