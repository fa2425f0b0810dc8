// @vitest-environment node
/**
 * Connection-level faults against the fake AI endpoint, with the platform's
 * own fetch, whose failures read like a browser's ("fetch failed").
 */
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startFakeAi, type FakeAiServer } from '../../tests/fake-ai/server';
import { AiError, toUserMessage } from './aiError';
import { dispatchGeneration } from './dispatch';
import { initBlobRefCache } from './mediaStore';
import { initRunningTaskRegistry, runningTasks } from './taskRegistry';

// The shared test setup clears local storage after each test; this environment has none.
if (typeof localStorage === 'undefined') vi.stubGlobal('localStorage', { clear() {} });

const settingsState = vi.hoisted(() => ({ current: {} as unknown }));
vi.mock('../settings/settingsStore', () => ({ useSettingsStore: { getState: () => settingsState.current } }));

let fake: FakeAiServer;

const pointAt = (baseUrl: string) => ({
  globalApi: { baseUrl, apiKey: 'sk-net' },
  modelConfigs: {
    chat: [{ id: 'c', name: 'c', useGlobal: true, modelId: 'deepseek-chat' }],
    video: [{ id: 'v', name: 'v', useGlobal: true, modelId: 'hailuo' }],
  },
});

const failOf = (promise: Promise<unknown>): Promise<AiError> =>
  promise.then(
    () => {
      throw new Error('expected a failure');
    },
    (error: AiError) => error,
  );

beforeAll(async () => {
  fake = await startFakeAi();
});
afterAll(async () => {
  await fake.close();
});
beforeEach(() => {
  fake.reset();
  initRunningTaskRegistry();
  initBlobRefCache();
  settingsState.current = pointAt(fake.baseUrl);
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
