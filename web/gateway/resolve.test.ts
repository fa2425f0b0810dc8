import { describe, expect, it } from 'vitest';
import { bytesToBase64, demoAudio, demoAudioBytes, demoImage, demoModel, demoText } from './demo';
import type { ModelConfigLike, ModelSettings } from './models';
import { kindCategory } from './models';
import { listCategoryModelsIn, resolveModelIn } from './resolve';

const cfg = (id: string, partial: Partial<ModelConfigLike> = {}): ModelConfigLike => ({
  id,
  name: id,
  useGlobal: false,
  baseUrl: 'https://own.test/v1',
  apiKey: 'own-key',
  modelId: `${id}-model`,
  enabled: true,
  ...partial,
});

const settings = (partial: ModelSettings = {}): ModelSettings => ({
  globalApi: { baseUrl: 'https://global.test/v1', apiKey: 'global-key' },
  modelConfigs: {
    chat: [
      cfg('chat-default', { name: 'DeepSeek V3', modelId: 'deepseek-chat', useGlobal: true }),
      cfg('chat-off', { name: 'Off', enabled: false }),
    ],
    image: [cfg('image-default', { name: 'FLUX.1 Pro' })],
    video: [cfg('video-a'), cfg('video-b')],
    audio: [],
  },
  ...partial,
});

describe('resolveModelIn', () => {
  it('a stale configuration id falls back to the first enabled configuration and says so', () => {
    const model = resolveModelIn(settings(), { category: 'video', ref: 'video-deleted' });
    expect([model.configId, model.fellBackFrom, model.isMock]).toEqual(['video-a', 'video-deleted', false]);
  });

  it('no reference picks the first enabled configuration without fellBackFrom', () => {
    const model = resolveModelIn(settings(), { category: 'chat', ref: '  ' });
    expect(model.configId).toBe('chat-default');
    expect(model).not.toHaveProperty('fellBackFrom');
  });

  it('an exact id wins across categories, disabled or not, and keeps the requested category', () => {
    const model = resolveModelIn(settings(), { category: 'image', ref: 'chat-off' });
    expect([model.configId, model.category, model.realModelId]).toEqual(['chat-off', 'image', 'chat-off-model']);
  });

  it('a name in other letter case and with blanks matches, also when disabled', () => {
    const s = settings();
    s.modelConfigs!.chat![0]!.enabled = false;
    const model = resolveModelIn(s, { category: 'chat', ref: '  deepseek v3 ' });
    expect([model.configId, model.baseUrl, model.apiKey]).toEqual(['chat-default', 'https://global.test/v1', 'global-key']);
  });

  it('a provider model id matches within the category; a name matches in any category', () => {
    expect(resolveModelIn(settings(), { category: 'video', ref: 'VIDEO-B-MODEL' }).configId).toBe('video-b');
    expect(resolveModelIn(settings(), { category: 'video', ref: 'flux.1 pro' }).configId).toBe('image-default');
  });

  it.each([
    ['global key empty', { useGlobal: true }, { baseUrl: 'https://g.test', apiKey: '' }, '模型「V」缺少 API Key'],
    ['all missing', { baseUrl: '', apiKey: '', modelId: '' }, {}, '模型「V」缺少 Base URL / API Key / 模型 ID'],
  ])('%s → demo reason', (_label, partial, globalApi, reason) => {
    const s: ModelSettings = { globalApi, modelConfigs: { video: [cfg('v', { name: 'V', ...partial })] } };
    const model = resolveModelIn(s, { category: 'video' });
    expect([model.isMock, model.mockReason, model.configId, model.realModelId]).toEqual([
      true,
      reason,
      'mock:video',
      'mock',
    ]);
  });

  it.each([
    ['no configuration', { modelConfigs: {} }],
    ['all disabled', { modelConfigs: { video: [cfg('v', { enabled: false })] } }],
    ['no settings at all', {}],
  ])('%s gives "没有可用的视频模型"', (_label, s) => {
    const model = resolveModelIn(s as ModelSettings, { category: 'video', ref: 'nothing' });
    expect([model.isMock, model.mockReason, model.displayName, model.provider]).toEqual([
      true,
      '没有可用的视频模型',
      '演示模式',
      'mock',
    ]);
  });

  it('an empty model id takes the alias of the reference only when matched by name', () => {
    const s: ModelSettings = { modelConfigs: { chat: [cfg('c1', { name: 'Claude 3.5', modelId: '' })] } };
    expect(resolveModelIn(s, { category: 'chat', ref: 'CLAUDE 3.5' }).realModelId).toBe('claude-3-5-sonnet-20241022');
    const byId = resolveModelIn(s, { category: 'chat', ref: 'c1' });
    expect([byId.isMock, byId.mockReason]).toEqual([true, '模型「Claude 3.5」缺少 模型 ID']);
  });

  it('trims the key and every trailing slash of the base address', () => {
    const s: ModelSettings = { modelConfigs: { chat: [cfg('c', { baseUrl: ' https://x.test/v1/// ', apiKey: ' k ' })] } };
    const model = resolveModelIn(s, { category: 'chat' });
    expect([model.baseUrl, model.apiKey]).toEqual(['https://x.test/v1', 'k']);
  });
});

