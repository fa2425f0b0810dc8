import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DEFAULT_GLOBAL_BASE_URL, defaultModelConfigs } from './catalogue';
import { defaultSkills } from './skillWorkflows';
import { defaultSettingsData, initSettingsStore, openSettings, useSettingsStore } from './settingsStore';

const KEY = 'qk-settings-storage';
const stored = () => JSON.parse(localStorage.getItem(KEY)!);
const storeWith = (state: unknown, version: unknown = 0) =>
  localStorage.setItem(KEY, JSON.stringify({ state, version }));

beforeEach(() => {
  initSettingsStore();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('settings store: what it writes', () => {
  it('writes the {state, version: 0} envelope, persisted members in order, every secret blank', () => {
    const s = useSettingsStore.getState();
    s.setGlobalApi({ apiKey: 'sk-global' });
    s.setComfyui({ apiKey: 'sk-comfy' });
    s.setWechat({ appSecret: 'wx-secret', appId: 'wx-app' });
    s.updateModelConfig('chat', 'chat-default', { apiKey: 'sk-chat' });
    s.setSettingsModalOpen(true);

    const envelope = stored();
    expect(Object.keys(envelope)).toEqual(['state', 'version']);
    expect(envelope.version).toBe(0);
    expect(Object.keys(envelope.state)).toEqual([
      'general', 'storage', 'network', 'memory', 'wechat', 'library',
      'comfyui', 'advanced', 'update', 'globalApi', 'modelConfigs', 'skills',
    ]);
    expect(envelope.state.globalApi).toEqual({ baseUrl: DEFAULT_GLOBAL_BASE_URL, apiKey: '' });
    expect(envelope.state.comfyui.apiKey).toBe('');
    expect(envelope.state.wechat).toEqual({ connected: false, appId: 'wx-app', appSecret: '' });
    const configs = Object.values(envelope.state.modelConfigs).flat() as { apiKey: string }[];
    expect(configs).toHaveLength(8);
    expect(configs.every((c) => c.apiKey === '')).toBe(true);
    expect(localStorage.getItem(KEY)).not.toMatch(/sk-|wx-secret/);

    // memory keeps the keys
    const now = useSettingsStore.getState();
    expect(now.globalApi.apiKey).toBe('sk-global');
    expect(now.modelConfigs.chat![0]!.apiKey).toBe('sk-chat');
    expect(now.wechat.appSecret).toBe('wx-secret');
  });

  it('writes on an empty replacement of state too', () => {
    expect(localStorage.getItem(KEY)).toBeNull();
    useSettingsStore.setState({});
    expect(stored().state.general).toEqual(defaultSettingsData().general);
  });

  it('replaces groups with copies instead of changing them in place', () => {
    const before = useSettingsStore.getState().network;
    useSettingsStore.getState().setNetwork({ proxyPort: 8080 });
    const after = useSettingsStore.getState().network;
    expect(after).not.toBe(before);
    expect(before.proxyPort).toBe(7890);
    expect(after).toEqual({ ...before, proxyPort: 8080 });
  });
});

describe('settings store: restoring', () => {
  it('starts from the defaults and writes nothing on a first start', () => {
    const s = useSettingsStore.getState();
    expect(s.settingsModalOpen).toBe(false);
    expect(s.activeSettingsPanel).toBe('general');
    expect(s.modelConfigs).toEqual(defaultModelConfigs);
    expect(s.skills).toEqual(defaultSkills());
    expect(s.skillCategories).toEqual(['全部', '我的', '精选', '短剧漫剧', '专业影视', '动画', '商业广告', '电商', '教育', '创意实验']);
    expect(s.comfyui.baseUrl).toBe('http://127.0.0.1:8188');
    expect(localStorage.getItem(KEY)).toBeNull();
  });

  it('merges shallowly: a stored group replaces its default whole, absent members keep theirs', () => {
    storeWith({ general: { language: 'en-US' } });
    const text = localStorage.getItem(KEY);
    initSettingsStore();
    const s = useSettingsStore.getState();
    expect(s.general).toEqual({ language: 'en-US' });
    expect(s.network).toEqual(defaultSettingsData().network);
    expect(s.skills).toHaveLength(8);
    expect(localStorage.getItem(KEY)).toBe(text); // restoring writes nothing
  });

  it('keeps a stored skill list that predates a built-in skill, and a stored model list whole', () => {
    storeWith({
      skills: [{ id: 'skill-1', name: '改名', cmd: '/rap-avatar-mv', desc: '', category: '精选', builtin: true, enabled: true }],
      modelConfigs: { chat: [] },
    });
    initSettingsStore();
    const s = useSettingsStore.getState();
    expect(s.skills.map((k) => k.name)).toEqual(['改名']);
    expect(s.modelConfigs).toEqual({ chat: [] });
  });

  it('never takes the dialog state or unknown members from storage', () => {
    storeWith({ settingsModalOpen: true, activeSettingsPanel: 'keys', setGeneral: 1, skillCategories: [] });
    initSettingsStore();
    const s = useSettingsStore.getState();
    expect(s.settingsModalOpen).toBe(false);
    expect(s.activeSettingsPanel).toBe('general');
    expect(s.skillCategories).toHaveLength(10);
    expect(typeof s.setGeneral).toBe('function');
  });

  it('keeps the defaults, logs and leaves the text for another version', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    storeWith({ general: { language: 'en-US' } }, 1);
    const text = localStorage.getItem(KEY);
    initSettingsStore();
    expect(useSettingsStore.getState().general.language).toBe('zh-CN');
    expect(error).toHaveBeenCalledTimes(1);
    expect(localStorage.getItem(KEY)).toBe(text);
  });

  it.each([
    ['unparsable text', '{"state": {'],
    ['a number', '5'],
    ['null', 'null'],
    ['a list', '[1, 2]'],
    ['state a list', '{"state": [1], "version": 0}'],
    ['state a text', '{"state": "x", "version": 0}'],
  ])('keeps the defaults for %s', (_, text) => {
    localStorage.setItem(KEY, text);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => initSettingsStore()).not.toThrow();
    const s = useSettingsStore.getState();
    const { skillCategories: _c, ...data } = defaultSettingsData();
    expect(s).toMatchObject(data);
    expect(localStorage.getItem(KEY)).toBe(text);
  });

  it('replaces members of the wrong shape by their defaults, one by one', () => {
    storeWith({
      general: { language: 'en-US', systemTray: 'yes', floatLayout: true, extra: 1 },
      storage: 'full',
      network: { proxyPort: '8080', timeout: 90 },
      globalApi: { baseUrl: 'https://example.test/v1', apiKey: 42 },
      wechat: { appSecret: { nested: true }, connected: true },
      modelConfigs: {
        chat: 'not a list',
        image: [5, null, { name: 'no id' }, { id: 'image-1', name: 7, enabled: 'no', desc: 3, useGlobal: false }],
        music: [{ id: 'music-1' }],
      },
      skills: [{ id: 'skill-9', name: 'x', cmd: 3, enabled: 'maybe' }, 'junk'],
    });
    initSettingsStore();
    const s = useSettingsStore.getState();
    const d = defaultSettingsData();
    expect(s.general).toEqual({ language: 'en-US', systemTray: true, floatLayout: true, extra: 1 });
    expect(s.storage).toEqual(d.storage);
    expect(s.network).toEqual({ proxyPort: 7890, timeout: 90 });
    expect(s.globalApi).toEqual({ baseUrl: 'https://example.test/v1', apiKey: '' });
    expect(s.wechat).toEqual({ appSecret: '', connected: true });
    expect(s.modelConfigs).toEqual({
      chat: d.modelConfigs.chat,
      image: [{ id: 'image-1', name: '新模型', useGlobal: false, baseUrl: '', apiKey: '', modelId: '', enabled: true }],
      music: [{ id: 'music-1' }],
    });
    expect(s.skills).toEqual([{ id: 'skill-9', name: 'x', cmd: '', desc: '', category: '', enabled: true }]);
  });
});

