import { create } from 'zustand';
import { lateStore } from '../../core/lateStore';
import { persisted } from '../../core/persistedStore';
import { exposeForTests } from '../../core/testHooks';
import type { NodeKind } from './catalogue';
import { creditRecordLimit, startingBalance, type CreditHold, type CreditRecord } from './credits';

export interface CreditsFields {
  balance: number;
  records: CreditRecord[];
  pending: CreditHold[];
}

export interface CreditsState extends CreditsFields {
  /** True when the hold stands (or none was needed), false when the balance is too small. */
  hold(h: { id: string; kind: NodeKind; cost: number; label: string }): boolean;
  settle(id: string): void;
  release(id: string): void;
  reset(amount?: number): void;
}

export const creditsStorageKey = 'varnel-credits-v1';

/** The stored fields merged over the defaults, with anything unusable replaced. */
export function restoreCredits(stored: unknown, current: CreditsFields): CreditsFields {
  const s = (stored && typeof stored === 'object' ? stored : {}) as Partial<Record<keyof CreditsFields, unknown>>;
  const merged = { ...current, ...s } as Record<keyof CreditsFields, unknown>;
  return {
    // A balance that is not a finite number would let holds pass or fail at random.
    balance: typeof merged.balance === 'number' && Number.isFinite(merged.balance) ? merged.balance : startingBalance,
    records: Array.isArray(merged.records) ? (merged.records as CreditRecord[]) : [],
    pending: Array.isArray(merged.pending) ? (merged.pending as CreditHold[]) : [],
  };
}

const credits = lateStore<CreditsState>('useCreditsStore', () =>
  create<CreditsState>()(
    persisted<CreditsState, CreditsFields>(
      (set, get) => ({
        balance: startingBalance,
        records: [],
        pending: [],
        hold({ id, kind, cost, label }) {
          if (cost <= 0) return true;
          const { balance, pending } = get();
          // Checked and taken in one step; a cost or balance that is not a number never passes.
          if (!Number.isFinite(cost) || !(balance >= cost)) return false;
          set({ balance: balance - cost, pending: [{ id, at: Date.now(), kind, cost, label }, ...pending] });
          return true;
        },
        settle(id) {
          const { pending, records } = get();
          const h = pending.find((p) => p.id === id);
          if (!h) return;
          set({
            pending: pending.filter((p) => p !== h),
            records: [{ at: Date.now(), kind: h.kind, cost: h.cost, label: h.label }, ...records].slice(0, creditRecordLimit),
          });
        },
        release(id) {
          const { pending, balance } = get();
          const h = pending.find((p) => p.id === id);
          if (!h) return;
          set({ pending: pending.filter((p) => p !== h), balance: balance + h.cost });
        },
        reset(amount) {
          set({
            balance: typeof amount === 'number' && Number.isFinite(amount) ? amount : startingBalance,
            records: [],
            pending: [],
          });
        },
      }),
      {
        name: creditsStorageKey,
        partialize: (s) => ({ balance: s.balance, records: s.records, pending: s.pending }),
        merge: (stored, current) => ({ ...current, ...restoreCredits(stored, current) }),
      },
    ),
  ),
);

export const useCreditsStore = credits.use;

/** Creates the credit store from its stored records (and shows it to the browser tests). */
export function initCreditsStore() {
  const store = credits.init();
  exposeForTests('credits', store);
  return store;
}

/** Returns a credit hold to the balance; nothing when the credit store does not exist. */
export function releaseCreditHold(id: string): void {
  if (credits.isReady()) useCreditsStore.getState().release(id);
}

/** Turns a credit hold into a spending record; nothing when the credit store does not exist. */
export function settleCreditHold(id: string): void {
  if (credits.isReady()) useCreditsStore.getState().settle(id);
}

/** The ids of the holds pending now; none when the credit store does not exist. */
export function pendingHoldIds(): string[] {
  return credits.isReady() ? useCreditsStore.getState().pending.map((h) => h.id) : [];
}
