import { test, expect } from './support/fixtures';
import { startFakeAi, type FakeAiServer } from '../fake-ai/server';
import { normalizeAiError, toUserMessage } from '../../web/gateway/aiError';

// The interface calls the AI endpoint cross-origin; these checks run in a real
// browser from the served interface's origin against the fake endpoint.
let fake: FakeAiServer;

test.beforeAll(async () => {
  fake = await startFakeAi();
});
test.afterAll(async () => {
  await fake.close();
});
test.beforeEach(() => fake.reset());

const chatFromPage = (base: string) =>
  fetch(`${base}/chat/completions`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: 'Bearer sk-page' },
    body: JSON.stringify({ model: 'deepseek-chat', messages: [{ role: 'user', content: '你好' }] }),
  }).then(
    async (response) => ({ ok: true as const, status: response.status, body: await response.json() }),
    (error: Error) => ({ ok: false as const, name: error.name, message: error.message }),
  );

test('an answered preflight lets the interface origin call the endpoint and load its media', async ({ page, baseURL }) => {
  await page.goto('/');
  const result = await page.evaluate(chatFromPage, fake.baseUrl);
  expect(result).toMatchObject({ ok: true, status: 200, body: { choices: [{ message: { content: '收到：你好' } }] } });
  const [preflight] = fake.requestsOf('preflight');
  expect(preflight?.headers.origin).toBe(new URL(baseURL!).origin);
  expect(preflight?.headers['access-control-request-headers']).toContain('authorization');
  const picture = await page.evaluate(
    (src) =>
      new Promise<number>((resolve, reject) => {
        const img = new Image();
        img.onload = () => resolve(img.naturalWidth);
        img.onerror = () => reject(new Error('image did not load'));
        img.src = src;
      }),
    fake.mediaUrl('image.png'),
  );
  expect(picture).toBe(64);
});

test('a refused preflight fails the request before it is sent, as a network failure', async ({ page }) => {
  await page.goto('/');
  fake.cors = 'refuse-preflight';
  const result = await page.evaluate(chatFromPage, fake.baseUrl);
  expect(result.ok).toBe(false);
  expect(fake.requestsOf('preflight')).toHaveLength(1);
  expect(fake.requestsOf('chat')).toHaveLength(0);
  // The browser's own failure, as the gateway's request wrapper receives it.
  if (result.ok) return;
  const failure = Object.assign(new Error(result.message), { name: result.name });
  const error = normalizeAiError(failure);
  expect([error.kind, error.message]).toEqual(['network', '网络无法连接']);
  expect(toUserMessage(error)).toEqual({ title: '网络无法连接', detail: '请检查网络或代理设置后重试。' });
});
