import { nonEmptyText } from './answerFields';
import { gatewayText } from './catalogue';
import {
  chatCompletion,
  generateImages,
  imageSizeFor,
  synthesizeMinimaxSpeech,
  synthesizeSpeech,
  type ChatMessage,
} from './clients';
import { demoAudio, demoImage, demoText } from './demo';
import { normalizeMediaUrl } from './media';
import { assertKeyUsable, kindCategory, type ModelCategory, type NodeKind } from './models';
import { authHeaders, requestJson } from './request';
import { resolveModel } from './resolve';
import { runVideoTask, type VideoExtra } from './video';

export interface DispatchExtra extends VideoExtra {
  quantity?: string | number;
  quality?: string;
  voice?: string;
  speechRate?: number;
  [member: string]: unknown;
}

export interface DispatchRequest {
  kind: NodeKind | string;
  prompt: string;
  modelId?: string;
  extra?: DispatchExtra;
  signal?: AbortSignal;
  taskKey?: string;
}

export interface DispatchResult {
  value: string;
  values?: string[];
  model: string;
  category: ModelCategory;
  isMock: boolean;
  mockReason?: string;
  fellBackFrom?: string;
}

function imageCount(quantity: unknown): number {
  if (quantity === undefined || quantity === null || quantity === '') return 1;
  const n = parseInt(String(quantity), 10);
  if (!Number.isFinite(n)) return 1;
  return Math.min(4, Math.max(1, n));
}

/** Runs one node's request with the model its reference resolves to, or the demo output. */
export async function dispatchGeneration(request: DispatchRequest): Promise<DispatchResult> {
  const category = kindCategory(request.kind);
  const model = resolveModel({ category, ref: request.modelId ?? null });
  assertKeyUsable(model);
  const extra: DispatchExtra = request.extra ?? {};
  const signal = request.signal;
  const base = (): Pick<DispatchResult, 'category' | 'isMock' | 'mockReason' | 'fellBackFrom'> => {
    const out: Pick<DispatchResult, 'category' | 'isMock' | 'mockReason' | 'fellBackFrom'> = {
      category,
      isMock: model.isMock,
    };
    if (model.isMock) out.mockReason = model.mockReason ?? '';
    if (model.fellBackFrom !== undefined) out.fellBackFrom = model.fellBackFrom;
    return out;
  };
  const demo = (value: string): DispatchResult => ({ value, model: 'mock', ...base() });

  switch (category) {
    case 'chat': {
      if (model.isMock) return demo(demoText(model, request.prompt));
      const answer = await chatCompletion({
        model,
        messages: [{ role: 'user', content: request.prompt }],
        ...(signal ? { signal } : {}),
      });
      return { value: answer.content, model: answer.model, ...base() };
    }
    case 'image': {
      const n = imageCount(extra.quantity);
      if (model.isMock) return demo(demoImage(model, request.prompt));
      const options: Parameters<typeof generateImages>[0] = {
        model,
        prompt: request.prompt,
        size: imageSizeFor(extra),
        n,
      };
      const negative = nonEmptyText(extra.negativePrompt);
      if (negative) options.negativePrompt = negative;
      const quality = nonEmptyText(extra.quality);
      if (quality) options.quality = quality;
      // A stored reference (an offloaded picture) is read back like a video job's picture inputs.
      const sref = await normalizeMediaUrl(nonEmptyText(extra.sref));
      if (sref) options.sref = sref;
      if (signal) options.signal = signal;
      const answer = await generateImages(options);
      const result: DispatchResult = { value: answer.urls[0]!, model: answer.model, ...base() };
      if (answer.urls.length > 1) result.values = answer.urls;
      return result;
    }
    case 'audio': {
      if (model.isMock) return demo(demoAudio());
      const options = {
        model,
        input: request.prompt,
        ...(typeof extra.voice === 'string' ? { voice: extra.voice } : {}),
        ...(typeof extra.speechRate === 'number' ? { speechRate: extra.speechRate } : {}),
        ...(signal ? { signal } : {}),
      };
      const answer = /^speech-/i.test(model.realModelId)
        ? await synthesizeMinimaxSpeech(options)
        : await synthesizeSpeech(options);
      return { value: answer.url, model: answer.model, ...base() };
    }
    case 'video': {
      const answer = await runVideoTask(model, {
        prompt: request.prompt,
        extra,
        ...(signal ? { signal } : {}),
        ...(request.taskKey !== undefined ? { taskKey: request.taskKey } : {}),
      });
      return { value: answer.url, model: answer.model, ...base() };
    }
  }
}

