import { gatewayText, userMessageText } from './catalogue';

export type AiErrorKind =
  | 'auth'
  | 'rate'
  | 'timeout'
  | 'param'
  | 'server'
  | 'unknown'
  | 'cancelled'
  | 'network'
  | 'content'
  | 'config';

export interface AiErrorExtras {
  status?: number;
  detail?: string;
  retryable?: boolean;
}

const RETRYABLE_KINDS: ReadonlySet<AiErrorKind> = new Set(['rate', 'network', 'timeout', 'server']);

/**
 * The one error type of every model call. It never carries request options,
 * headers or keys: only the kind, the message, the HTTP status and a short
 * excerpt of the answer or the failure's own text.
 */
export class AiError extends Error {
  override readonly name = 'AiError';
  readonly kind: AiErrorKind;
  readonly status?: number;
  readonly detail?: string;
  readonly retryable: boolean;

  constructor(kind: AiErrorKind, message: string, extras: AiErrorExtras = {}) {
    super(message);
    this.kind = kind;
    if (extras.status !== undefined) this.status = extras.status;
    if (extras.detail !== undefined) this.detail = extras.detail;
    this.retryable = extras.retryable ?? RETRYABLE_KINDS.has(kind);
  }
}

export function isAiError(value: unknown): value is AiError {
  return value instanceof AiError;
}

/** Turns a non-2xx answer into an AiError. */
export function httpStatusError(status: number, body?: string): AiError {
  const detail = (body ?? '').slice(0, 300);
  const extras = { status, detail };
  if (status === 401 || status === 403) return new AiError('auth', `账号未授权（HTTP ${status}）`, extras);
  if (status === 429) return new AiError('rate', '请求过于频繁或额度不足（HTTP 429）', extras);
  if (status === 408) return new AiError('timeout', '上游请求超时（HTTP 408）', extras);
  if (status === 400 || status === 404 || status === 422)
    return new AiError('param', `请求参数或模型 ID 不被支持（HTTP ${status}）`, extras);
  if (status >= 500) return new AiError('server', `上游服务异常（HTTP ${status}）`, extras);
  return new AiError('unknown', `请求失败（HTTP ${status}）`, extras);
}

const NETWORK_MARKERS = [
  'econnrefused',
  'enotfound',
  'network',
  'offline',
  'net::',
  'failed to fetch',
  'fetch failed',
  // WebKit's wording for the same failure
  'load failed',
];

function errorName(value: unknown): string | undefined {
  if (value && typeof value === 'object' && 'name' in value) {
    const name = (value as { name: unknown }).name;
    return typeof name === 'string' ? name : undefined;
  }
  return undefined;
}

function errorMessage(value: unknown): string {
  if (value && typeof value === 'object' && 'message' in value) {
    const message = (value as { message: unknown }).message;
    if (typeof message === 'string') return message;
  }
  return '';
}

/** Turns any thrown value into an AiError. */
export function normalizeAiError(value: unknown, fallback: string = gatewayText.requestFailed): AiError {
  if (value instanceof AiError) return value;
  if (errorName(value) === 'AbortError') return new AiError('cancelled', gatewayText.requestCancelled);
  let text = errorMessage(value);
  if (!text && value !== undefined && value !== null) text = String(value);
  if (!text) text = fallback;
  const lower = text.toLowerCase();
  if (NETWORK_MARKERS.some((marker) => lower.includes(marker))) {
    return new AiError('network', gatewayText.networkDown, { detail: text });
  }
  return new AiError('unknown', text || fallback);
}

export interface UserMessage {
  title: string;
  detail: string;
}

/** The title and detail that a node and a notice show for a failure. */
export function toUserMessage(value: unknown): UserMessage {
  const error = normalizeAiError(value);
  const detail = error.detail ?? '';
  const t = userMessageText;
  switch (error.kind) {
    case 'auth':
      return { ...t.auth };
    case 'rate':
      return { ...t.rate };
    case 'param':
      if (detail) return { title: t.param.title, detail: t.param.withDetail(detail) };
      if (error.status !== undefined) return { title: t.param.title, detail: t.param.noDetail };
      return { title: t.param.title, detail: error.message };
    case 'content':
      return { title: t.content.title, detail: error.message };
    case 'network':
      return { ...t.network };
    case 'timeout':
      return { title: t.timeout.title, detail: error.message };
    case 'server':
      return { title: t.server.title, detail: detail ? t.server.withDetail(detail) : t.server.noDetail };
    case 'config':
      return { title: t.config.title, detail: error.message };
    case 'cancelled':
      return { title: t.cancelled.title, detail: error.message };
    default:
      return { title: t.unknown.title, detail: error.message };
  }
}
