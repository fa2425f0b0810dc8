import { afterEach, describe, expect, it, vi } from 'vitest';
import { toUserMessage } from './aiError';
import { authHeaders, fetchWithTimeout, requestBlob, requestJson } from './request';
import { failOf, hangUntilAborted, json, stubFetch, text } from './testSupport';

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('fetchWithTimeout', () => {
  it('sends the JSON content type with the caller headers over it, and returns parsed JSON', async () => {
    const { seen } = stubFetch(() => json(200, { ok: 1 }));
    await expect(
      requestJson('https://x.test/a', { headers: { ...authHeaders('k'), 'X-Extra': '1' }, retries: 3 }),
    ).resolves.toEqual({ ok: 1 });
    expect(seen[0]!.headers).toEqual({ 'content-type': 'application/json', authorization: 'Bearer k', 'x-extra': '1' });
    expect(seen[0]!.method).toBe('GET');
  });

  it('lets the caller content type win whatever its letter case', async () => {
    const { seen } = stubFetch(() => json(200, {}));
    await requestJson('https://x.test/a', { headers: { 'content-type': 'text/plain' } });
    expect(seen[0]!.headers['content-type']).toBe('text/plain');
  });

  it('sends no Authorization for an empty key', async () => {
    expect(authHeaders('')).toEqual({});
    expect(authHeaders(undefined)).toEqual({});
    const { seen } = stubFetch(() => json(200, {}));
    await requestJson('https://x.test/a', { headers: authHeaders('') });
    expect(seen[0]!.headers).toEqual({ 'content-type': 'application/json' });
  });

  it('turns a non-2xx answer into the status error with the body as detail', async () => {
    stubFetch(() => text(404, 'model not found'));
    const error = await failOf(requestJson('https://x.test/a'));
    expect([error.kind, error.status, error.detail]).toEqual(['param', 404, 'model not found']);
  });

  it.each([
    [400, 'param'],
    [502, 'server'],
  ])('masks the sent key where an HTTP %i answer echoes it back', async (status, kind) => {
    const key = 'sk-live-echoed-4711';
    stubFetch(() => text(status, `Incorrect API key provided: ${key}. Check ${key} again.`));
    const error = await failOf(requestJson('https://x.test/a', { headers: authHeaders(key) }));
    expect([error.kind, error.status, error.detail]).toEqual([kind, status, 'Incorrect API key provided: ***. Check *** again.']);
    expect(JSON.stringify(toUserMessage(error))).not.toContain(key);
  });

  it('keeps the status error when the error body cannot be read', async () => {
    const broken = new Response(
      new ReadableStream({
        start(controller) {
          controller.error(new Error('stream broke'));
        },
      }),
      { status: 500 },
    );
    stubFetch(() => broken);
    const error = await failOf(requestJson('https://x.test/a'));
    expect([error.kind, error.status, error.detail]).toEqual(['server', 500, '']);
  });

  it('fails a 2xx answer that is not JSON as unknown, without retrying', async () => {
    const { fn } = stubFetch(() => text(200, '<html>oops</html>'));
    const error = await failOf(requestJson('https://x.test/a', { retries: 2 }));
    expect(error.kind).toBe('unknown');
    expect(error.status).toBeUndefined();
    expect(fn).toHaveBeenCalledTimes(1);
  });

  it.each([
    [1500, '请求超时（2 秒）'],
    [undefined, '请求超时（30 秒）'],
  ])('a time-out of %s ms gives "%s" and leaves no timer', async (timeoutMs, message) => {
    vi.useFakeTimers();
    stubFetch(() => hangUntilAborted);
    const pending = failOf(requestJson('https://x.test/a', timeoutMs === undefined ? {} : { timeoutMs }));
    await vi.advanceTimersByTimeAsync(timeoutMs ?? 30_000);
    const error = await pending;
    expect([error.kind, error.message]).toEqual(['timeout', message]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('the timer covers reading the body', async () => {
    vi.useFakeTimers();
    stubFetch(() => (_request, signal) => {
      const body = new ReadableStream({
        start(controller) {
          signal?.addEventListener('abort', () => controller.error(new DOMException('aborted', 'AbortError')));
        },
      });
      return Promise.resolve(new Response(body, { status: 200 }));
    });
    const pending = failOf(fetchWithTimeout('https://x.test/a', 'json', { timeoutMs: 1000 }));
    await vi.advanceTimersByTimeAsync(1000);
    expect((await pending).message).toBe('请求超时（1 秒）');
  });

  it('fails at once with "生成已取消" when the caller already cancelled, and sends nothing', async () => {
    const { fn } = stubFetch(() => json(200, {}));
    const controller = new AbortController();
    controller.abort();
    const error = await failOf(requestJson('https://x.test/a', { signal: controller.signal }));
    expect([error.kind, error.message]).toEqual(['cancelled', '生成已取消']);
    expect(fn).not.toHaveBeenCalled();
  });

  it('a caller cancel wins over its own time-out, and the listener is removed', async () => {
    vi.useFakeTimers();
    stubFetch(() => hangUntilAborted);
    const controller = new AbortController();
    const remove = vi.spyOn(controller.signal, 'removeEventListener');
    const pending = failOf(requestJson('https://x.test/a', { signal: controller.signal, timeoutMs: 1000 }));
    await vi.advanceTimersByTimeAsync(999);
    controller.abort();
    // the timer firing in the same turn must not turn the cancel into a time-out
    await vi.advanceTimersByTimeAsync(5);
    const error = await pending;
    expect([error.kind, error.message]).toEqual(['cancelled', '生成已取消']);
    expect(remove).toHaveBeenCalledWith('abort', expect.any(Function));
    expect(vi.getTimerCount()).toBe(0);
  });

  it('maps a thrown "Failed to fetch" to a network error with that detail', async () => {
    stubFetch(() => new TypeError('Failed to fetch'));
    const error = await failOf(requestJson('https://x.test/a'));
    expect([error.kind, error.message, error.detail]).toEqual(['network', '网络无法连接', 'Failed to fetch']);
  });

  it('never puts the key or the request options into the error', async () => {
    stubFetch(() => text(401, 'denied'));
    const error = await failOf(requestJson('https://x.test/a', { headers: authHeaders('sk-secret-1') }));
    expect(JSON.stringify({ ...error, message: error.message })).not.toContain('sk-secret-1');
  });

  it('requestBlob returns the bytes', async () => {
    stubFetch(() => new Response(new Uint8Array([1, 2, 3]), { status: 200, headers: { 'Content-Type': 'audio/mpeg' } }));
    const blob = await requestBlob('https://x.test/a');
    expect(blob.size).toBe(3);
  });
});

describe('requestJson retries', () => {
  it('three 429 answers with retries 2: three attempts, pauses of 400 and 800 ms, then the rate error', async () => {
    vi.useFakeTimers();
    const { fn } = stubFetch(() => json(429, {}));
    const pending = failOf(requestJson('https://x.test/a', { retries: 2 }));
    await vi.advanceTimersByTimeAsync(0);
    expect(fn).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(399);
    expect(fn).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(fn).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(799);
    expect(fn).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(1);
    const error = await pending;
    expect(fn).toHaveBeenCalledTimes(3);
    expect(error.kind).toBe('rate');
  });

  it.each([
    [401, 1],
    [404, 1],
    [503, 3],
  ])('HTTP %i with retries 2 makes %i attempts', async (status, attempts) => {
    vi.useFakeTimers();
    const { fn } = stubFetch(() => json(status, {}));
    const pending = failOf(requestJson('https://x.test/a', { retries: 2 }));
    await vi.advanceTimersByTimeAsync(2000);
    await pending;
    expect(fn).toHaveBeenCalledTimes(attempts);
  });

  it('succeeds on a later attempt', async () => {
    vi.useFakeTimers();
    let calls = 0;
    stubFetch(() => (++calls === 1 ? json(500, {}) : json(200, { ok: true })));
    const pending = requestJson('https://x.test/a', { retries: 1 });
    await vi.advanceTimersByTimeAsync(400);
    await expect(pending).resolves.toEqual({ ok: true });
  });

  it('a cancel during the pause does not shorten it; the next attempt ends at once as cancelled', async () => {
    vi.useFakeTimers();
    const { fn } = stubFetch(() => json(500, {}));
    const controller = new AbortController();
    const pending = failOf(requestJson('https://x.test/a', { retries: 2, signal: controller.signal }));
    await vi.advanceTimersByTimeAsync(100);
    controller.abort();
    await vi.advanceTimersByTimeAsync(299);
    let settled = false;
    void pending.then(() => (settled = true));
    await Promise.resolve();
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    const error = await pending;
    expect([error.kind, error.message]).toEqual(['cancelled', '生成已取消']);
    expect(fn).toHaveBeenCalledTimes(1);
  });
});
