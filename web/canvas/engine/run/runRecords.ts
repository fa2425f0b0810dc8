/** Records a run builds from its node: request parameters, cost, history entry, materials. */
import { estimateGenerationCost } from '../credits';
import type { NodeKind } from '../catalogue';
import type { HistoryEntry, NodeData } from '../types';
import { runText } from './runText';

/** History entries kept per node. */
export const historyLimit = 20;

const extraKeys = [
  'ratio',
  'negativePrompt',
  'duration',
  'resolution',
  'voice',
  'speechRate',
  'fps',
  'motionScale',
  'refSimilarity',
  'stabilize',
  'sref',
  'thumbnailUrl',
  'quantity',
  'quality',
  'cameraOn',
] as const;

/** The request parameters a node sends (members it does not hold are absent). */
export function runExtra(data: NodeData): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const k of extraKeys) if (data[k] !== undefined) out[k] = data[k];
  return out;
}

const paramKeys = ['modelConfigId', 'ratio', 'quality', 'quantity', 'resolution', 'duration', 'voice', 'speechRate'] as const;

export function historyParams(data: NodeData): HistoryEntry['params'] {
  const out: Record<string, unknown> = {};
  for (const k of paramKeys) if (data[k] !== undefined) out[k] = data[k];
  return out as HistoryEntry['params'];
}

/** The numeric value of a node's `quantity`; 1 when it is not a positive number. */
export function quantityOf(data: NodeData): number {
  const n = Number(data.quantity);
  return Number.isFinite(n) && n > 0 ? n : 1;
}

export function runCost(kind: NodeKind, data: NodeData): number {
  const duration = typeof data.duration === 'number' ? data.duration : undefined;
  return estimateGenerationCost(kind, { ...(duration !== undefined ? { duration } : {}), quantity: quantityOf(data) });
}

/** "kling" when the model id begins with "kling" (any case), else "seedance". */
export function jobProviderOf(realModelId: string): 'kling' | 'seedance' {
  return /^kling/i.test(realModelId) ? 'kling' : 'seedance';
}

export interface RunAnswer {
  value: string;
  values?: string[];
  model: string;
  isMock: boolean;
  fellBackFrom?: string;
}

export function finalStageText(answer: RunAnswer, demo: boolean): string {
  if (demo) return runText.doneDemo;
  if (answer.fellBackFrom !== undefined) return runText.doneFellBack(answer.model);
  return runText.done;
}

/**
 * The node's history with a new entry for this result in front, cut to 20.
 * `cost` is what was settled for the result; the entry carries it when it is
 * above 0.
 */
export function historyWithResult(
  data: NodeData,
  fullPromptText: string,
  answer: RunAnswer,
  at: number,
  cost = 0,
): HistoryEntry[] {
  const entry: HistoryEntry = { at, prompt: fullPromptText, params: historyParams(data), resultRef: answer.value };
  if (data.model !== undefined) entry.model = data.model;
  if (answer.values && answer.values.length > 0) entry.candidates = answer.values;
  const thumb = data.kind === 'image' ? answer.value : data.thumbnailUrl;
  if (thumb !== undefined) entry.thumbnailUrl = thumb;
  if (cost > 0) entry.cost = cost;
  return [entry, ...(data.history ?? [])].slice(0, historyLimit);
}

/** A result filed in the material library. */
export interface MaterialDeposit {
  name: string;
  type: 'image' | 'video' | 'audio' | 'prompt';
  url: string;
  thumbnail: string;
  folderId: null;
  tags: string[];
  size: number;
  meta: { model?: string };
}

/** Local date and time in the zh-CN form with a 24-hour clock. */
export function localStamp(at: number): string {
  return new Date(at).toLocaleString('zh-CN', { hour12: false });
}

/** The materials one result makes: one per value, numbered " #i" when there are several. */
export function materialDeposits(data: NodeData, answer: RunAnswer, at: number): MaterialDeposit[] {
  const kind = data.kind;
  const type: MaterialDeposit['type'] = kind === 'image' || kind === 'video' || kind === 'audio' ? kind : 'prompt';
  const values = answer.values && answer.values.length > 0 ? answer.values : [answer.value];
  const name = data.label || kind;
  const stamp = localStamp(at);
  return values.map((url, i) => ({
    name: values.length > 1 ? `${name} ${stamp} #${i + 1}` : `${name} ${stamp}`,
    type,
    url,
    thumbnail: kind === 'image' ? url : (data.thumbnailUrl ?? ''),
    folderId: null,
    tags: [runText.materialTag, name],
    size: url.length,
    meta: answer.model ? { model: answer.model } : {},
  }));
}
