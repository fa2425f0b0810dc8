import type { NodeKind } from './catalogue';

/** Credits per run by kind (image: per picture; video: per 5 seconds). */
export const generationCostTable: Readonly<Record<NodeKind, number>> = {
  text: 10,
  image: 80,
  video: 1169,
  audio: 60,
  script: 12,
  director: 0,
  'video-edit': 0,
  table: 0,
};

export const startingBalance = 20_000;
export const creditRecordLimit = 50;

export interface CreditRecord {
  at: number;
  kind: NodeKind;
  cost: number;
  label: string;
}

export interface CreditHold extends CreditRecord {
  /** Node id, "-", and the time the hold was taken. */
  id: string;
}

export function estimateGenerationCost(kind: NodeKind, opts: { duration?: number; quantity?: number } = {}): number {
  const base = (generationCostTable as Record<string, number | undefined>)[kind] ?? 0;
  if (!(base > 0)) return 0;
  if (kind === 'video') {
    const seconds = typeof opts.duration === 'number' && opts.duration > 0 ? opts.duration : 5;
    return Math.floor(base * Math.max(1, seconds / 5) + 0.5);
  }
  if (kind === 'image') {
    return typeof opts.quantity === 'number' && opts.quantity > 0 ? base * opts.quantity : base;
  }
  return base;
}

/** Local midnight of the day `now` falls in. */
export function localMidnight(now: number): number {
  const d = new Date(now);
  d.setHours(0, 0, 0, 0);
  return d.getTime();
}

/** Credits of the records settled since local midnight of today. */
export function todaySpend(records: readonly CreditRecord[], now: number = Date.now()): number {
  const since = localMidnight(now);
  let sum = 0;
  for (const r of records) if (r.at >= since) sum += r.cost;
  return sum;
}

/** Id of a new hold for a node. */
export const creditHoldId = (nodeId: string, at: number = Date.now()) => `${nodeId}-${at}`;
