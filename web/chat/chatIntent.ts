/**
 * Reads one chat message and decides, by fixed word patterns tried in a fixed
 * order, whether it is a command on the canvas or a request to create content.
 */

export type ChatRatio = '16:9' | '9:16' | '21:9' | '4:3' | '3:4' | '1:1';

export type ChatIntent =
  | { type: 'create' }
  | { type: 'deleteEmpty' }
  | { type: 'autoLayout' }
  | { type: 'connectSelected' }
  | { type: 'optimizePrompts'; scope: 'all' | 'selected' }
  | { type: 'setRatio'; ratio: ChatRatio }
  | { type: 'setDuration'; duration: number }
  | { type: 'batchRegenerate' }
  | { type: 'regenerateSelected' };

/** Up to n characters within one sentence: anything but 。！？ and the line feed. */
const gap = (n: number) => `[^。！？\\n]{0,${n}}`;
const anyOf = (words: readonly string[]) => `(?:${words.join('|')})`;

const ratioSeparator = '[:：/x×]';
const ratioPairs = [
  ['16', '9'],
  ['9', '16'],
  ['21', '9'],
  ['4', '3'],
  ['3', '4'],
  ['1', '1'],
] as const;
/** The ratio token: a number pair in this order at each position, or a word. */
const aspectRatioToken = `(${[
  ...ratioPairs.map(([a, b]) => `${a}\\s*${ratioSeparator}\\s*${b}`),
  '横屏',
  '竖屏',
  '正方形',
  '方形',
].join('|')})`;
export const aspectRatioPattern = new RegExp(aspectRatioToken, 'i');

export const ratioChangePattern = new RegExp(
  `${anyOf(['改成', '改为', '换成', '替换成', '做成', '变?成', '设成', '设置成', '设置为', '调成', '调到', '调整为'])}\\s*${aspectRatioToken}`,
  'i',
);
export const ratioFieldPattern = new RegExp(
  `${anyOf(['比例', '画幅', '尺寸'])}\\s*${anyOf(['改成', '改为', '换成', '设成', '设置成', '设置为', '调成', '调到', '调整为', '是', '为'])}\\s*${aspectRatioToken}`,
  'i',
);

const durationNumber = '(\\d+(?:\\.\\d+)?)\\s*(?:s|秒)';
export const durationFieldPattern = new RegExp(
  `${anyOf(['时长', '持续时间', '时间长度', '片段时长'])}[^0-9]{0,6}${durationNumber}`,
  'i',
);
export const durationChangePattern = new RegExp(
  `${anyOf(['改成', '改为', '换成', '设成', '设置成', '设置为', '调成', '调到'])}[^0-9]{0,4}${durationNumber}`,
  'i',
);

export const deleteEmptyPattern = new RegExp(
  `${anyOf(['删掉', '删除', '删了', '移除', '清掉', '清理'])}${gap(12)}${anyOf(['空节点', '空的节点', '空白节点', '空白的节点', '没有内容', '没内容', '未生成'])}`,
);
export const autoLayoutPattern = new RegExp(
  `${anyOf(['整理', '排布', '重排', '对齐', '排版'])}${gap(8)}${anyOf(['画布', '节点'])}|自动布局|整理画布|一键整理`,
);
export const connectPattern = new RegExp(
  `${anyOf(['选中', '这些', '它们', '这两个', '这几个', '两个节点'])}${gap(14)}${anyOf(['连起来', '连接', '连线', '串起来', '接起来', '连上', '接上', '连一下'])}`,
);
export const optimizePromptPattern = new RegExp(
  `${anyOf(['优化', '润色', '改写', '打磨', '精炼'])}${gap(8)}${anyOf(['提示词', 'prompt'])}|${anyOf(['提示词', 'prompt'])}${gap(6)}${anyOf(['优化', '润色', '改写'])}`,
  'i',
);
export const optimizeAllPattern = /全部|所有|整张画布|整个画布|画布上/;
export const regeneratePattern = /重新生成|重跑|再生成|重新出|重做|重来一遍|重生成/;
export const creationPattern = /生成(?:一个|一张|一段|一首|个|张|段|首)|写(?:一个|一段|一篇|个|段|篇)|创作|画一/;
export const wholeCanvasPattern = /全部|所有|都|整个画布|整张画布|一键/;

const ratioAliases: Record<string, ChatRatio> = {
  '16:9': '16:9',
  '9:16': '9:16',
  '21:9': '21:9',
  '4:3': '4:3',
  '3:4': '3:4',
  '1:1': '1:1',
  横屏: '16:9',
  竖屏: '9:16',
  方形: '1:1',
  正方形: '1:1',
};

/** A ratio token in its one written form ("21X9" → "21:9", "竖屏" → "9:16"). */
export function normalizeRatio(token: string): string {
  const plain = token.replace(/[：/xX×]/g, ':').replace(/\s+/g, '');
  return ratioAliases[plain] ?? plain;
}

/** Longest re-run request still read as a command (UTF-16 code units). */
const REGENERATE_MAX_LENGTH = 60;

function durationOf(text: string): number | null {
  const m = durationFieldPattern.exec(text) ?? durationChangePattern.exec(text);
  if (!m) return null;
  const n = Number(m[1]);
  return Number.isFinite(n) && n >= 1 && n <= 60 ? n : null;
}

export function classifyChatIntent(message: string): ChatIntent {
  const text = message.trim();
  if (!text) return { type: 'create' };
  if (deleteEmptyPattern.test(text)) return { type: 'deleteEmpty' };
  if (autoLayoutPattern.test(text)) return { type: 'autoLayout' };
  if (connectPattern.test(text)) return { type: 'connectSelected' };
  if (optimizePromptPattern.test(text)) {
    return { type: 'optimizePrompts', scope: optimizeAllPattern.test(text) ? 'all' : 'selected' };
  }
  const ratio = ratioChangePattern.exec(text) ?? ratioFieldPattern.exec(text);
  if (ratio) return { type: 'setRatio', ratio: normalizeRatio(ratio[1]) as ChatRatio };
  const duration = durationOf(text);
  if (duration !== null) return { type: 'setDuration', duration };
  if (regeneratePattern.test(text) && !creationPattern.test(text) && text.length <= REGENERATE_MAX_LENGTH) {
    return { type: wholeCanvasPattern.test(text) ? 'batchRegenerate' : 'regenerateSelected' };
  }
  return { type: 'create' };
}
