import { describe, expect, it, vi } from 'vitest';
import { stripLegacySecrets } from './legacySecrets';

const KEY = 'qk-settings-storage';

describe('stripLegacySecrets', () => {
  it('deletes every non-empty plain key and writes the envelope back, the rest untouched', () => {
    const envelope = {
      state: {
        globalApi: { baseUrl: 'https://a.test/v1', apiKey: 'sk-g' },
        comfyui: { enabled: true, apiKey: 'c' },
        wechat: { appId: 'id', appSecret: 'w' },
        modelConfigs: {
          chat: [{ id: 'chat-1', apiKey: 'sk-c' }, { id: 'chat-2', apiKey: '' }, 'odd'],
          image: 'not a list',
        },
        general: { language: 'en-US' },
      },
      version: 0,
      extra: true,
    };
    localStorage.setItem(KEY, JSON.stringify(envelope));
    stripLegacySecrets();
    expect(JSON.parse(localStorage.getItem(KEY)!)).toEqual({
      state: {
        globalApi: { baseUrl: 'https://a.test/v1' },
        comfyui: { enabled: true },
        wechat: { appId: 'id' },
        modelConfigs: { chat: [{ id: 'chat-1' }, { id: 'chat-2', apiKey: '' }, 'odd'], image: 'not a list' },
        general: { language: 'en-US' },
      },
      version: 0,
      extra: true,
    });
  });

  it.each([
    ['nothing stored', null],
    ['unparsable text', '{"state":'],
    ['a list', '[{"state":{"globalApi":{"apiKey":"k"}}}]'],
    ['a state that is no object', '{"state":"x","version":0}'],
    ['only blank or non-text keys', '{"state":{"globalApi":{"apiKey":""},"comfyui":{"apiKey":5},"wechat":{"appSecret":null}},"version":0}'],
  ])('writes nothing for %s', (_, text) => {
    if (text !== null) localStorage.setItem(KEY, text);
    const write = vi.spyOn(localStorage, 'setItem');
    expect(() => stripLegacySecrets()).not.toThrow();
    expect(write).not.toHaveBeenCalled();
    expect(localStorage.getItem(KEY)).toBe(text);
  });

  it('ends silently when the write is refused', () => {
    localStorage.setItem(KEY, '{"state":{"globalApi":{"apiKey":"k"}},"version":0}');
    vi.spyOn(localStorage, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    expect(() => stripLegacySecrets()).not.toThrow();
  });
});
