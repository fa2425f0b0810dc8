import { NO_BRIDGE_TEXT } from './index';
import type { ChannelPayload, DesktopBridge } from './types';

function isPayload(value: unknown): value is ChannelPayload<unknown> {
  if (typeof value !== 'object' || value === null) return false;
  const v = value as Record<string, unknown>;
  return typeof v.index === 'number' && Number.isInteger(v.index) && ('message' in v || v.end === true);
}

/**
 * A progress channel: the host numbers its messages 0, 1, 2, … and ends with
 * an end marker; `onmessage` sees them strictly in index order, early
 * arrivals held back, and the channel is closed once everything up to the
 * end marker has been delivered. A handler that throws does not stop later
 * deliveries. In the JSON arguments of a call it turns into its reference.
 */
export class Channel<T = unknown> {
  onmessage: (message: T) => void;
  readonly reference: string;
  private next = 0;
  private held = new Map<number, ChannelPayload<T>>();
  private ended = false;

  constructor(onmessage: (message: T) => void, bridge?: DesktopBridge) {
    this.onmessage = onmessage;
    const b = bridge ?? (typeof window !== 'undefined' ? window.desktopBridge : undefined);
    if (!b?.channel) throw new Error(NO_BRIDGE_TEXT);
    this.reference = b.channel((payload) => this.receive(payload));
  }

  /** True once every message up to the end marker has been delivered. */
  get closed(): boolean {
    return this.ended;
  }

  /** One host payload, in any order; or a bare message the transport already ordered. */
  receive(payload: unknown): void {
    if (this.ended) return;
    if (!isPayload(payload)) {
      this.deliver(payload as T);
      this.next += 1;
      return;
    }
    if (payload.index < this.next || this.held.has(payload.index)) return;
    this.held.set(payload.index, payload as ChannelPayload<T>);
    for (let p = this.held.get(this.next); p !== undefined; p = this.held.get(this.next)) {
      this.held.delete(this.next);
      this.next += 1;
      if ('end' in p) {
        this.ended = true;
        this.held.clear();
        return;
      }
      this.deliver(p.message);
    }
  }

  private deliver(message: T): void {
    try {
      this.onmessage(message);
    } catch (error) {
      console.error(error);
    }
  }

  toJSON(): string {
    return this.reference;
  }
}
