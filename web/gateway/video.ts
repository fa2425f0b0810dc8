import { AiError } from './aiError';
import { asRecord, nonEmptyText, type Json } from './answerFields';
import { gatewayText } from './catalogue';
import { normalizeResolution, providerRoot } from './clients';
import { acceptMediaUrl, normalizeMediaUrl } from './media';
import { assertKeyUsable, type ResolvedModel } from './models';
import { authHeaders, requestJson } from './request';
import { resolveModel } from './resolve';
import { runningTasks } from './taskRegistry';

export interface GenerationProgress {
  stage: 'submitted' | 'processing' | 'succeeded';
  percent?: number;
  overallPercent: number;
  stageText: string;
  jobId?: string;
  jobPath?: string;
}

export type ProgressListener = (progress: GenerationProgress) => void;

export const VIDEO_POLL_MS = 3_000;
export const VIDEO_BUDGET_MS = 600_000;
export const RESUME_BUDGET_MS = 120_000;
export const VIDEO_SUBMIT_TIMEOUT_MS = 60_000;
export const VIDEO_STATUS_TIMEOUT_MS = 10_000;
export const KLING_STATUS_TIMEOUT_MS = 15_000;
export const PROGRESS_AFTER_SUBMIT = 60;
export const PROGRESS_CAP = 94;

/** The node parameters a video job reads. */
export interface VideoExtra {
  thumbnailUrl?: string;
  sref?: string;
  duration?: number | string;
  resolution?: string;
  ratio?: string;
  negativePrompt?: string;
  fps?: number;
  motionScale?: number;
  refSimilarity?: number;
  onProgress?: ProgressListener;
}

export interface VideoResult {
  url: string;
  model: string;
}

const idText = (value: unknown): string | undefined =>
  typeof value === 'number' && Number.isFinite(value) ? String(value) : nonEmptyText(value);

const cancelled = () => new AiError('cancelled', gatewayText.generationCancelled);

/** Cancels the controller with the caller's signal; returns the undo of the link. */
export function linkAbort(signal: AbortSignal | undefined, controller: AbortController): () => void {
  if (!signal) return () => {};
  if (signal.aborted) {
    controller.abort();
    return () => {};
  }
  const onAbort = () => controller.abort();
  signal.addEventListener('abort', onAbort, { once: true });
  return () => signal.removeEventListener('abort', onAbort);
}

/** Waits, or rejects with a cancellation as soon as the signal is cancelled. */
export function waitOrAbort(ms: number, signal?: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) {
      reject(cancelled());
      return;
    }
    const onAbort = () => {
      clearTimeout(timer);
      reject(cancelled());
    };
    const timer = setTimeout(() => {
      signal?.removeEventListener('abort', onAbort);
      resolve();
    }, ms);
    signal?.addEventListener('abort', onAbort, { once: true });
  });
}

const emit = (listener: ProgressListener | undefined, progress: GenerationProgress) => listener?.(progress);

const successEvent: GenerationProgress = {
  stage: 'succeeded',
  overallPercent: 100,
  stageText: gatewayText.videoDone,
};

function firstDataEntry(answer: Json): Json {
  const data = answer.data;
  if (Array.isArray(data)) return asRecord(data[0]);
  return asRecord(data);
}

const firstNumeric = (...values: unknown[]): number | undefined => {
  for (const value of values) {
    if (typeof value === 'number' && Number.isFinite(value)) return value;
    if (typeof value === 'string' && value.trim() !== '' && Number.isFinite(Number(value))) return Number(value);
  }
  return undefined;
};

export type ProbeResult =
  | { kind: 'failed'; error: string }
  | { kind: 'done'; url: string }
  | { kind: 'progress'; stage: GenerationProgress['stage']; percent?: number; text?: string };

