import { describe, expect, it } from 'vitest';
import { copyDefaultModelConfigs } from './catalogue';
import { restorePersistedSettings } from './restore';
import { defaultSettingsData, settingsForStorage } from './settingsStore';

const own = { id: 'chat-1', name: 'Mine', useGlobal: false, baseUrl: 'https://m.test/v1', apiKey: '', modelId: 'm', enabled: true };
const skill = { id: 'skill-9', name: 'S', cmd: '/s', desc: '', category: '精选', builtin: false, enabled: true };

describe('restoring stored settings: what is mended, what goes, and whether the text must be set aside', () => {
  it('settings this program wrote itself are used whole', () => {
    const written = JSON.parse(JSON.stringify(settingsForStorage({ ...defaultSettingsData(), modelConfigs: { chat: [own] }, skills: [skill] })));
    const restored = restorePersistedSettings(written);
    expect(restored).toMatchObject({ complete: true, repairs: [] });
    expect(restored.state).toEqual(written);
  });

  it.each<[string, Record<string, unknown>, Record<string, unknown>, string[]]>([
    ['a configuration id that is a number becomes text', { modelConfigs: { chat: [{ ...own, id: 5 }] } }, { modelConfigs: { chat: [{ ...own, id: '5' }] } }, ['modelConfigs.chat[0] has a number for an id']],
    ['a skill id that is a number becomes text', { skills: [{ ...skill, id: 7 }] }, { skills: [{ ...skill, id: '7' }] }, ['skills[0] has a number for an id']],
    [
      'a configuration without a usable id goes, the others stay',
      { modelConfigs: { chat: [{ ...own, id: null }, own, 'junk'] } },
      { modelConfigs: { chat: [own] } },
      ['modelConfigs.chat[0] has no usable id and is dropped', 'modelConfigs.chat[2] has no usable id and is dropped'],
    ],
    ['modelConfigs that is no object takes the defaults', { modelConfigs: 'broken' }, { modelConfigs: copyDefaultModelConfigs() }, ['modelConfigs is no object']],
    ['a category that is no list takes its defaults', { modelConfigs: { chat: [own], video: 3 } }, { modelConfigs: { chat: [own], video: copyDefaultModelConfigs().video } }, ['modelConfigs.video is no list']],
    [
      'a group member of the wrong type: only that member is reset',
      { globalApi: { baseUrl: 42, apiKey: '' }, network: { proxyPort: '8080', timeout: 90 } },
      { globalApi: { baseUrl: 'https://api.openai.com/v1', apiKey: '' }, network: { proxyPort: 7890, timeout: 90 } },
      ['network.proxyPort has the wrong type', 'globalApi.baseUrl has the wrong type'],
    ],
    ['a configuration field of the wrong type', { modelConfigs: { chat: [{ ...own, enabled: 'yes' }] } }, { modelConfigs: { chat: [own] } }, ['modelConfigs.chat[0].enabled has the wrong type']],
    ['a group that is no object', { storage: 'full' }, { storage: defaultSettingsData().storage }, ['storage is no object']],
    ['skills that are no list', { skills: {} }, { skills: defaultSettingsData().skills }, ['skills is no list']],
  ])('%s', (_name, stored, state, repairs) => {
    expect(restorePersistedSettings(stored)).toEqual({ state, complete: false, repairs });
  });

  it('fields that are only absent take their defaults without a repair', () => {
    const { enabled: _e, modelId: _m, ...partial } = own;
    expect(restorePersistedSettings({ modelConfigs: { chat: [partial] } })).toEqual({
      state: { modelConfigs: { chat: [{ ...own, modelId: '', enabled: true }] } },
      complete: true,
      repairs: [],
    });
  });
});
