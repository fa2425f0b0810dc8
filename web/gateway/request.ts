import { AiError, httpStatusError, normalizeAiError } from './aiError';
import { gatewayText } from './catalogue';

export interface RequestOptions extends Omit<RequestInit, 'headers' | 'signal' | 'body'> {
  method?: string;
  body?: string;
  headers?: Record<string, string>;
  /** Milliseconds before the request gives up; 30,000 when absent. */
  timeoutMs?: number;
  /** The caller's cancellation. */
  signal?: AbortSignal;
  /** Extra attempts of `requestJson` after a retryable failure; never sent. */
  retries?: number;
}

export const DEFAULT_TIMEOUT_MS = 30_000;

export function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

export function authHeaders(apiKey: string | undefined | null): Record<string, string> {
  return typeof apiKey === 'string' && apiKey !== '' ? { Authorization: `Bearer ${apiKey}` } : {};
}

/** The JSON content type, with the caller's headers over it (the caller wins, whatever the case). */
function mergeHeaders(headers: Record<string, string> | undefined): Record<string, string> {
  const own = headers ?? {};
  const callerSetsType = Object.keys(own).some((name) => name.toLowerCase() === 'content-type');
  return callerSetsType ? { ...own } : { 'Content-Type': 'application/json', ...own };
}

/**
 * An error answer's text with the request's key masked: some endpoints and
 * proxies echo what they were sent, and the text becomes the error's detail.
 */
function withoutSentKey(text: string, headers: Record<string, string> | undefined): string {
  const auth = Object.entries(headers ?? {}).find(([name]) => name.toLowerCase() === 'authorization')?.[1];
  const key = auth?.replace(/^Bearer\s+/i, '').trim();
  return key ? text.split(key).join('***') : text;
}

export function fetchWithTimeout(url: string, as: 'json', options?: RequestOptions): Promise<unknown>;
export function fetchWithTimeout(url: string, as: 'blob', options?: RequestOptions): Promise<Blob>;
export async function fetchWithTimeout(
  url: string,
  as: 'json' | 'blob',
  options: RequestOptions = {},
): Promise<unknown> {
  const { timeoutMs = DEFAULT_TIMEOUT_MS, signal, headers, retries: _retries, ...rest } = options;
  void _retries;
  const controller = new AbortController();
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    controller.abort();
  }, timeoutMs);
  const onCallerAbort = () => controller.abort();
  if (signal?.aborted) controller.abort();
  else signal?.addEventListener('abort', onCallerAbort, { once: true });

  try {
    if (controller.signal.aborted) throw new DOMException('aborted', 'AbortError');
    const response = await fetch(url, {
      ...(rest as RequestInit),
      headers: mergeHeaders(headers),
      signal: controller.signal,
    });
    if (!response.ok) {
      let text = '';
      try {
        text = await response.text();
      } catch {
        text = '';
      }
      throw httpStatusError(response.status, withoutSentKey(text, headers));
    }
    return as === 'json' ? await response.json() : await response.blob();
  } catch (failure) {
    if (failure instanceof AiError) throw failure;
    if (signal?.aborted) throw new AiError('cancelled', gatewayText.generationCancelled);
    if (timedOut) throw new AiError('timeout', gatewayText.timeout(Math.round(timeoutMs / 1000)));
    throw normalizeAiError(failure);
  } finally {
    clearTimeout(timer);
    signal?.removeEventListener('abort', onCallerAbort);
  }
}

/** One JSON request, retried after retryable failures when `retries` says so. */
export async function requestJson<T = unknown>(url: string, options: RequestOptions = {}): Promise<T> {
  const retries = options.retries ?? 0;
  for (let attempt = 0; ; attempt++) {
    try {
      return (await fetchWithTimeout(url, 'json', options)) as T;
    } catch (failure) {
      const error = normalizeAiError(failure);
      if (attempt >= retries || !error.retryable || options.signal?.aborted) throw error;
      await sleep(400 * 2 ** attempt);
    }
  }
}

/** One request whose answer is read as bytes; never retried. */
export function requestBlob(url: string, options: RequestOptions = {}): Promise<Blob> {
  return fetchWithTimeout(url, 'blob', options);
}