/** Reads one status answer of the generic protocol. */
export function readProbeAnswer(value: unknown): ProbeResult {
  const answer = asRecord(value);
  const entry = firstDataEntry(answer);
  const address =
    acceptMediaUrl(entry.url) ??
    acceptMediaUrl(asRecord(answer.output).url) ??
    acceptMediaUrl(asRecord(answer.result).url) ??
    acceptMediaUrl(asRecord(answer.video).url) ??
    acceptMediaUrl(answer.url);
  const rawStatus = [answer.status, answer.state, entry.status].find((v) => v !== undefined && v !== null);
  const status = rawStatus === undefined ? '' : String(rawStatus).toLowerCase();
  const error =
    nonEmptyText(answer.error) ?? nonEmptyText(asRecord(answer.error).message) ?? nonEmptyText(answer.err);
  if (error || status.includes('fail') || status.includes('error')) {
    return { kind: 'failed', error: error ?? gatewayText.videoFailed };
  }
  if (address) return { kind: 'done', url: address };
  const stage: GenerationProgress['stage'] =
    status.includes('succeed') || status === 'completed' || status === 'done'
      ? 'succeeded'
      : status.includes('submit') || status === 'queued' || status === 'pending'
        ? 'submitted'
        : 'processing';
  const result: ProbeResult = { kind: 'progress', stage };
  const percent = firstNumeric(answer.progress, answer.percent, answer.progress_percent);
  if (percent !== undefined) result.percent = percent;
  const text = [answer.stage, answer.phase, answer.message].map(nonEmptyText).find(Boolean);
  if (text) result.text = text;
  return result;
}

/** The five status paths of a generic job, in probing order. */
export function probePaths(base: string, jobId: string): string[] {
  const id = encodeURIComponent(jobId);
  return [
    `${base}/videos/generations/${id}`,
    `${base}/videos/${id}`,
    `${base}/tasks/${id}`,
    `${base}/async_tasks/${id}`,
    `${base}/status/${id}`,
  ];
}

/** One status probe: the first path that answers 2xx JSON decides; failing paths are skipped. */
export async function probeVideoTask(
  base: string,
  apiKey: string,
  jobId: string,
  signal?: AbortSignal,
): Promise<ProbeResult> {
  for (const path of probePaths(base, jobId)) {
    let answer: unknown;
    try {
      answer = await requestJson(path, {
        headers: authHeaders(apiKey),
        timeoutMs: VIDEO_STATUS_TIMEOUT_MS,
        ...(signal ? { signal } : {}),
      });
    } catch {
      continue;
    }
    return readProbeAnswer(answer);
  }
  if (signal?.aborted) throw cancelled();
  return { kind: 'progress', stage: 'processing' };
}

/** A job's inputs: the node parameters passed on as they are, and the ones already prepared. */
interface JobInput
  extends Pick<VideoExtra, 'duration' | 'ratio' | 'negativePrompt' | 'fps' | 'motionScale' | 'refSimilarity' | 'onProgress'> {
  prompt: string;
  firstFrame?: string;
  refImage?: string;
  resolution: string;
  signal?: AbortSignal;
  budgetMs: number;
}

const isFiniteNumber = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

function progressStep(percent: number | undefined): number {
  if (percent) return Math.min(12, Math.max(2, percent / 4));
  return 3 + Math.floor(Math.random() * 3);
}

/** The generic protocol: submit, then probe every 3 s until done, failed or out of budget. */
export async function generateVideo(model: ResolvedModel, input: JobInput): Promise<VideoResult> {
  const image = input.firstFrame || input.refImage;
  if (image && !/^(https?:\/\/|data:image\/)/i.test(image)) {
    throw new AiError('param', gatewayText.needPublicImage);
  }
  const body: Json = {
    model: model.realModelId,
    prompt: input.prompt,
    duration: input.duration ?? 5,
    resolution: input.resolution,
  };
  if (image) {
    body.image_url = image;
    body.first_frame_image = image;
    body.reference_image = image;
  }
  if (isFiniteNumber(input.fps)) body.fps = input.fps;
  if (isFiniteNumber(input.motionScale)) body.motion_scale = input.motionScale;
  if (isFiniteNumber(input.refSimilarity)) body.ref_similarity = input.refSimilarity;

  const signal = input.signal;
  const started = Date.now();
  const answer = asRecord(
    await requestJson(`${model.baseUrl}/videos/generations`, {
      method: 'POST',
      body: JSON.stringify(body),
      headers: authHeaders(model.apiKey),
      timeoutMs: Math.min(VIDEO_SUBMIT_TIMEOUT_MS, input.budgetMs),
      ...(signal ? { signal } : {}),
    }),
  );
  const entry = firstDataEntry(answer);
  const immediate =
    acceptMediaUrl(entry.url) ??
    acceptMediaUrl(asRecord(answer.output).url) ??
    acceptMediaUrl(answer.url) ??
    acceptMediaUrl(asRecord(answer.result).url);
  if (immediate) {
    emit(input.onProgress, successEvent);
    return { url: immediate, model: nonEmptyText(answer.model) ?? model.realModelId };
  }
  const dataList = Array.isArray(answer.data) ? answer.data : [];
  const jobId =
    idText(answer.task_id) ?? idText(answer.id) ?? idText(answer.job_id) ?? idText(asRecord(dataList[0]).id);
  if (!jobId) throw new AiError('unknown', gatewayText.videoNoResult);
  emit(input.onProgress, {
    stage: 'submitted',
    overallPercent: PROGRESS_AFTER_SUBMIT,
    stageText: gatewayText.videoSubmitted(jobId),
    jobId,
    jobPath: model.baseUrl,
  });

  return pollGenericJob({
    jobPath: model.baseUrl,
    apiKey: model.apiKey,
    jobId,
    modelName: model.realModelId,
    startedAt: started,
    budgetMs: input.budgetMs,
    onProgress: input.onProgress,
    signal,
    resumed: false,
  });
}

