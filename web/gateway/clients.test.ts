import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  chatCompletion,
  generateImages,
  hexToBytes,
  imageSizeFor,
  normalizeResolution,
  providerRoot,
  synthesizeMinimaxSpeech,
  synthesizeSpeech,
} from './clients';
import { chatComplete, dispatchGeneration, optimizePrompt, testConnection } from './dispatch';
import { initBlobRefCache, storeBlob } from './mediaStore';
import type { ModelSettings } from './models';
import { failOf, json, realModel, stubFetch, text } from './testSupport';

const settingsState = vi.hoisted(() => ({ current: {} as unknown }));
vi.mock('../settings/settingsStore', () => ({ useSettingsStore: { getState: () => settingsState.current } }));

const configured = (modelIds: Partial<Record<'chat' | 'image' | 'audio', string>> = {}): ModelSettings => ({
  globalApi: { baseUrl: 'https://api.test/v1', apiKey: 'sk-1' },
  modelConfigs: {
    chat: [{ id: 'chat-default', name: 'Chat', useGlobal: true, modelId: modelIds.chat ?? 'deepseek-chat', enabled: true }],
    image: [{ id: 'image-default', name: 'Img', useGlobal: true, modelId: modelIds.image ?? 'flux', enabled: true }],
    audio: [{ id: 'audio-default', name: 'Voice', useGlobal: true, modelId: modelIds.audio ?? 'tts-1', enabled: true }],
  },
});

beforeEach(() => {
  settingsState.current = configured();
});
afterEach(() => vi.unstubAllGlobals());

describe('lookup rules', () => {
  it.each([
    [{ ratio: '9:16' }, '768x1344'],
    [{ ratio: '21:9' }, '1536x640'],
    [{ ratio: '1536x640' }, '1536x640'],
    [{ ratio: '2:3' }, '1024x768'],
    [{ ratio: '', resolution: '512x512' }, '512x512'],
    [{}, '1024x768'],
  ])('imageSizeFor(%o) = %s', (extra, size) => expect(imageSizeFor(extra)).toBe(size));

  it.each([
    [undefined, '720p'],
    ['1080P', '1080p'],
    ['2160p', '2160p'],
    ['1k', '720p'],
    ['2K', '1080p'],
    ['4k', '4k'],
    ['sd', '480p'],
    ['HD', '1080p'],
    ['8K', '720p'],
    ['10p', '720p'],
  ])('normalizeResolution(%s) = %s', (value, expected) => expect(normalizeResolution(value)).toBe(expected));

  it.each([
    ['https://x.test/v1', 'https://x.test'],
    ['https://x.test/v1/', 'https://x.test'],
    ['https://x.test/api', 'https://x.test/api'],
    ['https://x.test/v1beta', 'https://x.test/v1beta'],
  ])('providerRoot(%s) = %s', (base, root) => expect(providerRoot(base)).toBe(root));

  it.each([
    ['0aff10', [0x0a, 0xff, 0x10]],
    ['ABC', undefined],
    ['zz', undefined],
    ['', undefined],
  ])('hexToBytes(%s)', (hex, bytes) => {
    const out = hexToBytes(hex);
    expect(out ? Array.from(out) : undefined).toEqual(bytes);
  });
});

describe('chat', () => {
  it.each([
    ['a text', 'hello', 'hello'],
    ['parts', [{ text: 'a' }, { type: 'image' }, { text: 'b' }], 'ab'],
    ['leading blanks kept', '  hi', '  hi'],
  ])('content as %s', async (_label, content, expected) => {
    const { seen } = stubFetch(() => json(200, { model: 'answering-model', choices: [{ message: { content } }] }));
    const answer = await chatCompletion({ model: realModel(), messages: [{ role: 'user', content: 'q' }] });
    expect(answer).toEqual({ content: expected, model: 'answering-model' });
    expect(seen[0]!.url).toBe('https://api.example.test/v1/chat/completions');
    expect(seen[0]!.body).toEqual({
      model: 'test-model',
      messages: [{ role: 'user', content: 'q' }],
      temperature: 0.7,
      max_tokens: 2048,
      stream: false,
    });
  });

  it.each([
    ['blanks', { choices: [{ message: { content: '  ' } }] }],
    ['no choices', {}],
    ['empty parts', { choices: [{ message: { content: [{}] } }] }],
  ])('%s fail with "模型返回内容为空"', async (_label, answer) => {
    stubFetch(() => json(200, answer));
    const error = await failOf(chatCompletion({ model: realModel(), messages: [] }));
    expect([error.kind, error.message]).toEqual(['unknown', '模型返回内容为空']);
  });
});