describe('settings store: members of a newer version', () => {
  const newer = {
    general: { language: 'en-US', fontScale: 1.2, theme: 7 },
    comfyui: { enabled: true, apiKey: '', queue: { max: 3 } },
    modelConfigs: {
      chat: [{ id: 'chat-x', name: 'X', useGlobal: 'yes', baseUrl: '', apiKey: '', modelId: 'x', enabled: true, temperature: 0.4, tags: ['fast'] }],
    },
    skills: [{ id: 'skill-1', name: '写诗', cmd: '/poem', desc: '', category: '精选', builtin: true, enabled: 'on', icon: 'feather' }],
  };

  it.each<[string, (s: ReturnType<typeof useSettingsStore.getState>) => unknown, unknown]>([
    ['an unknown group field is kept, a wrong-typed known one takes its default', (s) => s.general, { language: 'en-US', fontScale: 1.2, theme: 'dark' }],
    ['a nested unknown field of a group is kept', (s) => s.comfyui, { enabled: true, apiKey: '', queue: { max: 3 } }],
    [
      'unknown configuration fields are kept after the known ones',
      (s) => s.modelConfigs.chat,
      [{ id: 'chat-x', name: 'X', useGlobal: true, baseUrl: '', apiKey: '', modelId: 'x', enabled: true, temperature: 0.4, tags: ['fast'] }],
    ],
    [
      'unknown skill fields are kept',
      (s) => s.skills,
      [{ id: 'skill-1', name: '写诗', cmd: '/poem', desc: '', category: '精选', builtin: true, enabled: true, icon: 'feather' }],
    ],
  ])('%s', (_name, pick, expected) => {
    storeWith(newer);
    initSettingsStore();
    expect(pick(useSettingsStore.getState())).toEqual(expected);
  });

  it('writes them back, with every key still blank', () => {
    storeWith(newer);
    initSettingsStore();
    const s = useSettingsStore.getState();
    s.updateModelConfig('chat', 'chat-x', { apiKey: 'sk-own' });
    s.setComfyui({ apiKey: 'comfy' });
    const state = stored().state;
    expect(state.general.fontScale).toBe(1.2);
    expect(state.comfyui).toEqual({ enabled: true, apiKey: '', queue: { max: 3 } });
    expect(state.modelConfigs.chat[0]).toMatchObject({ apiKey: '', temperature: 0.4, tags: ['fast'] });
    expect(state.skills[0].icon).toBe('feather');
  });
});