export interface ChatCompleteOptions {
  messages: ChatMessage[];
  modelId?: string;
  temperature?: number;
  maxTokens?: number;
  timeoutMs?: number;
  signal?: AbortSignal;
}

/** The chat call of the copilot and the prompt optimiser. */
export async function chatComplete({
  messages,
  modelId,
  temperature,
  maxTokens,
  timeoutMs,
  signal,
}: ChatCompleteOptions): Promise<{ content: string; model: string }> {
  const model = resolveModel({ category: 'chat', ref: modelId ?? null });
  assertKeyUsable(model);
  if (model.isMock) {
    const lastUser = [...messages].reverse().find((m) => m.role === 'user');
    return { content: demoText(model, lastUser?.content ?? ''), model: 'mock' };
  }
  return chatCompletion({
    model,
    messages,
    ...(temperature !== undefined ? { temperature } : {}),
    ...(maxTokens !== undefined ? { maxTokens } : {}),
    ...(timeoutMs !== undefined ? { timeoutMs } : {}),
    ...(signal ? { signal } : {}),
  });
}

export interface ConnectionTestResult {
  ok: boolean;
  msg: string;
}

/** The settings dialog's connection test; never rejects. */
export async function testConnection(input: {
  baseUrl?: string;
  apiKey?: string;
  modelId?: string;
}): Promise<ConnectionTestResult> {
  const base = (input.baseUrl ?? '').trim().replace(/\/+$/, '');
  const key = (input.apiKey ?? '').trim();
  const modelId = (input.modelId ?? '').trim();
  if (!base) return { ok: false, msg: gatewayText.needBaseUrl };
  if (!key) return { ok: false, msg: gatewayText.needApiKey };
  const headers = authHeaders(key);

  try {
    const list = (await requestJson(`${base}/models`, { headers, timeoutMs: 8_000, retries: 1 })) as {
      data?: unknown;
    } | null;
    if (list && Array.isArray(list.data)) {
      if (modelId) {
        const ids = list.data
          .map((entry) => (entry && typeof entry === 'object' ? (entry as { id?: unknown }).id : undefined))
          .filter((id): id is string => typeof id === 'string' && id !== '');
        if (ids.includes(modelId)) return { ok: true, msg: gatewayText.connectionFoundModel(modelId, ids.length) };
      } else {
        return { ok: true, msg: gatewayText.connectionModelCount(list.data.length) };
      }
    }
  } catch {
    // fall through to the test chat
  }

  const model = modelId || 'gpt-4o-mini';
  try {
    const answer = (await requestJson(`${base}/chat/completions`, {
      method: 'POST',
      headers,
      timeoutMs: 10_000,
      body: JSON.stringify({ model, messages: [{ role: 'user', content: 'hi' }], max_tokens: 1, stream: false }),
    })) as { choices?: unknown } | null;
    if (answer && Array.isArray(answer.choices)) return { ok: true, msg: gatewayText.connectionChatOk(model) };
    return { ok: false, msg: gatewayText.connectionNoChoices };
  } catch (failure) {
    const message = failure instanceof Error ? failure.message : '';
    return { ok: false, msg: message || gatewayText.connectionFailed };
  }
}

/**
 * Rewrites a prompt with the chat model. Refuses in demo mode: the demo text
 * must never replace what the user wrote.
 */
export async function optimizePrompt(input: string): Promise<string> {
  const kept = input.trim().slice(0, 2000);
  if (!kept) throw new Error(gatewayText.promptEmpty);
  if (resolveModel({ category: 'chat' }).isMock) throw new Error(gatewayText.optimizerDemo);
  const answer = await chatComplete({
    messages: [
      { role: 'system', content: gatewayText.optimizerSystem },
      { role: 'user', content: kept },
    ],
    maxTokens: 512,
  });
  const rewritten = answer.content.trim();
  if (!rewritten) throw new Error(gatewayText.optimizerEmpty);
  return rewritten;
}