describe('categories and lists', () => {
  it.each([
    ['text', 'chat'],
    ['script', 'chat'],
    ['director', 'chat'],
    ['video-edit', 'chat'],
    ['table', 'chat'],
    ['image', 'image'],
    ['video', 'video'],
    ['audio', 'audio'],
  ])('%s → %s', (kind, category) => expect(kindCategory(kind)).toBe(category));

  it('lists every configuration of the kind, disabled ones included', () => {
    expect(listCategoryModelsIn(settings(), 'text')).toEqual([
      { configId: 'chat-default', name: 'DeepSeek V3', realModelId: 'deepseek-chat', category: 'chat', enabled: true },
      { configId: 'chat-off', name: 'Off', realModelId: 'chat-off-model', category: 'chat', enabled: false },
    ]);
  });
});

describe('demo outputs', () => {
  const model = demoModel('chat', '没有可用的对话模型');

  it('demo text is five lines around the prompt', () => {
    expect(demoText(model, '第一行\n第二行')).toBe(
      '【演示模式】没有可用的对话模型。\n配置真实模型后，这里会显示真实生成结果。\n\n— 收到的内容 —\n第一行\n第二行',
    );
  });

  it('demo image is well-formed SVG with escaped reason and the first 36 characters of the prompt', () => {
    const prompt = `<a & "b">${'字'.repeat(100)}`;
    const url = demoImage(demoModel('image', 'R&D <x>'), prompt);
    expect(url.startsWith('data:image/svg+xml;charset=utf-8,')).toBe(true);
    const svg = decodeURIComponent(url.slice('data:image/svg+xml;charset=utf-8,'.length));
    const doc = new DOMParser().parseFromString(svg, 'image/svg+xml');
    const texts = [...doc.querySelectorAll('text')].map((t) => t.textContent);
    expect(texts).toEqual(['演示模式 · 未调用真实模型', 'R&D <x>', Array.from(prompt).slice(0, 36).join('')]);
    expect(svg).toContain('R&amp;D &lt;x&gt;');
    expect(svg).toContain('&lt;a &amp; &quot;b&quot;&gt;');
    expect(svg).toContain('viewBox="0 0 1024 768"');
  });

  it('demo audio is the same 12,844-byte canonical WAV every time', () => {
    const bytes = demoAudioBytes();
    expect(bytes.length).toBe(12_844);
    const view = new DataView(bytes.buffer);
    const ascii = (at: number, n: number) => String.fromCharCode(...bytes.subarray(at, at + n));
    expect([ascii(0, 4), ascii(8, 4), ascii(12, 4), ascii(36, 4)]).toEqual(['RIFF', 'WAVE', 'fmt ', 'data']);
    expect([view.getUint32(4, true), view.getUint16(20, true), view.getUint16(22, true)]).toEqual([12_836, 1, 1]);
    expect([view.getUint32(24, true), view.getUint16(34, true), view.getUint32(40, true)]).toEqual([8000, 16, 12_800]);
    // rises over 50 ms, peaks near 0.15 of full scale, fades to silence at 0.8 s
    const sample = (s: number) => view.getInt16(44 + s * 2, true);
    expect(sample(0)).toBe(0);
    const peak = Math.max(...Array.from({ length: 6400 }, (_, s) => Math.abs(sample(s))));
    expect(peak).toBeGreaterThan(4500);
    expect(peak).toBeLessThanOrEqual(Math.round(32767 * 0.15));
    expect(Math.abs(sample(6399))).toBeLessThan(10);
    // 440 Hz: at s = 5 (t = 0.625 ms) sin(2π·440·t) ≈ 0.988, envelope 0.0125·(1-0.00078)
    expect(sample(5)).toBe(Math.round(32767 * 0.15 * Math.sin(2 * Math.PI * 440 * (5 / 8000)) * 0.0125 * (1 - 5 / 8000 / 0.8)));
    const url = demoAudio();
    expect(url).toBe(demoAudio());
    expect(atob(url.slice('data:audio/wav;base64,'.length)).length).toBe(12_844);
  });

  it.each([0, 1, 2, 3, 4, 5, 1000, 65_537])('Base64 of %i bytes matches the platform encoder', (length) => {
    const bytes = Uint8Array.from({ length }, (_, i) => (i * 2654435761) >>> 24);
    expect(bytesToBase64(bytes)).toBe(btoa(String.fromCharCode(...bytes)));
  });
});
