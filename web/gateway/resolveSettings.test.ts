import { beforeEach, describe, expect, it } from 'vitest';
import { initSettingsStore, useSettingsStore } from '../settings/settingsStore';
import { resolveModel } from './resolve';

beforeEach(() => {
  initSettingsStore();
});

describe('resolveModel reads the live settings', () => {
  it('default settings without a key resolve to demo mode naming the missing key', () => {
    const model = resolveModel({ category: 'chat' });
    expect([model.isMock, model.mockReason]).toEqual([true, '模型「DeepSeek V3」缺少 API Key']);
  });

  it('a change of the settings applies to the next resolution', () => {
    useSettingsStore.getState().setGlobalApi({ baseUrl: 'https://gw.test/v1/', apiKey: ' sk-live ' });
    const chat = resolveModel({ category: 'chat' });
    expect([chat.isMock, chat.configId, chat.baseUrl, chat.apiKey, chat.realModelId]).toEqual([
      false,
      'chat-default',
      'https://gw.test/v1',
      'sk-live',
      'deepseek-chat',
    ]);
    useSettingsStore.getState().updateModelConfig('chat', 'chat-default', { enabled: false });
    expect(resolveModel({ category: 'chat' }).configId).toBe('chat-gpt4o');
    expect(resolveModel({ category: 'video', ref: 'video-sd2' }).realModelId).toBe('sd-video-2.0');
  });
});