/** A submitted job, polled until it ends or its budget (counted from `startedAt`) runs out. */
interface JobPoll {
  /** Generic jobs: the base address the status paths hang off; Kling: the mode's job path. */
  jobPath: string;
  apiKey: string;
  jobId: string;
  modelName: string;
  startedAt: number;
  budgetMs: number;
  onProgress?: ProgressListener | undefined;
  signal?: AbortSignal | undefined;
  /** A job saved before the program closed and polled again, without a submit. */
  resumed: boolean;
}

/** The generic protocol's polling: one status probe every 3 s. */
async function pollGenericJob(poll: JobPoll): Promise<VideoResult> {
  const { signal } = poll;
  let progress = PROGRESS_AFTER_SUBMIT;
  while (Date.now() - poll.startedAt < poll.budgetMs) {
    if (signal?.aborted) throw cancelled();
    const probe = await probeVideoTask(poll.jobPath, poll.apiKey, poll.jobId, signal);
    if (probe.kind === 'failed') throw new AiError('unknown', probe.error || gatewayText.videoFailed);
    if (probe.kind === 'done') {
      emit(poll.onProgress, successEvent);
      return { url: probe.url, model: poll.modelName };
    }
    progress = Math.min(PROGRESS_CAP, progress + (poll.resumed ? 3 : progressStep(probe.percent)));
    const waiting = probe.stage === 'submitted' ? gatewayText.videoQueued : gatewayText.videoRunning;
    const event: GenerationProgress = {
      stage: probe.stage,
      overallPercent: progress,
      stageText: probe.text ?? (poll.resumed ? gatewayText.videoResuming : waiting),
    };
    if (probe.percent !== undefined) event.percent = probe.percent;
    emit(poll.onProgress, event);
    await waitOrAbort(VIDEO_POLL_MS, signal);
  }
  throw new AiError(
    'timeout',
    poll.resumed
      ? gatewayText.resumeTimeout(poll.jobId)
      : gatewayText.videoTimeout(Math.floor(poll.budgetMs / 1000), poll.jobId),
  );
}

