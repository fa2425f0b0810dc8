import { describe, expect, it, vi } from 'vitest';
import { Channel } from './channel';
import type { DesktopBridge } from './types';

function fakeBridge() {
  let deliver: ((payload: unknown) => void) | undefined;
  const bridge: DesktopBridge = {
    invoke: vi.fn(),
    channel: (onPayload) => {
      deliver = onPayload;
      return '__CHANNEL__:7';
    },
  };
  return { bridge, send: (p: unknown) => deliver?.(p) };
}

describe('Channel', () => {
  it.each([
    { name: 'in order', order: [0, 1, 2, 3] },
    { name: 'index 2 before 1', order: [0, 2, 1, 3] },
    { name: 'end marker first', order: [3, 2, 1, 0] },
    { name: 'duplicates dropped', order: [1, 0, 1, 2, 0, 3] },
  ])('delivers $name strictly by index', ({ order }) => {
    const { bridge, send } = fakeBridge();
    const seen: string[] = [];
    const ch = new Channel<string>((m) => seen.push(m), bridge);
    const payloads = [
      { index: 0, message: 'a' },
      { index: 1, message: 'b' },
      { index: 2, message: 'c' },
      { index: 3, end: true },
    ];
    for (const i of order) send(payloads[i]);
    expect(seen).toEqual(['a', 'b', 'c']);
    expect(ch.closed).toBe(true);
    send({ index: 4, message: 'late' });
    expect(seen).toEqual(['a', 'b', 'c']);
  });

  it('holds back until the gap is filled, and a throwing handler does not stop later messages', () => {
    const { bridge, send } = fakeBridge();
    const seen: number[] = [];
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const ch = new Channel<number>((m) => {
      seen.push(m);
      if (m === 1) throw new Error('handler failed');
    }, bridge);
    send({ index: 1, message: 1 });
    send({ index: 2, message: 2 });
    expect(seen).toEqual([]);
    send({ index: 0, message: 0 });
    expect(seen).toEqual([0, 1, 2]);
    expect(errors).toHaveBeenCalledOnce();
    expect(ch.closed).toBe(false);
  });

  it('passes messages of a transport that already ordered them', () => {
    const { bridge, send } = fakeBridge();
    const seen: unknown[] = [];
    new Channel((m) => seen.push(m), bridge);
    send({ event: 'Started', data: {} });
    send({ event: 'Finished' });
    expect(seen).toEqual([{ event: 'Started', data: {} }, { event: 'Finished' }]);
  });

  it('turns into its reference inside JSON arguments', () => {
    const { bridge } = fakeBridge();
    const ch = new Channel(() => {}, bridge);
    expect(JSON.parse(JSON.stringify({ onEvent: ch, rid: 3 }))).toEqual({ onEvent: '__CHANNEL__:7', rid: 3 });
  });

  it('needs the bridge', () => {
    expect(() => new Channel(() => {})).toThrow('桌面桥接不可用');
  });
});