describe('images', () => {
  it('dispatch sends n, size, quality, negative prompt and sref, and returns every address', async () => {
    const urls = [1, 2, 3, 4].map((i) => `https://cdn.test/${i}.png`);
    const { seen } = stubFetch(() => json(200, { data: urls.map((url) => ({ url })) }));
    const result = await dispatchGeneration({
      kind: 'image',
      prompt: '猫',
      extra: { quantity: '4', ratio: '9:16', quality: '极致高清', negativePrompt: '模糊', sref: 'asset:whatever' },
    });
    expect(seen[0]!.headers.authorization).toBe('Bearer sk-1');
    expect(seen[0]!.body).toEqual({
      model: 'flux',
      prompt: '猫',
      size: '768x1344',
      n: 4,
      quality: 'hd',
      negative_prompt: '模糊',
      sref: 'asset:whatever',
    });
    expect(result).toEqual({ value: urls[0], values: urls, model: 'flux', category: 'image', isMock: false });
  });

  it('a style reference held in the browser database is sent as its stored data address', async () => {
    initBlobRefCache();
    const dataUrl = 'data:image/png;base64,iVBORw0KGgo=';
    const ref = await storeBlob(dataUrl);
    const { seen } = stubFetch(() => json(200, { data: [{ url: 'https://cdn.test/1.png' }] }));
    await dispatchGeneration({ kind: 'image', prompt: 'p', extra: { sref: ref! } });
    expect((seen[0]!.body as { sref: string }).sref).toBe(dataUrl);
  });

  it.each([
    ['abc', 1],
    ['9', 4],
    ['0', 1],
    [undefined, 1],
  ])('quantity %s sends n %i', async (quantity, n) => {
    const { seen } = stubFetch(() => json(200, { data: [{ url: 'https://cdn.test/1.png' }] }));
    const result = await dispatchGeneration({ kind: 'image', prompt: 'p', extra: quantity === undefined ? {} : { quantity } });
    expect((seen[0]!.body as { n: number }).n).toBe(n);
    expect(result).not.toHaveProperty('values');
  });

  it.each([
    ['标准', 'standard'],
    ['中', 'standard'],
    ['高', 'hd'],
    ['HD', 'hd'],
    ['ultra', 'ultra'],
  ])('quality %s is sent as %s', async (quality, sent) => {
    const { seen } = stubFetch(() => json(200, { data: [{ url: 'https://cdn.test/1.png' }] }));
    await generateImages({ model: realModel(), prompt: 'p', quality });
    expect((seen[0]!.body as { quality: string }).quality).toBe(sent);
  });

  it('sends no optional member when they are empty', async () => {
    const { seen } = stubFetch(() => json(200, { data: [{ url: 'https://cdn.test/1.png' }] }));
    await generateImages({ model: realModel(), prompt: 'p', quality: '', negativePrompt: '', sref: '' });
    expect(seen[0]!.body).toEqual({ model: 'test-model', prompt: 'p', size: '1024x768', n: 1 });
  });

  it('takes url over b64_json, b64_json as PNG data, and drops addresses of other schemes', async () => {
    stubFetch(() =>
      json(200, {
        data: [
          { url: 'https://cdn.test/a.png', b64_json: 'AAAA' },
          { b64_json: 'QkJC' },
          { url: 'javascript:alert(1)' },
          { url: 'file:///etc/passwd' },
          {},
        ],
      }),
    );
    const { urls } = await generateImages({ model: realModel(), prompt: 'p' });
    expect(urls).toEqual(['https://cdn.test/a.png', 'data:image/png;base64,QkJC']);
  });

  it('an answer with only unusable addresses is an empty result', async () => {
    stubFetch(() => json(200, { data: [{ url: 'javascript:alert(1)' }] }));
    const error = await failOf(generateImages({ model: realModel(), prompt: 'p' }));
    expect([error.kind, error.message]).toEqual(['unknown', '图片生成结果为空']);
  });
});