/** Kling's polling: the job's own path every 3 s. */
async function pollKling(poll: JobPoll): Promise<VideoResult> {
  const { signal } = poll;
  let progress = PROGRESS_AFTER_SUBMIT;
  while (Date.now() - poll.startedAt < poll.budgetMs) {
    if (signal?.aborted) throw cancelled();
    const answer = asRecord(
      await requestJson(`${poll.jobPath}/${encodeURIComponent(poll.jobId)}`, {
        headers: authHeaders(poll.apiKey),
        timeoutMs: KLING_STATUS_TIMEOUT_MS,
        ...(signal ? { signal } : {}),
      }),
    );
    const data = asRecord(answer.data);
    const status = String(data.task_status ?? '').toLowerCase();
    if (status === 'succeed') {
      const videos = asRecord(data.task_result).videos;
      const url = acceptMediaUrl(asRecord(Array.isArray(videos) ? videos[0] : undefined).url);
      if (!url) throw new AiError('unknown', gatewayText.klingNoVideo);
      emit(poll.onProgress, successEvent);
      return { url, model: poll.modelName };
    }
    if (status === 'failed') {
      throw new AiError('unknown', nonEmptyText(data.task_status_msg) ?? gatewayText.klingFailed);
    }
    progress = Math.min(PROGRESS_CAP, progress + 4);
    const queued = status === 'submitted';
    const event: GenerationProgress = {
      stage: queued ? 'submitted' : 'processing',
      overallPercent: progress,
      stageText: queued
        ? gatewayText.videoQueued
        : poll.resumed
          ? gatewayText.videoResuming
          : gatewayText.videoRunning,
    };
    if (poll.resumed) {
      event.jobId = poll.jobId;
      event.jobPath = poll.jobPath;
    }
    emit(poll.onProgress, event);
    await waitOrAbort(VIDEO_POLL_MS, signal);
  }
  throw new AiError(
    'timeout',
    poll.resumed ? gatewayText.resumeTimeout(poll.jobId) : gatewayText.klingTimeout(poll.jobId),
  );
}

/** What a resume gets: the saved job's path, the key, job id, model name, budget, listener and signal. */
type ResumeArgs = [
  jobPath: string,
  apiKey: string,
  jobId: string,
  modelName: string,
  budgetMs: number,
  onProgress: ProgressListener | undefined,
  signal: AbortSignal | undefined,
];

const resumedPoll = (
  [jobPath, apiKey, jobId, modelName, budgetMs, onProgress, signal]: ResumeArgs,
): JobPoll => ({
  jobPath: jobPath.replace(/\/+$/, ''),
  apiKey,
  jobId,
  modelName,
  startedAt: Date.now(),
  budgetMs,
  onProgress,
  signal,
  resumed: true,
});

/** Polls a saved generic job again, without a submit. */
export function resumeVideoTask(...args: ResumeArgs): Promise<VideoResult> {
  return pollGenericJob(resumedPoll(args));
}

