/**
 * The canvas's credit ledger: what was charged set against what the user can
 * see. A settled hold pays for one result that stays on a node, as an entry of
 * its history carrying the cost; a hold still pending belongs to a run in
 * flight or to a video job kept on its node for a later reconnection.
 *
 * Plain data in, plain data out, so the engine's unit tests and the browser
 * tests (which read the stores out of the page) check the same rule.
 */
import { defaultPageKey } from './catalogue';
import type { CreditHold, CreditRecord } from './credits';
import type { CanvasNode, HistoryEntry, PageState } from './types';

export interface LedgerInput {
  activePageId: string;
  nodes: readonly CanvasNode[];
  pageData: Readonly<Record<string, PageState>>;
  records: readonly CreditRecord[];
  pending: readonly CreditHold[];
}

export interface Ledger {
  /** Credits of the settled holds (the spending records). */
  settled: number;
  /** Credits of the results kept in the nodes' histories, every page included. */
  kept: number;
  /** Holds pending that no node's kept video job names. */
  unowned: CreditHold[];
}

/** The page key of the live page; the stash keeps an outdated copy under it. */
const liveKey = (activePageId: string) => activePageId || defaultPageKey;

function everyNode(input: LedgerInput): CanvasNode[] {
  const live = liveKey(input.activePageId);
  const out = [...input.nodes];
  for (const [key, page] of Object.entries(input.pageData)) if (key !== live) out.push(...page.nodes);
  return out;
}

/** One result copied with its node (duplicate, paste) is still one result. */
const entryKey = (e: HistoryEntry) => `${e.at}\u0000${e.resultRef}\u0000${e.prompt}`;

export function creditLedger(input: LedgerInput): Ledger {
  const nodes = everyNode(input);
  const seen = new Set<string>();
  let kept = 0;
  const jobHolds = new Set<string>();
  for (const n of nodes) {
    for (const e of n.data.history ?? []) {
      const key = entryKey(e);
      if (seen.has(key)) continue;
      seen.add(key);
      kept += typeof e.cost === 'number' ? e.cost : 0;
    }
    if (n.data.jobId && n.data.jobTxnId) jobHolds.add(n.data.jobTxnId);
  }
  let settled = 0;
  for (const r of input.records) settled += r.cost;
  return { settled, kept, unowned: input.pending.filter((h) => !jobHolds.has(h.id)) };
}

/**
 * What is wrong with the ledger, in words; empty when it balances. With
 * `idle` (no run in flight), every pending hold must belong to a video job
 * that a node keeps. Records keep the newest 50 only, so a scenario checked
 * this way settles fewer than 50 holds.
 */
export function ledgerProblems(input: LedgerInput, { idle = true }: { idle?: boolean } = {}): string[] {
  const ledger = creditLedger(input);
  const problems: string[] = [];
  if (ledger.settled !== ledger.kept) {
    problems.push(`settled ${ledger.settled} credits, but the results kept on nodes cost ${ledger.kept}`);
  }
  if (idle) {
    for (const h of ledger.unowned) problems.push(`hold ${h.id} (${h.cost} credits) is pending with no run or job`);
  }
  return problems;
}
