import { describe, expect, it } from 'vitest';
import { classifyChatIntent, normalizeRatio, type ChatIntent } from './chatIntent';

const create: ChatIntent = { type: 'create' };

describe('classifyChatIntent', () => {
  const cases: [string, ChatIntent][] = [
    // empty and plain requests
    ['', create],
    ['   \u3000\n', create],
    ['写一首关于秋天的诗', create],
    // canvas commands
    ['帮我删除所有空节点', { type: 'deleteEmpty' }],
    ['清理一下没内容的节点', { type: 'deleteEmpty' }],
    ['整理一下画布', { type: 'autoLayout' }],
    ['自动布局', { type: 'autoLayout' }],
    ['把选中的节点连起来', { type: 'connectSelected' }],
    ['这两个连一下', { type: 'connectSelected' }],
    // the gap stops at the end of a sentence
    ['删除它。空节点留着', create],
    // prompt optimising, case-insensitive for "prompt"
    ['优化一下提示词', { type: 'optimizePrompts', scope: 'selected' }],
    ['优化所有节点的提示词', { type: 'optimizePrompts', scope: 'all' }],
    ['把 PROMPT 润色一下', { type: 'optimizePrompts', scope: 'selected' }],
    // ratios
    ['改成竖屏', { type: 'setRatio', ratio: '9:16' }],
    ['比例改为 4:3', { type: 'setRatio', ratio: '4:3' }],
    ['改成 21X9', { type: 'setRatio', ratio: '21:9' }],
    ['画幅是正方形', { type: 'setRatio', ratio: '1:1' }],
    ['生成16:9的海报', { type: 'setRatio', ratio: '16:9' }],
    ['改成16:90', { type: 'setRatio', ratio: '16:9' }],
    ['改成1:16', { type: 'setRatio', ratio: '1:1' }],
    ['改成116:9', create],
    ['改成 16 ： 9', { type: 'setRatio', ratio: '16:9' }],
    ['选中的节点比例改成9:16', { type: 'setRatio', ratio: '9:16' }],
    // durations: the field pattern before the change pattern, 1 to 60 only
    ['把时长改成 10 秒再重新生成', { type: 'setDuration', duration: 10 }],
    ['时长改成 8 秒', { type: 'setDuration', duration: 8 }],
    ['把时长设置为2.5s', { type: 'setDuration', duration: 2.5 }],
    ['改成5秒', { type: 'setDuration', duration: 5 }],
    ['时长改成90秒', create],
    ['时长0秒', create],
    ['时长90秒，改成5秒', create],
    ['时长改成 60 S', { type: 'setDuration', duration: 60 }],
    // re-runs
    ['重新生成', { type: 'regenerateSelected' }],
    ['重跑一下', { type: 'regenerateSelected' }],
    ['全部重新生成', { type: 'batchRegenerate' }],
    ['一键重跑', { type: 'batchRegenerate' }],
    ['都重新生成吧', { type: 'batchRegenerate' }],
    ['重新生成一张猫的图片', create],
    [`重新生成${'慢'.repeat(57)}`, create],
    [`重新生成${'慢'.repeat(56)}`, { type: 'regenerateSelected' }],
  ];

  it.each(cases)('%j → %j', (text, intent) => {
    expect(classifyChatIntent(text)).toEqual(intent);
  });
});

describe('normalizeRatio', () => {
  it.each([
    ['16 ： 9', '16:9'],
    ['21X9', '21:9'],
    ['4/3', '4:3'],
    ['1×1', '1:1'],
    ['横屏', '16:9'],
    ['竖屏', '9:16'],
    ['方形', '1:1'],
    ['正方形', '1:1'],
    ['5:4', '5:4'],
  ])('%s → %s', (token, ratio) => {
    expect(normalizeRatio(token)).toBe(ratio);
  });
});
