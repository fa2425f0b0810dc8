/** Node kinds, their catalogue entries and the option lists the editor offers. */

export const nodeKinds = [
  'text',
  'image',
  'video',
  'audio',
  'script',
  'director',
  'video-edit',
  'table',
] as const;

export type NodeKind = (typeof nodeKinds)[number];

export interface NodeKindEntry {
  kind: NodeKind;
  label: string;
  /** Name of a glyph of the icon set. */
  icon: string;
  color: string;
  bg: string;
  description: string;
}

export const NodeKindCatalogue: readonly NodeKindEntry[] = [
  { kind: 'text', label: '文本', icon: 'Type', color: '#00d4ff', bg: 'rgba(0,212,255,0.12)', description: '撰写脚本' },
  { kind: 'image', label: '图片', icon: 'Image', color: '#ff6b6b', bg: 'rgba(255,107,107,0.12)', description: '管理视觉参考' },
  { kind: 'video', label: '视频', icon: 'Video', color: '#5a9fd4', bg: 'rgba(90,159,212,0.12)', description: '生成与加工片段' },
  { kind: 'audio', label: '音频', icon: 'Music', color: '#8b7cb3', bg: 'rgba(139,124,179,0.12)', description: '处理音效配乐' },
  {
    kind: 'script',
    label: '脚本',
    icon: 'FileText',
    color: '#00d4ff',
    bg: 'rgba(0,212,255,0.12)',
    description: '承载剧本、分镜与结构化文本',
  },
  { kind: 'director', label: '3D导演', icon: 'Box', color: '#a78bfa', bg: 'rgba(167,139,250,0.12)', description: '在3D空间中搭建场景' },
  {
    kind: 'video-edit',
    label: '视频剪辑',
    icon: 'Film',
    color: '#f59e0b',
    bg: 'rgba(245,158,11,0.12)',
    description: 'AI视频剪辑与字幕生成',
  },
  { kind: 'table', label: '表格', icon: 'Table', color: '#34d399', bg: 'rgba(52,211,153,0.12)', description: '结构化数据表格' },
];

const entryByKind = new Map(NodeKindCatalogue.map((e) => [e.kind, e]));

export function kindEntry(kind: NodeKind): NodeKindEntry {
  return entryByKind.get(kind) ?? NodeKindCatalogue[0];
}

export function kindLabel(kind: NodeKind): string {
  return kindEntry(kind).label;
}

/** Model names offered for image nodes when no image model is configured. */
export const imageModelOptions = [
  'Qor Nano Pro',
  'Qor Image XL',
  'Qor Nano 2',
  'Midjourney niji 7',
  'Flux Pro',
  'SDXL 1.0',
] as const;

/** Model names offered for every other kind when its category has no model configured. */
export const videoModelOptions = [
  'Seedance 2.5',
  'Seedance 2.0',
  'Seedance 2.0 Fast',
  'Kling 3.0',
  'Wan 2.6',
  'MiniMax H3',
] as const;

export const voiceOptions = ['温柔女声', '沉稳男声', '少女音', '少年音', '旁白解说', '古风女声'] as const;

export const ratioOptions = ['16:9', '9:16', '1:1', '4:3', '21:9'] as const;

/** Group colours, taken in turn. */
export const groupPalette = ['#00d4ff', '#ff6b6b', '#5a9fd4', '#8b7cb3', '#f59e0b', '#22c55e'] as const;

export const defaultImageNegativePrompt = '画面扭曲，人物五官崩坏，手部畸形，低分辨率，模糊，水印，文字，色差断层';
export const defaultScriptStyleTag = '国风古风，电影柔光，8K高清，细腻皮肤质感';
export const defaultVoice = '温柔女声';

/** Name of a new group: "分组 " and its number on the page. */
export const groupName = (n: number) => `分组 ${n}`;
/** Name of a character added without one. */
export const characterName = (n: number) => `角色 ${n}`;

/** Page key of the live page while no page id is active. */
export const defaultPageKey = '_default';
