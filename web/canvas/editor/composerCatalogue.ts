/** Texts and option lists of the node composer, its parameter bar and the advanced panel. */
import type { NodeKind } from '../engine';

export const composerPlaceholders: Partial<Record<NodeKind, string>> & { other: string } = {
  text: '写下你想讲的故事、场景或角色设定，Enter 生成',
  script: '描述要拆分的脚本内容，Enter 生成',
  image: '描述画面，Enter 生成',
  video: '描述镜头运动与画面，Enter 生成',
  audio: '输入台词，或描述想生成的音乐 / 音效，Enter 生成',
  other: '描述你想生成的内容，Enter 生成',
};

const storyPlaceholder = '写下你想讲的故事、场景或角色设定。例如：落魄赘婿被丈母娘当众羞辱，转身亮出隐藏的亿万富豪身份。';

export const advancedPlaceholders: Partial<Record<NodeKind, string>> & { other: string } = {
  image: '描述你想要生成的图片内容',
  video: '描述你想要生成的内容或探索前15台创作指南。',
  audio: '输入要朗读的文字，或描述想生成的音乐 / 音效...',
  script: '描述你想要生成的脚本内容',
  text: storyPlaceholder,
  other: storyPlaceholder,
};

export const composerPlaceholder = (kind: NodeKind | string): string =>
  composerPlaceholders[kind as NodeKind] ?? composerPlaceholders.other;
export const advancedPlaceholder = (kind: NodeKind | string): string =>
  advancedPlaceholders[kind as NodeKind] ?? advancedPlaceholders.other;

/** The model button's label when the kind's category has no configured model. */
export const demoModelLabel = '未配置模型 · 演示生成';

export const qualityOptions = ['标准', '中', '高', 'HD', '极致高清'] as const;
export const quantityOptions = ['1', '2', '4'] as const;
export const resolutionOptions = ['720p', '1080p', '4k'] as const;
export const videoDurationOptions = ['5s', '10s'] as const;

/** Values the bar shows for fields the node leaves unset. */
export const shownDefaults = {
  ratio: '1:1',
  quantity: '1',
  quality: '中',
  resolution: '720p',
  duration: 5,
  voice: 'Friendly_Person',
} as const;

export type AudioMode = 'tts' | 'music';
export const audioModeTabs: ReadonlyArray<{ mode: AudioMode; label: string }> = [
  { mode: 'tts', label: '音频生成' },
  { mode: 'music', label: '音乐生成' },
];

/** Kinds the composer and the advanced panel serve. */
export const composerKindList: readonly NodeKind[] = ['text', 'script', 'image', 'audio', 'video'];

export const composerTexts = {
  unconfiguredSuffix: '（未配置）',
  emptyModelList: '尚未配置模型，本次生成将使用演示模型',
  imageParamsTitle: '画面比例 / 生成张数 / 画质',
  ratioGroup: '画面比例',
  quantityGroup: '生成张数',
  qualityGroup: '画质',
  videoParamsTitle: '分辨率 / 时长',
  resolutionGroup: '分辨率',
  durationGroup: '时长',
  allReference: '全能参考',
  allReferenceTitle: '打开完整参数面板',
  send: '生成',
  sending: '生成中',
  advancedTitle: '高级设置：生成历史与参考图',
  expand: '展开',
  collapse: '收起',
  closeAdvanced: '关闭高级设置',
  uploadReference: '上传参考图 / 音频',
  thumbnailAlt: 'thumbnail',
  history: '生成历史 ',
  noPrompt: '（无提示词）',
  restore: '恢复',
} as const;