describe('speech', () => {
  it.each([
    [' 温柔女声 ', 10, { voice: 'nova', speed: 4 }, { voice_id: 'male-qn-qingse', speed: 2 }],
    ['温柔女声', 0, { voice: 'nova' }, { voice_id: 'female-shaonv', speed: 0.5 }],
    ['旁白解说', 0.1, { voice: 'fable', speed: 0.25 }, { voice_id: 'audiobook_male_1', speed: 0.5 }],
    ['custom-voice', undefined, { voice: 'custom-voice' }, { voice_id: 'male-qn-qingse', speed: 1 }],
    [undefined, 1.5, { voice: 'alloy', speed: 1.5 }, { voice_id: 'male-qn-qingse', speed: 1.5 }],
  ])('voice %s at rate %s', async (voice, speechRate, speech, minimax) => {
    const { seen } = stubFetch((request) =>
      request.url.includes('minimax')
        ? json(200, { base_resp: { status_code: 0 }, data: { audio: '4944' } })
        : new Response(new Uint8Array([1, 2]), { status: 200, headers: { 'Content-Type': 'audio/mpeg' } }),
    );
    const options = { model: realModel(), input: '你好', ...(voice === undefined ? {} : { voice }), ...(speechRate === undefined ? {} : { speechRate }) };
    await synthesizeSpeech(options);
    await synthesizeMinimaxSpeech(options);
    expect(seen[0]!.body).toEqual({ model: 'test-model', input: '你好', response_format: 'mp3', ...speech });
    expect(seen[1]!.body).toEqual({
      model: 'test-model',
      text: '你好',
      stream: false,
      voice_setting: minimax,
      audio_setting: { format: 'mp3', sample_rate: 32000, bitrate: 128000 },
    });
  });

  it('speech comes back as a data address that outlives the run', async () => {
    stubFetch(() => new Response(new Uint8Array([0x49, 0x44, 0x33]), { status: 200, headers: { 'Content-Type': 'audio/mpeg' } }));
    const { url } = await synthesizeSpeech({ model: realModel(), input: 'x' });
    expect(url).toBe('data:audio/mpeg;base64,SUQz');
  });

  it('empty speech is a plain error', async () => {
    stubFetch(() => new Response(new Uint8Array(0), { status: 200 }));
    const error = await failOf(synthesizeSpeech({ model: realModel(), input: 'x' }));
    expect(error.name).toBe('Error');
    expect(error.message).toBe('语音生成结果为空');
  });

  it.each([
    ['a JSON error record', 'application/json', '{"error":{"message":"quota exceeded","type":"billing"}}', 'quota exceeded'],
    ['a JSON message', 'application/json; charset=utf-8', '{"code":1,"msg":"voice not found"}', 'voice not found'],
    ['a JSON record with no message', 'application/json', '{"ok":false}', '语音接口返回的不是音频'],
    ['an HTML page', 'text/html', '<html><head><title> 502 Bad Gateway </title></head><body>x</body></html>', '502 Bad Gateway'],
    ['plain text', 'text/plain', 'rate limited, retry later', 'rate limited, retry later'],
    ['JSON with no content type', '', '  {"error":"no such model"}', 'no such model'],
  ])('a 200 answer that is %s is a failure with its message, not a sound', async (_name, type, body, message) => {
    stubFetch(() => new Response(new TextEncoder().encode(body), { status: 200, headers: type ? { 'Content-Type': type } : {} }));
    const error = await failOf(synthesizeSpeech({ model: realModel(), input: 'x' }));
    expect(error).toMatchObject({ kind: 'unknown', message });
  });

  it.each([
    ['audio/mpeg', [0xff, 0xfb, 0x90]],
    ['', [0x49, 0x44, 0x33]],
    ['application/octet-stream', [0x52, 0x49, 0x46, 0x46]],
  ])('sound with content type "%s" is kept', async (type, bytes) => {
    stubFetch(() => new Response(new Uint8Array(bytes), { status: 200, headers: type ? { 'Content-Type': type } : {} }));
    const { url } = await synthesizeSpeech({ model: realModel(), input: 'x' });
    expect(url).toMatch(/^data:(audio\/mpeg|application\/octet-stream);base64,/);
  });

  it('MiniMax is called at the root, once with "/minimax/v1/t2a_v2"', async () => {
    const { seen } = stubFetch(() => json(200, { data: { audio: '494433' } }));
    const { url } = await synthesizeMinimaxSpeech({ model: realModel({ baseUrl: 'https://mm.test/v1' }), input: 'x' });
    expect(seen[0]!.url).toBe('https://mm.test/minimax/v1/t2a_v2');
    expect(url).toBe('data:audio/mp3;base64,SUQz');
  });

  it.each([
    [{ base_resp: { status_code: 1004, status_msg: 'invalid api key' } }, 'param', 'invalid api key'],
    [{ base_resp: { status_code: 2013, status_msg: '' } }, 'param', 'MiniMax 语音合成失败'],
    [{ base_resp: { status_code: 0 }, data: {} }, 'unknown', 'MiniMax 没有返回音频数据'],
    [{ data: { audio: 'abc' } }, 'unknown', 'MiniMax 没有返回音频数据'],
    [{ data: { audio: 'zz00' } }, 'unknown', 'MiniMax 没有返回音频数据'],
    [{ data: { audio: 42 } }, 'unknown', 'MiniMax 没有返回音频数据'],
  ])('MiniMax answer %o fails as %s', async (answer, kind, message) => {
    stubFetch(() => json(200, answer));
    const error = await failOf(synthesizeMinimaxSpeech({ model: realModel(), input: 'x' }));
    expect([error.kind, error.message]).toEqual([kind, message]);
  });

  it('an audio dispatch picks MiniMax for "speech-" models and reports a fallback', async () => {
    settingsState.current = configured({ audio: 'Speech-02-hd' });
    const { seen } = stubFetch(() => json(200, { data: { audio: '4944' } }));
    const result = await dispatchGeneration({ kind: 'audio', prompt: '旁白', modelId: 'gone', extra: { voice: '少年音' } });
    expect(seen[0]!.url).toBe('https://api.test/minimax/v1/t2a_v2');
    expect(result).toEqual({
      value: 'data:audio/mp3;base64,SUQ=',
      model: 'Speech-02-hd',
      category: 'audio',
      isMock: false,
      fellBackFrom: 'gone',
    });
  });
});

