import { AiError } from './aiError';
import { asRecord, nonEmptyText, type Json } from './answerFields';
import { gatewayText } from './catalogue';
import { bytesToBase64 } from './demo';
import { acceptMediaUrl, blobToDataUrl } from './media';
import { assertKeyUsable, type ResolvedModel } from './models';
import { ownEntry } from './ownEntry';
import { authHeaders, requestBlob, requestJson } from './request';

export interface ChatMessage {
  role: string;
  content: string;
}


/** The base address without trailing slashes and without a final "/v1". */
export function providerRoot(baseUrl: string): string {
  return baseUrl.replace(/\/+$/, '').replace(/\/v1$/, '');
}

function jsonPost(model: ResolvedModel, body: unknown, timeoutMs: number, signal?: AbortSignal) {
  assertKeyUsable(model);
  const options = {
    method: 'POST',
    body: JSON.stringify(body),
    headers: authHeaders(model.apiKey),
    timeoutMs,
  };
  return signal ? { ...options, signal } : options;
}

export interface ChatCompletionOptions {
  model: ResolvedModel;
  messages: ChatMessage[];
  temperature?: number;
  maxTokens?: number;
  timeoutMs?: number;
  retries?: number;
  signal?: AbortSignal;
}

export async function chatCompletion({
  model,
  messages,
  temperature = 0.7,
  maxTokens = 2048,
  timeoutMs = 60_000,
  retries = 0,
  signal,
}: ChatCompletionOptions): Promise<{ content: string; model: string }> {
  const answer = asRecord(
    await requestJson(`${model.baseUrl}/chat/completions`, {
      ...jsonPost(
        model,
        { model: model.realModelId, messages, temperature, max_tokens: maxTokens, stream: false },
        timeoutMs,
        signal,
      ),
      retries,
    }),
  );
  const choices = Array.isArray(answer.choices) ? answer.choices : [];
  const raw = asRecord(asRecord(choices[0]).message).content;
  if (raw === undefined || raw === null || raw === '') throw new AiError('unknown', gatewayText.emptyChat);
  let content: string;
  if (typeof raw === 'string') content = raw;
  else if (Array.isArray(raw)) content = raw.map((part) => { const text = asRecord(part).text; return typeof text === 'string' ? text : ''; }).join('');
  else content = typeof raw === 'object' ? JSON.stringify(raw) : String(raw);
  if (content.trim() === '') throw new AiError('unknown', gatewayText.emptyChat);
  return { content, model: nonEmptyText(answer.model) ?? model.realModelId };
}

const QUALITY: Record<string, string> = {
  标准: 'standard',
  中: 'standard',
  高: 'hd',
  HD: 'hd',
  极致高清: 'hd',
};

export function mapImageQuality(value: string | undefined | null): string | undefined {
  if (!value) return undefined;
  return ownEntry(QUALITY, value) ?? value;
}

const RATIO_SIZE: Record<string, string> = {
  '1:1': '1024x1024',
  '4:3': '1024x768',
  '3:4': '768x1024',
  '16:9': '1344x768',
  '9:16': '768x1344',
  '21:9': '1536x640',
};

export function imageSizeFor(extra: { ratio?: unknown; resolution?: unknown } = {}): string {
  const ratio = typeof extra.ratio === 'string' ? extra.ratio : '';
  const value = ratio || (typeof extra.resolution === 'string' ? extra.resolution : '');
  if (/^\d+x\d+$/.test(value)) return value;
  return ownEntry(RATIO_SIZE, value) ?? '1024x768';
}

export function normalizeResolution(value: unknown): string {
  const text = typeof value === 'string' ? value.trim() : '';
  if (!text) return '720p';
  if (/^\d{3,4}p$/i.test(text)) return text.toLowerCase();
  const table: Record<string, string> = { '1K': '720p', '2K': '1080p', '4K': '4k', SD: '480p', HD: '1080p' };
  return ownEntry(table, text.toUpperCase()) ?? '720p';
}

export interface GenerateImagesOptions {
  model: ResolvedModel;
  prompt: string;
  negativePrompt?: string;
  size?: string;
  n?: number;
  quality?: string;
  sref?: string;
  timeoutMs?: number;
  signal?: AbortSignal;
}

export async function generateImages({
  model,
  prompt,
  negativePrompt,
  size = '1024x768',
  n = 1,
  quality,
  sref,
  timeoutMs = 90_000,
  signal,
}: GenerateImagesOptions): Promise<{ urls: string[]; model: string }> {
  const body: Json = { model: model.realModelId, prompt, size, n };
  if (negativePrompt) body.negative_prompt = negativePrompt;
  const mappedQuality = mapImageQuality(quality);
  if (mappedQuality) body.quality = mappedQuality;
  if (sref) body.sref = sref;
  const answer = asRecord(
    await requestJson(`${model.baseUrl}/images/generations`, jsonPost(model, body, timeoutMs, signal)),
  );
  const data = Array.isArray(answer.data) ? answer.data : [];
  const urls: string[] = [];
  for (const entry of data) {
    const record = asRecord(entry);
    const url = nonEmptyText(record.url);
    const b64 = nonEmptyText(record.b64_json);
    const address = url !== undefined ? acceptMediaUrl(url) : b64 !== undefined ? `data:image/png;base64,${b64}` : undefined;
    if (address) urls.push(address);
  }
  if (urls.length === 0) throw new AiError('unknown', gatewayText.emptyImages);
  return { urls, model: nonEmptyText(answer.model) ?? model.realModelId };
}

