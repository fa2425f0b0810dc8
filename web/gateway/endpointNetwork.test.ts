// @vitest-environment node
/**
 * Connection-level faults against the fake AI endpoint, with the platform's
 * own fetch, whose failures read like a browser's ("fetch failed").
 */
import { describe, expect, it, vi } from 'vitest';
import { startFakeAi } from '../../tests/fake-ai/server';
import { toUserMessage } from './aiError';
import { dispatchGeneration } from './dispatch';
import { useFakeAiEndpoint } from './endpointSupport';
import { runningTasks } from './taskRegistry';
import { failOf } from './testSupport';

// The shared test setup clears local storage after each test; this environment has none.
if (typeof localStorage === 'undefined') vi.stubGlobal('localStorage', { clear() {} });

const settingsState = vi.hoisted(() => ({ current: {} as unknown }));
vi.mock('../settings/settingsStore', () => ({ useSettingsStore: { getState: () => settingsState.current } }));

const pointAt = (baseUrl: string) => ({
  globalApi: { baseUrl, apiKey: 'sk-net' },
  modelConfigs: {
    chat: [{ id: 'c', name: 'c', useGlobal: true, modelId: 'deepseek-chat' }],
    video: [{ id: 'v', name: 'v', useGlobal: true, modelId: 'hailuo' }],
  },
});

const fake = useFakeAiEndpoint((baseUrl) => {
  settingsState.current = pointAt(baseUrl);
});

describe('connection faults', () => {
  it('a dropped connection is a network failure', async () => {
    fake.script('chat', { drop: true });
    const error = await failOf(dispatchGeneration({ kind: 'text', prompt: 'p' }));
    expect([error.kind, error.message, error.detail]).toEqual(['network', '网络无法连接', 'fetch failed']);
    expect(toUserMessage(error)).toEqual({ title: '网络无法连接', detail: '请检查网络或代理设置后重试。' });
  });

  it('a refused connection is a network failure, also for a video submit, which leaves no registry entry', async () => {
    const closed = await startFakeAi();
    const address = closed.baseUrl;
    await closed.close();
    settingsState.current = pointAt(address);
    const chat = await failOf(dispatchGeneration({ kind: 'text', prompt: 'p' }));
    expect([chat.kind, chat.message]).toEqual(['network', '网络无法连接']);
    const video = await failOf(dispatchGeneration({ kind: 'video', prompt: 'p', taskKey: 'n' }));
    expect(video.kind).toBe('network');
    expect(runningTasks().size).toBe(0);
  });

  it('a slow answer inside the time-out still succeeds', async () => {
    fake.script('chat', { delayMs: 50, json: { choices: [{ message: { content: 'late' } }] } });
    await expect(dispatchGeneration({ kind: 'text', prompt: 'p' })).resolves.toMatchObject({ value: 'late' });
  });

  it('the fake answers CORS preflights for any origin and refuses them when told to', async () => {
    const ask = () =>
      fetch(`${fake.baseUrl}/chat/completions`, {
        method: 'OPTIONS',
        headers: { Origin: 'quill://localhost', 'Access-Control-Request-Method': 'POST', 'Access-Control-Request-Headers': 'authorization,content-type' },
      });
    const allowed = await ask();
    expect(allowed.status).toBe(204);
    expect(allowed.headers.get('access-control-allow-origin')).toBe('quill://localhost');
    expect(allowed.headers.get('access-control-allow-headers')).toBe('authorization,content-type');
    fake.cors = 'refuse-preflight';
    const refused = await ask();
    expect(refused.status).toBe(403);
    expect(refused.headers.get('access-control-allow-origin')).toBeNull();
  });
});

describe('the fake endpoint itself', () => {
  const post = (path: string, body: unknown) =>
    fetch(`${fake.root}${path}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });

  it('serves its media with their types and CORS headers, and answers unknown paths with 404 JSON', async () => {
    for (const [name, type] of [
      ['image.png', 'image/png'],
      ['clip.mp4', 'video/mp4'],
      ['tone.mp3', 'audio/mpeg'],
      ['tone.wav', 'audio/wav'],
    ]) {
      const response = await fetch(fake.mediaUrl(name!), { headers: { Origin: 'quill://localhost' } });
      expect([response.status, response.headers.get('content-type')]).toEqual([200, type]);
      expect(response.headers.get('access-control-allow-origin')).toBe('quill://localhost');
      expect((await response.arrayBuffer()).byteLength).toBeGreaterThan(100);
    }
    const missing = await fetch(`${fake.baseUrl}/nothing/here`);
    expect([missing.status, await missing.json()]).toEqual([404, { error: { message: 'not found' } }]);
    expect(fake.requestsOf('unknown')[0]!.path).toBe('/v1/nothing/here');
  });

  it('is scriptable over HTTP: queued replies, job steps, request list and reset', async () => {
    await post('/__fake/script', { route: 'chat', replies: [{ status: 500, body: 'first' }, { status: 200, body: 'not json' }] });
    const first = await post('/v1/chat/completions', {});
    const second = await post('/v1/chat/completions', {});
    const third = await post('/v1/chat/completions', { messages: [{ role: 'user', content: '三' }] });
    expect([first.status, await first.text()]).toEqual([500, 'first']);
    expect([second.status, await second.text()]).toEqual([200, 'not json']);
    expect(((await third.json()) as { choices: Array<{ message: { content: string } }> }).choices[0]!.message.content).toBe('收到：三');

    await post('/__fake/job', { id: 'k/9', steps: [{ task_status: 'processing' }, { task_status: 'failed', task_status_msg: 'x' }] });
    const submit = (await (await post('/kling/v1/videos/text2video', {})).json()) as { data: { task_id: string } };
    expect(submit.data.task_id).toBe('k/9');
    const statuses: string[] = [];
    for (let i = 0; i < 3; i++) {
      const answer = (await (await fetch(`${fake.root}/kling/v1/videos/text2video/${encodeURIComponent('k/9')}`)).json()) as {
        data: { task_status: string };
      };
      statuses.push(answer.data.task_status);
    }
    expect(statuses).toEqual(['processing', 'failed', 'failed']);

    const listed = (await (await fetch(`${fake.root}/__fake/requests`)).json()) as Array<{ route: string }>;
    expect(listed.filter((r) => r.route === 'kling.status')).toHaveLength(3);
    await post('/__fake/reset', {});
    expect(fake.requests.filter((r) => r.route !== 'control')).toHaveLength(0);
  });

  it('a generic job answers only on its status path; a delayed reply waits', async () => {
    fake.addJob('g', { steps: [{ status: 'running' }], statusPath: 'async_tasks' });
    const codes = [];
    for (const path of ['videos/generations', 'videos', 'tasks', 'async_tasks', 'status']) {
      codes.push((await fetch(`${fake.baseUrl}/${path}/g`)).status);
    }
    expect(codes).toEqual([404, 404, 404, 200, 404]);
    fake.script('models', { delayMs: 30, json: { data: [] } });
    const start = performance.now();
    await fetch(`${fake.baseUrl}/models`);
    expect(performance.now() - start).toBeGreaterThanOrEqual(25);
  });
});