describe('demo dispatch', () => {
  beforeEach(() => {
    settingsState.current = { modelConfigs: {} };
  });

  it.each([
    ['text', (v: string) => v.startsWith('【演示模式】没有可用的对话模型。')],
    ['image', (v: string) => v.startsWith('data:image/svg+xml;charset=utf-8,')],
    ['audio', (v: string) => v.startsWith('data:audio/wav;base64,')],
  ])('%s answers with demo output and sends nothing', async (kind, check) => {
    const { fn } = stubFetch(() => json(200, {}));
    const result = await dispatchGeneration({ kind, prompt: 'p', extra: { quantity: '4' } });
    expect(check(result.value)).toBe(true);
    expect(result).toMatchObject({ model: 'mock', isMock: true });
    expect(result).not.toHaveProperty('values');
    expect(fn).not.toHaveBeenCalled();
  });

  it('a demo video is refused with kind "config"', async () => {
    const error = await failOf(dispatchGeneration({ kind: 'video', prompt: 'p' }));
    expect([error.kind, error.message]).toEqual(['config', '演示模式不生成视频（没有可用的视频模型），请配置视频模型']);
  });

  it('chatComplete answers with the demo text of the last user message', async () => {
    const answer = await chatComplete({
      messages: [
        { role: 'user', content: 'first' },
        { role: 'user', content: 'last' },
        { role: 'system', content: 'sys' },
      ],
    });
    expect(answer.model).toBe('mock');
    expect(answer.content.endsWith('— 收到的内容 —\nlast')).toBe(true);
  });

  it('optimizePrompt refuses instead of returning the demo text', async () => {
    const { fn } = stubFetch(() => json(200, {}));
    const error = await failOf(optimizePrompt('一只猫'));
    expect([error.name, error.message]).toEqual(['Error', '演示模式下无法优化提示词，请先配置对话模型']);
    expect(fn).not.toHaveBeenCalled();
  });
});

