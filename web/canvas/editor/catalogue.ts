/** Texts, option tables and look values of the canvas editor, shared by components and tests. */
import type { NodeKind, NodeStatus } from '../engine';

/** Drag data type that carries a node kind from the add-node panel onto the canvas. */
export const nodeDragType = 'application/x-canvas-node';

export const canvasZoom = { min: 0.1, max: 3 } as const;
export const gridSize = 20;
/**
 * Room a fit leaves around what it fits: a fifth of the view in all, a tenth of
 * its width or height on each side. The graph view reads a plain number as
 * pixels, so the margin is handed over as a share of the view.
 */
export const fitMargin = '10%' as const;
export type FitMargin = typeof fitMargin;
/** The same margin as a share of the view. */
export const fitShare = 0.1;

export const newEdgeStyle = { stroke: '#4da6ff', strokeWidth: 2, strokeDasharray: '5 3' } as const;
export const connectionLineStyle = { ...newEdgeStyle, opacity: 0.9 } as const;
export const runningEdgeStyle = { stroke: '#ff4fa3', strokeWidth: 3 } as const;

/** Glyph names the kind catalogue uses, mapped to the glyph the card draws. */
export type KindGlyph = 'text' | 'image' | 'video' | 'music' | 'document' | 'cube' | 'film' | 'grid';
export const kindIconMap: Record<string, KindGlyph> = {
  Type: 'text',
  Image: 'image',
  Video: 'video',
  Music: 'music',
  FileText: 'document',
  Box: 'cube',
  Film: 'film',
  Table: 'grid',
};
export const kindGlyph = (iconName: string): KindGlyph => kindIconMap[iconName] ?? 'text';

export const editorTexts = {
  emptyHintTitle: '双击画布',
  emptyHintSub: '自由生成节点',
  emptyHintHold: '按住',
  emptyHintPan: '可以拖拽画布',
  emptyHintScroll: '滚动',
  emptyHintZoom: '缩放画布',
  untitledTable: '未命名表格',
  editSuffix: '编辑',
  duplicate: '复制节点',
  editNode: '编辑节点',
  deleteNode: '删除节点',
  upload: '上传',
  uploadImage: '图片',
  uploadAudio: '音频',
  cancelTask: '取消任务',
  generating: '生成中…',
  staleTitle: '上游或本节点内容已变化，当前结果可能过期。点击按最新内容重新生成',
  failed: '生成失败',
  retry: '重试',
  regenerate: '重新生成',
  scriptCaption: '脚本结果',
  resultCaption: '生成结果',
  tryLabel: '尝试：',
  imageAlt: '生成图片',
  download: '下载',
  downloadOrOpen: '下载/新标签打开',
  advanced: '高级设置',
  openInTab: '新标签打开',
  pickCandidate: (n: number) => `选用第 ${n} 张`,
  candidateAlt: (n: number) => `候选 ${n}`,
  videoTry: '尝试 MiniMax-H3',
  videoGuide: 'H3创作指南',
  videoAllRef: '全能参考',
  videoFirstLast: '首尾帧',
  directorTitle: '导演台 · 分镜方案',
  directorNote: '在 3D 空间中搭建场景并进行多视角截图。',
  directorOpen: '打开导演台',
  tableColText: '文本',
  tableEmpty: '暂无数据 — 点击下方，添加一行',
} as const;

/** The toolbar at the bottom right of the canvas; the titles' shortcut texts come from the commands. */
export const toolbarTexts = {
  layout: '整理画布',
  layoutTitle: (undoKeys: string) => `自动整理画布：按连线分层排列，可 ${undoKeys} 撤销`,
  hideEdges: '隐藏连线',
  showEdges: '显示连线',
  hideEdgesTitle: '隐藏节点连线',
  showEdgesTitle: '显示节点连线',
  gridSnap: '网格吸附',
  gridSnapOnTitle: '开启网格吸附：拖动节点时对齐网格',
  gridSnapOffTitle: '关闭网格吸附',
  running: '运行中',
  runningTitle: '定位到正在运行的节点',
  help: '快捷键',
  helpTitle: '查看画布快捷键',
} as const;

/** A title followed by its shortcut in brackets: "隐藏节点连线 (Shift+E)". */
export const withShortcut = (title: string, keys: string | null) => (keys ? `${title} (${keys})` : title);

export const runningStatuses: ReadonlySet<NodeStatus> = new Set(['generating', 'waiting', 'retrying']);

export type BadgeGlyph = 'refresh' | 'spinner' | 'clock' | 'check' | 'warning' | 'cross';

export interface StatusBadgeLook {
  modifier: 'b-stale' | 'b-generating' | 'b-waiting' | 'b-retrying' | 'b-done' | 'b-error';
  glyph: BadgeGlyph;
  text: string;
}

const isNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/** Progress as the card shows it: rounded to a whole number, or null when not a number. */
export const shownProgress = (progress: unknown): number | null => (isNumber(progress) ? Math.round(progress) : null);

/** The status badge a node shows, or null for none. */
export function statusBadge(data: { status?: NodeStatus; stale?: boolean; progress?: unknown; retryCount?: unknown }): StatusBadgeLook | null {
  const { status } = data;
  if (data.stale === true && status === 'done') return { modifier: 'b-stale', glyph: 'refresh', text: '结果已过期' };
  switch (status) {
    case 'generating': {
      const p = shownProgress(data.progress);
      return { modifier: 'b-generating', glyph: 'spinner', text: p === null ? '运行中' : `${p}%` };
    }
    case 'waiting':
      return { modifier: 'b-waiting', glyph: 'clock', text: '等待中' };
    case 'retrying':
      return {
        modifier: 'b-retrying',
        glyph: 'refresh',
        text: isNumber(data.retryCount) && data.retryCount > 0 ? `重试·${data.retryCount}` : '重试中',
      };
    case 'done':
      return { modifier: 'b-done', glyph: 'check', text: '完成' };
    case 'error':
      return { modifier: 'b-error', glyph: 'warning', text: '失败' };
    default:
      return null;
  }
}

export interface ComplianceLook {
  value: string;
  glyph: 'spinner' | 'check' | 'warning' | 'cross';
  text: string;
}

export function complianceBadge(value: string): ComplianceLook {
  switch (value) {
    case 'checking':
      return { value, glyph: 'spinner', text: '初筛中' };
    case 'pass':
      return { value, glyph: 'check', text: '初筛通过' };
    case 'warning':
      return { value, glyph: 'warning', text: '初筛有风险' };
    default:
      return { value: 'block', glyph: 'cross', text: '初筛不合规' };
  }
}

export type PresetGlyph =
  | 'pen'
  | 'document'
  | 'scroll'
  | 'wand'
  | 'sparkles'
  | 'film'
  | 'video'
  | 'note'
  | 'external'
  | 'grid';

export interface PromptPreset {
  label: string;
  glyph: PresetGlyph;
  prompt?: string;
}

/** Quick prompts the empty node bodies offer, by kind, in the order shown. */
export const nodePromptPresets: Record<NodeKind, readonly PromptPreset[]> = {
  text: [
    { label: '自己编写内容', glyph: 'pen' },
    { label: '剧本生成', glyph: 'document', prompt: '写一个 3 分钟短剧剧本，主题：' },
    { label: '策划案生成', glyph: 'scroll', prompt: '为一支 30 秒品牌广告写策划案，包含受众、核心卖点、分镜：' },
    { label: '提示词生成', glyph: 'wand', prompt: '根据下面的画面描述生成一段英文提示词：' },
  ],
  image: [
    { label: '图生图', glyph: 'wand', prompt: '参考上传的图片，保持主体与构图，改绘为：' },
    { label: '图片高清', glyph: 'sparkles', prompt: '提升清晰度与细节，保持原构图，输出高清大图' },
  ],
  video: [
    { label: '5分钟超长视频', glyph: 'film', prompt: '生成一段 5 分钟的连续镜头，场景：' },
    { label: '首尾帧生成视频', glyph: 'video', prompt: '以首帧和尾帧为约束生成过渡视频，镜头运动：' },
    { label: '首帧生成视频', glyph: 'video', prompt: '从首帧开始延展生成视频，镜头运动：' },
  ],
  audio: [
    { label: 'AI 配音', glyph: 'note', prompt: '请用自然的语气朗读下面这段文字：' },
    { label: '音效生成', glyph: 'sparkles', prompt: '生成一段环境音效，描述：' },
  ],
  script: [{ label: '脚本分镜', glyph: 'document', prompt: '把下面这段内容拆成脚本分镜：' }],
  director: [{ label: '打开导演台', glyph: 'external' }],
  'video-edit': [{ label: '打开视频剪辑', glyph: 'external' }],
  table: [{ label: '插入表格', glyph: 'grid' }],
};

/** Kinds whose card carries the inline prompt composer and the advanced panel. */
export const composerKinds: ReadonlySet<NodeKind> = new Set(['text', 'script', 'image', 'audio', 'video']);
/** Kinds whose card can be resized from its corners. */
export const resizableKinds: ReadonlySet<NodeKind> = new Set(['text', 'script']);
export const resizeMin = { width: 280, height: 220 } as const;
export const cardWidth = 340;
/** Room above a card's frame for its head (the shell's top padding, editor.css). */
export const cardHeadRoom = 22;
