import type { NodeData, NodeDataPatch, NodeStatus } from './types';

/** Edits of these are coalesced into one undo step per burst of typing. */
export const typingKeys: ReadonlySet<string> = new Set(['prompt', 'scriptText', 'negativePrompt']);

/** A changed value of one of these makes finished results stale. */
export const contentKeys: ReadonlySet<string> = new Set([
  'prompt',
  'negativePrompt',
  'scriptText',
  'sref',
  'model',
  'modelConfigId',
  'ratio',
  'resolution',
  'duration',
  'fps',
  'motionScale',
  'refSimilarity',
  'voice',
  'speechRate',
  'styleTag',
  'cameraOn',
  'stabilize',
  'quality',
]);

/** A patch of these alone records no undo step and starts no save. */
export const runtimeKeys: ReadonlySet<string> = new Set([
  'progress',
  'stageText',
  'status',
  'error',
  'complianceResult',
  'retryCount',
  'jobId',
  'jobProvider',
  'jobPath',
  'jobTxnId',
  'jobStartedAt',
]);

/** The patch that removes the five members of a running video job together. */
export const clearedJobFields: NodeDataPatch = Object.freeze({
  jobId: undefined,
  jobProvider: undefined,
  jobPath: undefined,
  jobTxnId: undefined,
  jobStartedAt: undefined,
});

/** Statuses of a node that is running or queued to run. */
export const runningStatuses: ReadonlySet<NodeStatus> = new Set(['generating', 'waiting', 'retrying']);

/** `data` overlaid with `patch`; a member whose patch value is undefined is removed. */
export function overlayData(data: NodeData, patch: NodeDataPatch): NodeData {
  // Built member by member: deleting from a copy would turn it into a slow dictionary object.
  const src = data as Record<string, unknown>;
  const p = patch as Record<string, unknown>;
  const next: Record<string, unknown> = {};
  for (const key in src) {
    if (!Object.prototype.hasOwnProperty.call(src, key)) continue;
    if (Object.prototype.hasOwnProperty.call(p, key)) {
      if (p[key] !== undefined) next[key] = p[key];
    } else next[key] = src[key];
  }
  for (const key in p) {
    const own = Object.prototype.hasOwnProperty;
    if (own.call(p, key) && !own.call(src, key) && p[key] !== undefined) next[key] = p[key];
  }
  return next as NodeData;
}

/**
 * The data of a copy of a node (paste, duplicate): copied one level deep,
 * without the running job's members, and a node that was running or queued
 * starts idle without progress or stage text, so a copy never shares a job or
 * a credit hold with its original.
 */
export function copiedNodeData(data: NodeData): NodeData {
  const next = overlayData(data, clearedJobFields) as Record<string, unknown>;
  for (const key of Object.keys(next)) {
    const value = next[key];
    if (Array.isArray(value)) next[key] = value.slice();
    else if (value && typeof value === 'object') next[key] = { ...(value as object) };
  }
  if (runningStatuses.has(data.status)) {
    return overlayData(next as NodeData, { status: 'idle', progress: undefined, stageText: undefined });
  }
  return next as NodeData;
}