describe('optimizePrompt', () => {
  it('sends the system text and the first 2,000 characters, and trims the answer', async () => {
    const { seen } = stubFetch(() => json(200, { choices: [{ message: { content: '  更好的提示词 \n' } }] }));
    const input = `  ${'字'.repeat(3000)}  `;
    await expect(optimizePrompt(input)).resolves.toBe('更好的提示词');
    const body = seen[0]!.body as { messages: Array<{ role: string; content: string }>; max_tokens: number; temperature: number };
    expect(body.messages[0]!.role).toBe('system');
    expect(body.messages[0]!.content.startsWith('你是资深 AI 提示词工程师。')).toBe(true);
    expect(body.messages[1]).toEqual({ role: 'user', content: '字'.repeat(2000) });
    expect([body.max_tokens, body.temperature]).toEqual([512, 0.7]);
  });

  it('an empty prompt is refused before any request', async () => {
    const { fn } = stubFetch(() => json(200, {}));
    expect((await failOf(optimizePrompt('   '))).message).toBe('提示词为空');
    expect(fn).not.toHaveBeenCalled();
  });
});

describe('testConnection', () => {
  it.each([
    [{ baseUrl: ' ', apiKey: 'k' }, '请先填写 Base URL'],
    [{ baseUrl: 'https://x.test/v1', apiKey: ' ' }, '请先填写 API Key'],
  ])('refuses missing input %o', async (input, msg) => {
    await expect(testConnection(input)).resolves.toEqual({ ok: false, msg });
  });

  it('finds the model in the list', async () => {
    const { seen } = stubFetch(() => json(200, { data: [{ id: 'a' }, { id: 'b' }, { id: '' }] }));
    await expect(testConnection({ baseUrl: 'https://x.test/v1/', apiKey: 'k', modelId: 'b' })).resolves.toEqual({
      ok: true,
      msg: '连接成功 ✓ 找到模型「b」，共 2 个模型可用',
    });
    expect(seen.map((r) => r.url)).toEqual(['https://x.test/v1/models']);
  });

  it('counts the list without a model id', async () => {
    stubFetch(() => json(200, { data: [{ id: 'a' }, {}, { id: 'c' }] }));
    await expect(testConnection({ baseUrl: 'https://x.test/v1', apiKey: 'k' })).resolves.toEqual({
      ok: true,
      msg: '连接成功 ✓ 共 3 个模型可用',
    });
  });

  it('a list without the model goes on to the test chat', async () => {
    const { seen } = stubFetch((r) => (r.url.endsWith('/models') ? json(200, { data: [{ id: 'a' }] }) : json(200, { choices: [] })));
    await expect(testConnection({ baseUrl: 'https://x.test/v1', apiKey: 'k', modelId: 'm' })).resolves.toEqual({
      ok: true,
      msg: '连接成功 ✓ 模型「m」返回正常',
    });
    expect(seen[1]!.body).toEqual({ model: 'm', messages: [{ role: 'user', content: 'hi' }], max_tokens: 1, stream: false });
  });

  it('retries the model list once after a server error, then tries the test chat once', async () => {
    vi.useFakeTimers();
    const { seen } = stubFetch((r) => (r.url.endsWith('/models') ? text(502, '') : json(503, {})));
    const pending = testConnection({ baseUrl: 'https://x.test/v1', apiKey: 'k' });
    await vi.advanceTimersByTimeAsync(400);
    await expect(pending).resolves.toEqual({ ok: false, msg: '上游服务异常（HTTP 503）' });
    expect(seen.map((r) => r.url.split('/').pop())).toEqual(['models', 'models', 'completions']);
    vi.useRealTimers();
  });

  it.each([
    [json(200, { ok: true }), { ok: false, msg: '响应格式不合法（缺少 choices 字段）' }],
    [text(401, 'no'), { ok: false, msg: '账号未授权（HTTP 401）' }],
  ])('test chat answer %#', async (chatAnswer, result) => {
    stubFetch((r) => (r.url.endsWith('/models') ? text(404, '') : chatAnswer));
    await expect(testConnection({ baseUrl: 'https://x.test/v1', apiKey: 'k' })).resolves.toEqual(result);
  });
});
