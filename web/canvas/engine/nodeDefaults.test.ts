import { describe, expect, it } from 'vitest';
import { nodeKinds } from './catalogue';
import { newCharacterId, newGroupId, newNodeId, newShotId } from './ids';
import { defaultNodeData } from './nodeDefaults';

const chat = [
  { configId: 'chat-1', name: '关闭的', enabled: false },
  { configId: 'chat-2', name: '主力对话', enabled: true },
  { configId: 'chat-3', name: '备用', enabled: true },
];

describe('defaultNodeData', () => {
  it.each([
    ['text', { kind: 'text', label: '文本', status: 'idle', prompt: '' }],
    [
      'image',
      {
        kind: 'image',
        label: '图片',
        status: 'idle',
        prompt: '',
        negativePrompt: '画面扭曲，人物五官崩坏，手部畸形，低分辨率，模糊，水印，文字，色差断层',
        ratio: '16:9',
        sref: '',
      },
    ],
    [
      'video',
      {
        kind: 'video',
        label: '视频',
        status: 'idle',
        prompt: '',
        duration: 5,
        resolution: '720p',
        fps: 24,
        motionScale: 0.3,
        refSimilarity: 0.7,
        stabilize: true,
        cameraOn: false,
      },
    ],
    ['audio', { kind: 'audio', label: '音频', status: 'idle', prompt: '', voice: '温柔女声', speechRate: 0.9 }],
    [
      'script',
      {
        kind: 'script',
        label: '脚本',
        status: 'idle',
        scriptText: '',
        duration: 5,
        ratio: '16:9',
        styleTag: '国风古风，电影柔光，8K高清，细腻皮肤质感',
        shots: [],
      },
    ],
    ['director', { kind: 'director', label: '3D导演', status: 'idle', prompt: '' }],
    ['video-edit', { kind: 'video-edit', label: '视频剪辑', status: 'idle', prompt: '' }],
    ['table', { kind: 'table', label: '表格', status: 'idle', prompt: '' }],
  ] as const)('%s without configured models', (kind, expected) => {
    expect(defaultNodeData(kind, [])).toEqual(expected);
  });

  it('takes the first enabled configuration of the category, skipping disabled ones', () => {
    const data = defaultNodeData('text', chat);
    expect(data.model).toBe('主力对话');
    expect(data.modelConfigId).toBe('chat-2');
  });

  it('carries no model when every configuration is disabled', () => {
    const data = defaultNodeData('text', [chat[0]]);
    expect(data).not.toHaveProperty('model');
    expect(data).not.toHaveProperty('modelConfigId');
  });

  it.each(['audio', 'script', 'director', 'video-edit', 'table'] as const)('%s nodes get no model default', (kind) => {
    expect(defaultNodeData(kind, chat)).not.toHaveProperty('model');
  });

  it('returns a fresh record each time', () => {
    const a = defaultNodeData('script', []);
    const b = defaultNodeData('script', []);
    expect(a).not.toBe(b);
    expect(a.shots).not.toBe(b.shots);
  });
});

describe('identifiers', () => {
  const symbols = '[A-Za-z0-9_-]';
  it.each(nodeKinds)('node ids of kind %s are the kind, a hyphen and 6 symbols', (kind) => {
    expect(newNodeId(kind)).toMatch(new RegExp(`^${kind}-${symbols}{6}$`));
  });
  it('groups, characters and shots', () => {
    expect(newGroupId()).toMatch(new RegExp(`^group-${symbols}{6}$`));
    expect(newCharacterId()).toMatch(new RegExp(`^char-${symbols}{6}$`));
    expect(newShotId()).toMatch(new RegExp(`^${symbols}{21}$`));
  });
  it('ids do not repeat', () => {
    const ids = new Set(Array.from({ length: 500 }, () => newNodeId('text')));
    expect(ids.size).toBe(500);
  });
});