/** Polls a saved Kling job again at its stored path. */
export async function resumeKlingVideo(...args: ResumeArgs): Promise<VideoResult> {
  const poll = resumedPoll(args);
  if (!/^https?:\/\//i.test(poll.jobPath)) throw new AiError('param', gatewayText.klingNoPath);
  return pollKling(poll);
}

/** Kling's protocol: submit at the provider root, then poll the mode's path every 3 s. */
export async function generateKlingVideo(model: ResolvedModel, input: JobInput): Promise<VideoResult> {
  const root = providerRoot(model.baseUrl);
  const image = input.firstFrame || input.refImage;
  const mode = image ? 'image2video' : 'text2video';
  const body: Json = {
    model_name: model.realModelId,
    prompt: input.prompt,
    duration: String(input.duration ?? 5),
    mode: /1080p|2k|4k/i.test(input.resolution) ? 'pro' : 'std',
    aspect_ratio: input.ratio || '16:9',
  };
  const negative = (input.negativePrompt ?? '').trim();
  if (negative) body.negative_prompt = negative;
  if (image) body.image = image;
  const jobPath = `${root}/kling/v1/videos/${mode}`;
  const answer = asRecord(
    await requestJson(jobPath, {
      method: 'POST',
      body: JSON.stringify(body),
      headers: authHeaders(model.apiKey),
      timeoutMs: VIDEO_SUBMIT_TIMEOUT_MS,
      ...(input.signal ? { signal: input.signal } : {}),
    }),
  );
  if (answer.code !== undefined && answer.code !== null && answer.code !== 0) {
    throw new AiError('param', nonEmptyText(answer.message) ?? gatewayText.klingSubmitFailed);
  }
  const taskId = idText(asRecord(answer.data).task_id);
  if (!taskId) throw new AiError('unknown', gatewayText.klingNoTaskId);
  emit(input.onProgress, {
    stage: 'submitted',
    overallPercent: PROGRESS_AFTER_SUBMIT,
    stageText: gatewayText.videoSubmitted(taskId),
    jobId: taskId,
    jobPath,
  });
  return pollKling({
    jobPath,
    apiKey: model.apiKey,
    jobId: taskId,
    modelName: model.realModelId,
    startedAt: Date.now(),
    budgetMs: input.budgetMs,
    onProgress: input.onProgress,
    signal: input.signal,
    resumed: false,
  });
}

export interface RunVideoOptions {
  prompt: string;
  extra?: VideoExtra;
  signal?: AbortSignal;
  taskKey?: string;
}

/** Runs a new video job for a node, registered under its id while it runs. */
export async function runVideoTask(
  model: ResolvedModel,
  { prompt, extra = {}, signal, taskKey }: RunVideoOptions,
): Promise<VideoResult> {
  if (model.isMock) throw new AiError('config', gatewayText.demoVideo(model.mockReason ?? ''));
  assertKeyUsable(model);
  let controller: AbortController | undefined;
  let unlink = () => {};
  if (taskKey !== undefined) {
    controller = runningTasks().register(taskKey);
    if (!controller) throw new AiError('param', gatewayText.taskRunning);
    unlink = linkAbort(signal, controller);
  }
  const jobSignal = controller?.signal ?? signal;
  try {
    const firstFrame = await normalizeMediaUrl(extra.thumbnailUrl);
    const refImage = await normalizeMediaUrl(extra.sref);
    const input: JobInput = {
      prompt,
      resolution: normalizeResolution(extra.resolution),
      budgetMs: VIDEO_BUDGET_MS,
    };
    if (firstFrame) input.firstFrame = firstFrame;
    if (refImage) input.refImage = refImage;
    if (extra.duration !== undefined && extra.duration !== null && extra.duration !== '') input.duration = extra.duration;
    if (extra.ratio) input.ratio = extra.ratio;
    if (extra.negativePrompt) input.negativePrompt = extra.negativePrompt;
    if (isFiniteNumber(extra.fps)) input.fps = extra.fps;
    if (isFiniteNumber(extra.motionScale)) input.motionScale = extra.motionScale;
    if (isFiniteNumber(extra.refSimilarity)) input.refSimilarity = extra.refSimilarity;
    if (extra.onProgress) input.onProgress = extra.onProgress;
    if (jobSignal) input.signal = jobSignal;
    return /^kling/i.test(model.realModelId) ? await generateKlingVideo(model, input) : await generateVideo(model, input);
  } finally {
    unlink();
    if (controller && taskKey !== undefined) runningTasks().release(taskKey, controller);
  }
}

export interface ResumeVideoJobOptions {
  jobId: string;
  jobProvider?: string;
  jobPath?: string;
  modelId?: string;
  onProgress?: ProgressListener;
  taskKey?: string;
  timeoutMs?: number;
}

function originOf(address: string): string | undefined {
  if (!/^https?:\/\//i.test(address)) return undefined;
  try {
    return new URL(address).origin;
  } catch {
    return undefined;
  }
}

/**
 * Resumes a job saved before the program closed. The key of the model
 * resolved now is sent only to the host that model is configured for: a saved
 * poll address on another origin (or not http(s) at all) is refused.
 */
export async function resumeVideoJob({
  jobId,
  jobProvider,
  jobPath,
  modelId,
  onProgress,
  taskKey,
  timeoutMs = VIDEO_BUDGET_MS,
}: ResumeVideoJobOptions): Promise<VideoResult> {
  const model = resolveModel({ category: 'video', ref: modelId ?? null });
  if (model.isMock) throw new AiError('config', gatewayText.resumeDemo(model.mockReason ?? ''));
  assertKeyUsable(model);
  if (taskKey !== undefined && runningTasks().has(taskKey)) throw new AiError('param', gatewayText.taskRunning);

  const path = (jobPath ?? '').trim();
  const kling = jobProvider === 'kling' && path !== '';
  if (path) {
    const expected = originOf(kling ? providerRoot(model.baseUrl) : model.baseUrl);
    const actual = originOf(path);
    if (!expected || actual !== expected) throw new AiError('config', gatewayText.resumeForeignHost);
  }

  const controller = taskKey !== undefined ? runningTasks().register(taskKey)! : new AbortController();
  try {
    const args: ResumeArgs = [path || model.baseUrl, model.apiKey, jobId, model.realModelId, timeoutMs, onProgress, controller.signal];
    return kling ? await resumeKlingVideo(...args) : await resumeVideoTask(...args);
  } finally {
    if (taskKey !== undefined) runningTasks().release(taskKey, controller);
  }
}
