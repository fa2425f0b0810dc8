import { vi } from 'vitest';
import type { AiError } from './aiError';
import { ASSET_DB_NAME, ASSET_STORE_NAME } from './mediaStore';
import type { ResolvedModel } from './models';

/** A real model record for client tests. */
export function realModel(partial: Partial<ResolvedModel> = {}): ResolvedModel {
  return {
    configId: 'cfg-1',
    displayName: 'Test',
    category: 'chat',
    realModelId: 'test-model',
    provider: 'openai-compatible',
    baseUrl: 'https://api.example.test/v1',
    apiKey: 'sk-test',
    isMock: false,
    ...partial,
  };
}

export interface SeenRequest {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: unknown;
}

export type Answer = Response | Error | ((request: SeenRequest, signal: AbortSignal | undefined) => Promise<Response>);

export const json = (status: number, value: unknown) =>
  new Response(JSON.stringify(value), { status, headers: { 'Content-Type': 'application/json' } });

export const text = (status: number, body: string) => new Response(body, { status });

/** A Response whose body never arrives until the signal is cancelled. */
export function hangUntilAborted(_request: SeenRequest, signal: AbortSignal | undefined): Promise<Response> {
  return new Promise((_resolve, reject) => {
    const fail = () => reject(new DOMException('The operation was aborted.', 'AbortError'));
    if (signal?.aborted) fail();
    signal?.addEventListener('abort', fail, { once: true });
  });
}

/**
 * Replaces fetch with a router: `route(request)` returns the answer of each
 * request. Records every request it sees.
 */
export function stubFetch(route: (request: SeenRequest) => Answer) {
  const seen: SeenRequest[] = [];
  const fn = vi.fn(async (input: RequestInfo | URL, init: RequestInit = {}) => {
    const headers: Record<string, string> = {};
    new Headers(init.headers).forEach((value, name) => (headers[name.toLowerCase()] = value));
    let body: unknown = init.body;
    if (typeof body === 'string') {
      try {
        body = JSON.parse(body);
      } catch {
        // keep the text
      }
    }
    const request: SeenRequest = { url: String(input), method: init.method ?? 'GET', headers, body };
    seen.push(request);
    const signal = init.signal ?? undefined;
    if (signal?.aborted) throw new DOMException('The operation was aborted.', 'AbortError');
    const answer = route(request);
    if (answer instanceof Error) throw answer;
    if (typeof answer === 'function') return answer(request, signal);
    return answer;
  });
  vi.stubGlobal('fetch', fn);
  return { seen, fn };
}

/** The error a promise is expected to reject with; fulfilment fails the test. */
export const failOf = (promise: Promise<unknown>): Promise<AiError> =>
  promise.then(
    () => {
      throw new Error('expected a failure');
    },
    (error: AiError) => error,
  );

/** Removes the media database, so a test starts with none. */
export function deleteAssetDb(): Promise<void> {
  return new Promise((resolve) => {
    const request = indexedDB.deleteDatabase(ASSET_DB_NAME);
    request.onsuccess = request.onerror = request.onblocked = () => resolve();
  });
}

/** How many values the media database holds, read directly. */
export function assetCount(): Promise<number> {
  return new Promise((resolve, reject) => {
    const open = indexedDB.open(ASSET_DB_NAME, 1);
    open.onupgradeneeded = () => open.result.createObjectStore(ASSET_STORE_NAME);
    open.onsuccess = () => {
      const db = open.result;
      const count = db.transaction(ASSET_STORE_NAME, 'readonly').objectStore(ASSET_STORE_NAME).count();
      count.onsuccess = () => {
        db.close();
        resolve(count.result);
      };
      count.onerror = () => reject(count.error);
    };
    open.onerror = () => reject(open.error);
  });
}