const VOICES: Record<string, { speech: string; minimax: string }> = {
  温柔女声: { speech: 'nova', minimax: 'female-shaonv' },
  沉稳男声: { speech: 'onyx', minimax: 'male-qn-qingse' },
  少女音: { speech: 'shimmer', minimax: 'female-shaonv' },
  少年音: { speech: 'echo', minimax: 'male-qn-jingying' },
  旁白解说: { speech: 'fable', minimax: 'audiobook_male_1' },
  古风女声: { speech: 'alloy', minimax: 'female-yujie' },
  Friendly_Person: { speech: 'nova', minimax: 'female-shaonv' },
};

export function speechVoice(voice: string | undefined | null): string {
  const trimmed = (voice ?? '').trim();
  if (!trimmed) return 'alloy';
  return VOICES[trimmed]?.speech ?? trimmed;
}

export function minimaxVoice(voice: string | undefined | null): string {
  if (!voice) return 'male-qn-qingse';
  return Object.hasOwn(VOICES, voice) ? VOICES[voice]!.minimax : 'male-qn-qingse';
}

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

export interface SpeechOptions {
  model: ResolvedModel;
  input: string;
  voice?: string;
  speechRate?: number;
  responseFormat?: string;
  timeoutMs?: number;
  signal?: AbortSignal;
}

/**
 * OpenAI-compatible speech. The audio comes back as a data address so that it
 * survives a restart like every other result.
 */
export async function synthesizeSpeech({
  model,
  input,
  voice,
  speechRate,
  responseFormat = 'mp3',
  timeoutMs = 60_000,
  signal,
}: SpeechOptions): Promise<{ url: string; model: string }> {
  const body: Json = { model: model.realModelId, input, voice: speechVoice(voice), response_format: responseFormat };
  if (typeof speechRate === 'number' && Number.isFinite(speechRate) && speechRate > 0) {
    body.speed = clamp(speechRate, 0.25, 4);
  }
  const blob = await requestBlob(`${model.baseUrl}/audio/speech`, jsonPost(model, body, timeoutMs, signal));
  if (blob.size === 0) throw new Error(gatewayText.emptySpeech);
  const refusal = await notAudio(blob);
  if (refusal !== undefined) throw new AiError('unknown', refusal);
  return { url: await blobToDataUrl(blob, 'audio/mpeg'), model: model.realModelId };
}

/** Longest text of an answer body that a failure quotes. */
const quotedLimit = 300;

/**
 * The message of a speech answer that is not sound, or undefined for sound.
 * Some endpoints and proxies answer a refusal with status 200 and a JSON
 * error or an HTML page; that is a failure with the body's message, never a
 * result. A body without a telling content type is judged by its first bytes.
 */
async function notAudio(blob: Blob): Promise<string | undefined> {
  const type = blob.type.toLowerCase();
  if (type.startsWith('audio/') || type.startsWith('video/')) return undefined;
  if (!/json|xml|html|^text\//.test(type)) {
    const head = new TextDecoder().decode(new Uint8Array(await blob.slice(0, 64).arrayBuffer())).trimStart();
    if (!/^[{[<]/.test(head)) return undefined;
  }
  return answerBodyMessage(await blob.text());
}

/** The message a JSON error record or an HTML page carries; a fixed text when it carries none. */
export function answerBodyMessage(text: string): string {
  let message: string | undefined;
  try {
    const record = asRecord(JSON.parse(text));
    const error = record.error;
    message =
      nonEmptyText(error) ??
      nonEmptyText(asRecord(error).message) ??
      nonEmptyText(record.message) ??
      nonEmptyText(record.msg) ??
      nonEmptyText(record.detail);
  } catch {
    const title = /<title[^>]*>([^<]*)<\/title>/i.exec(text)?.[1];
    const plain = (title ?? text.replace(/<script[\s\S]*?<\/script>|<style[\s\S]*?<\/style>|<[^>]*>/gi, ' ')).replace(/\s+/g, ' ').trim();
    message = plain || undefined;
  }
  return message ? message.slice(0, quotedLimit) : gatewayText.speechNotAudio;
}

/** Bytes of an even-length hexadecimal text, or undefined when the text is not that. */
export function hexToBytes(hex: string): Uint8Array | undefined {
  if (hex.length === 0 || hex.length % 2 !== 0 || !/^[0-9a-f]+$/i.test(hex)) return undefined;
  const bytes = new Uint8Array(hex.length / 2);
  for (let i = 0; i < bytes.length; i++) bytes[i] = parseInt(hex.slice(i * 2, i * 2 + 2), 16);
  return bytes;
}

export async function synthesizeMinimaxSpeech({
  model,
  input,
  voice,
  speechRate,
  timeoutMs = 60_000,
  signal,
}: Omit<SpeechOptions, 'responseFormat'>): Promise<{ url: string; model: string }> {
  const speed = clamp(typeof speechRate === 'number' && Number.isFinite(speechRate) ? speechRate : 1, 0.5, 2);
  const body = {
    model: model.realModelId,
    text: input,
    stream: false,
    voice_setting: { voice_id: minimaxVoice(voice), speed },
    audio_setting: { format: 'mp3', sample_rate: 32000, bitrate: 128000 },
  };
  const answer = asRecord(
    await requestJson(
      `${providerRoot(model.baseUrl)}/minimax/v1/t2a_v2`,
      jsonPost(model, body, timeoutMs, signal),
    ),
  );
  const base = asRecord(answer.base_resp);
  if (base.status_code !== undefined && base.status_code !== null && base.status_code !== 0) {
    throw new AiError('param', nonEmptyText(base.status_msg) ?? gatewayText.minimaxFailed);
  }
  const audio = asRecord(answer.data).audio;
  const bytes = typeof audio === 'string' ? hexToBytes(audio) : undefined;
  if (!bytes) throw new AiError('unknown', gatewayText.minimaxNoAudio);
  return { url: `data:audio/mp3;base64,${bytesToBase64(bytes)}`, model: model.realModelId };
}
