import { act, renderHook } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { ConnectionTestResult } from '../../gateway/dispatch';

const answers: Array<{ resolve(r: ConnectionTestResult): void; reject(e: unknown): void; input: unknown }> = [];
vi.mock('../../gateway/dispatch', () => ({
  testConnection: (input: unknown) => new Promise((resolve, reject) => answers.push({ resolve, reject, input })),
}));

const { useConnectionTest } = await import('./useConnectionTest');

beforeEach(() => {
  answers.length = 0;
});

describe('useConnectionTest', () => {
  it.each([
    { name: 'success', settle: (a: (typeof answers)[0]) => a.resolve({ ok: true, msg: '连接成功 ✓ 共 3 个模型可用' }), want: { status: 'success', msg: '连接成功 ✓ 共 3 个模型可用' } },
    { name: 'refusal', settle: (a: (typeof answers)[0]) => a.resolve({ ok: false, msg: '账号未授权（HTTP 401）' }), want: { status: 'error', msg: '账号未授权（HTTP 401）' } },
    { name: 'throw', settle: (a: (typeof answers)[0]) => a.reject(new Error('boom')), want: { status: 'error', msg: '请求出错：boom' } },
  ])('loading, then $name', async ({ settle, want }) => {
    const { result } = renderHook(() => useConnectionTest());
    act(() => result.current.run('https://x.test/v1', 'k', 'm'));
    expect(result.current).toMatchObject({ status: 'loading', msg: '' });
    expect(answers[0]!.input).toEqual({ baseUrl: 'https://x.test/v1', apiKey: 'k', modelId: 'm' });
    await act(async () => settle(answers[0]!));
    expect(result.current).toMatchObject(want);
  });

  it.each([
    ['an empty model id', '  ', undefined, '请先填写模型 ID'],
    ['a key refused for its address', 'm', '全局 API Key 不是为当前全局 Base URL 填写的', '全局 API Key 不是为当前全局 Base URL 填写的'],
  ])('refuses %s without a request', (_case, modelId, refusal, msg) => {
    const { result } = renderHook(() => useConnectionTest());
    act(() => result.current.run('https://x.test/v1', '', modelId, refusal));
    expect(result.current).toMatchObject({ status: 'error', msg });
    expect(answers).toHaveLength(0);
  });

  it('drops the answer of a run that a reset or a newer run overtook', async () => {
    const { result } = renderHook(() => useConnectionTest());
    act(() => result.current.run('https://x.test/v1', 'k', 'old'));
    act(() => result.current.reset());
    await act(async () => answers[0]!.resolve({ ok: true, msg: 'late' }));
    expect(result.current).toMatchObject({ status: 'idle', msg: '' });

    act(() => result.current.run('https://x.test/v1', 'k', 'a'));
    act(() => result.current.run('https://x.test/v1', 'k', 'b'));
    await act(async () => answers[2]!.resolve({ ok: false, msg: 'b failed' }));
    await act(async () => answers[1]!.resolve({ ok: true, msg: 'a passed' }));
    expect(result.current).toMatchObject({ status: 'error', msg: 'b failed' });

  });
});