describe('settings store: model configurations', () => {
  it('addModelConfig copies the global address and key; the copy stays when the global key changes', () => {
    vi.useFakeTimers({ now: 1_700_000_000_000 });
    const s = useSettingsStore.getState();
    s.setGlobalApi({ baseUrl: 'https://relay.test/v1', apiKey: 'sk-first' });
    s.addModelConfig('image');
    s.setGlobalApi({ apiKey: 'sk-second' });
    const list = useSettingsStore.getState().modelConfigs.image!;
    expect(list).toHaveLength(3);
    expect(list[2]).toEqual({
      id: 'image-1700000000000',
      name: '新模型',
      useGlobal: true,
      baseUrl: 'https://relay.test/v1',
      apiKey: 'sk-first',
      modelId: '',
      enabled: true,
    });
    expect('desc' in list[2]!).toBe(false);
  });

  it('creates an absent list, and gives distinct ids within one millisecond', () => {
    vi.useFakeTimers({ now: 1_700_000_000_000 });
    useSettingsStore.setState({ modelConfigs: { chat: [] } });
    const s = useSettingsStore.getState();
    s.addModelConfig('audio');
    s.addModelConfig('audio');
    s.addModelConfig('audio');
    expect(useSettingsStore.getState().modelConfigs.audio!.map((c) => c.id)).toEqual([
      'audio-1700000000000',
      'audio-1700000000001',
      'audio-1700000000002',
    ]);
  });

  it('updates and removes one configuration, leaving the others', () => {
    const s = useSettingsStore.getState();
    s.updateModelConfig('chat', 'chat-gpt4o', { modelId: 'gpt-4.1', enabled: false });
    s.removeModelConfig('chat', 'chat-claude4');
    const chat = useSettingsStore.getState().modelConfigs.chat!;
    expect(chat.map((c) => c.id)).toEqual(['chat-default', 'chat-gpt4o']);
    expect(chat[1]).toMatchObject({ modelId: 'gpt-4.1', enabled: false, name: 'GPT-4o' });
    expect(chat[0]).toEqual(defaultModelConfigs.chat[0]);
  });
});

describe('settings store: skills and the dialog', () => {
  it('adds a skill under a fresh time id, replacing any id given', () => {
    vi.useFakeTimers({ now: 1_700_000_000_000 });
    const s = useSettingsStore.getState();
    s.addSkill({ id: 'skill-1', name: '我的技能', cmd: '/mine', desc: '', category: '教育', enabled: true });
    s.addSkill({ name: '第二个' });
    const skills = useSettingsStore.getState().skills;
    expect(skills.slice(8).map((k) => [k.id, k.name])).toEqual([
      ['skill-1700000000000', '我的技能'],
      ['skill-1700000000001', '第二个'],
    ]);
    expect(skills[0]!.id).toBe('skill-1');
  });

  it('updates and removes skills, built-in ones too', () => {
    const s = useSettingsStore.getState();
    s.updateSkill('skill-4', { name: '听书' });
    s.removeSkill('skill-1');
    const skills = useSettingsStore.getState().skills;
    expect(skills).toHaveLength(7);
    expect(skills.find((k) => k.id === 'skill-4')).toMatchObject({ name: '听书', cmd: '/audiobook' });
    expect(stored().state.skills).toHaveLength(7);
  });

  it('openSettings picks the panel, then opens the dialog; neither is stored', () => {
    const seen: [string, boolean][] = [];
    useSettingsStore.subscribe((s) => seen.push([s.activeSettingsPanel, s.settingsModalOpen]));
    openSettings('keys');
    expect(seen).toEqual([['keys', false], ['keys', true]]);
    expect(localStorage.getItem(KEY)).not.toMatch(/settingsModalOpen|activeSettingsPanel/);
  });
});
