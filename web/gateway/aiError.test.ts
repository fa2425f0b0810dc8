import { describe, expect, it } from 'vitest';
import { AiError, httpStatusError, normalizeAiError, toUserMessage } from './aiError';

describe('httpStatusError', () => {
  it.each([
    [401, 'auth', '账号未授权（HTTP 401）', true],
    [403, 'auth', '账号未授权（HTTP 403）', false],
    [429, 'rate', '请求过于频繁或额度不足（HTTP 429）', true],
    [408, 'timeout', '上游请求超时（HTTP 408）', true],
    [400, 'param', '请求参数或模型 ID 不被支持（HTTP 400）', false],
    [404, 'param', '请求参数或模型 ID 不被支持（HTTP 404）', false],
    [422, 'param', '请求参数或模型 ID 不被支持（HTTP 422）', false],
    [500, 'server', '上游服务异常（HTTP 500）', true],
    [503, 'server', '上游服务异常（HTTP 503）', true],
    [418, 'unknown', '请求失败（HTTP 418）', false],
    [302, 'unknown', '请求失败（HTTP 302）', false],
  ])('%i gives %s', (status, kind, message) => {
    const error = httpStatusError(status, 'body');
    expect(error).toBeInstanceOf(AiError);
    expect(error.name).toBe('AiError');
    expect([error.kind, error.message, error.status, error.detail]).toEqual([kind, message, status, 'body']);
    expect(error.retryable).toBe(['rate', 'timeout', 'server'].includes(kind));
  });

  it('keeps the first 300 characters of the body and an empty detail for no body', () => {
    expect(httpStatusError(500, 'x'.repeat(1000)).detail).toBe('x'.repeat(300));
    expect(httpStatusError(500).detail).toBe('');
  });
});

describe('normalizeAiError', () => {
  it('passes an AiError unchanged', () => {
    const error = new AiError('rate', 'x');
    expect(normalizeAiError(error)).toBe(error);
  });

  it.each([
    [new DOMException('aborted', 'AbortError'), 'cancelled', '请求已取消', undefined],
    [new TypeError('Failed to fetch'), 'network', '网络无法连接', 'Failed to fetch'],
    [new TypeError('fetch failed'), 'network', '网络无法连接', 'fetch failed'],
    [new TypeError('Load failed'), 'network', '网络无法连接', 'Load failed'],
    [new Error('connect ECONNREFUSED 127.0.0.1:9'), 'network', '网络无法连接', 'connect ECONNREFUSED 127.0.0.1:9'],
    [new Error('net::ERR_NAME_NOT_RESOLVED'), 'network', '网络无法连接', 'net::ERR_NAME_NOT_RESOLVED'],
    [new Error('You are OFFLINE'), 'network', '网络无法连接', 'You are OFFLINE'],
    [new SyntaxError('Unexpected token < in JSON'), 'unknown', 'Unexpected token < in JSON', undefined],
    ['plain text', 'unknown', 'plain text', undefined],
    [new Error(''), 'unknown', 'Error', undefined],
    [undefined, 'unknown', '请求失败', undefined],
  ])('%s → %s', (value, kind, message, detail) => {
    const error = normalizeAiError(value);
    expect([error.kind, error.message, error.detail]).toEqual([kind, message, detail]);
  });

  it('uses the given fallback when there is nothing else', () => {
    expect(normalizeAiError(null, '兜底').message).toBe('兜底');
  });
});

describe('toUserMessage', () => {
  it.each([
    [httpStatusError(401, ''), '账号未授权', '请到「设置 → 密钥」检查 API Key 是否正确、是否已开通该模型。'],
    [httpStatusError(429, 'slow'), '排队中 / 额度不足', '稍等 30 秒再试，或到服务商后台确认余额与限流。'],
    [httpStatusError(404, 'no such model'), '参数不被支持', '当前模型不支持该参数组合：no such model'],
    [httpStatusError(422, ''), '参数不被支持', '当前模型不支持该参数组合，请调整后重试。'],
    [
      new AiError('param', '该节点已有视频任务在运行，请等待完成或先取消'),
      '参数不被支持',
      '该节点已有视频任务在运行，请等待完成或先取消',
    ],
    [new AiError('content', '含敏感内容'), '内容被拦截', '含敏感内容'],
    [new TypeError('Failed to fetch'), '网络无法连接', '请检查网络或代理设置后重试。'],
    [new AiError('timeout', '请求超时（60 秒）'), '请求超时', '请求超时（60 秒）'],
    [httpStatusError(502, 'bad gateway'), '服务端异常', '上游服务异常：bad gateway'],
    [httpStatusError(503, ''), '服务端异常', '上游服务异常，请稍后重试。'],
    [new AiError('config', '无法重连任务：没有可用的视频模型'), '模型未配置', '无法重连任务：没有可用的视频模型'],
    [new AiError('cancelled', '生成已取消'), '已取消', '生成已取消'],
    [httpStatusError(418, ''), '生成失败', '请求失败（HTTP 418）'],
    [new Error('语音生成结果为空'), '生成失败', '语音生成结果为空'],
  ])('%s', (value, title, detail) => {
    expect(toUserMessage(value)).toEqual({ title, detail });
  });
});
