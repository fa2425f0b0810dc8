/** Texts and fixed lists of the canvas's side panels and of the node edit drawer. */
import type { LeftPanel, NodeKind } from '../engine';

export type RailIcon = 'plus' | 'people' | 'history';

export interface LeftPanelTab {
  id: Exclude<LeftPanel, ''>;
  label: string;
  icon: RailIcon;
}

export const leftPanelTabs: readonly LeftPanelTab[] = [
  { id: 'add-node', label: '添加节点', icon: 'plus' },
  { id: 'characters', label: '角色库', icon: 'people' },
  { id: 'history', label: '生成历史', icon: 'history' },
];

export const panelTexts = {
  close: '关闭',
  addNodeTitle: '添加节点',
  upload: '上传本地文件',
  importing: '导入中...',
  fromGallery: '从图库选择',
  galleryTitle: '从图库选择',
  galleryEmpty: '图库还是空的，先到「资产中心」导入素材。',
  galleryItemTitle: (name: string) => `添加「${name}」到画布`,
  charactersTitle: '角色库',
  noCharacters: '暂无角色',
  noCharactersHint: '右键图片节点可添加至角色库',
  noCharacterPrompt: '未设置提示词',
  removeCharacter: '删除角色',
  historyTitle: '生成历史',
  historyEmpty: '画布上还没有生成记录。完成一次生成后，这里会按时间汇总所有节点的历史。',
  untitledNode: '未命名节点',
  noPrompt: '（无提示词）',
  locate: '定位',
  locateTitle: '选中并定位到该节点',
  restore: '回填',
  restoreTitle: '把这次生成的提示词、参数与产物回填到节点',
} as const;

/** The accept list of the local import: pictures, videos and sounds. */
export const importAccept = 'image/*,video/*,audio/*';

/** Kinds the add-node panel lists, in catalogue order: every kind but the director. */
export const panelKindsHidden: ReadonlySet<NodeKind> = new Set(['director']);

/** Catalogue icon names that have a glyph of their own in the panels. */
export const panelKindIcons = ['Type', 'Image', 'Video', 'Music', 'FileText', 'Film'] as const;

/** Rows shown in the history panel. */
export const historyLimit = 100;

/** The node edit drawer. */
export const editTexts = {
  titleSuffix: ' 编辑',
  close: '关闭',
  model: '模型',
  textContent: '文本内容',
  textPlaceholder: '输入提示词或角色设定...',
  confirmText: '确认文本',
  positivePrompt: '正向提示词',
  imagePlaceholder: '描述你想要生成的画面...',
  negativePrompt: '负面提示词',
  ratio: '画幅比例',
  sref: '风格 Sref',
  srefPlaceholder: '风格代码',
  slashCommand: '输入 / 快捷命令',
  generateImage: (cost: number) => `生成图片 · ${cost} 积分`,
  prompt: '提示词',
  videoPlaceholder: '描述视频动态...',
  duration: '时长(秒)',
  fps: '帧率',
  motion: '运动幅度',
  refSimilarity: '参考图相似度',
  stabilize: '画面平滑防抖',
  camera: '摄像机',
  generateVideo: (cost: number) => `生成视频 · ${cost} 积分`,
  audioPrompt: '台词 / 音效描述',
  audioPlaceholder: '输入台词或描述音效...',
  voice: '音色',
  speechRate: '语速',
  generateAudio: (cost: number) => `生成音频 · ${cost} 积分`,
  scriptText: '剧情文本',
  scriptPlaceholder: '输入剧情梗概，AI 自动拆分分镜...',
  shotDuration: '镜头时长(秒)',
  styleTag: '风格标记',
  makeShots: '脚本生成分镜',
  shotHead: ['#', '景别', '画面描述', '运镜'],
} as const;

/** The durations the video editor offers: label and stored seconds. */
export const videoDurationChoices = [
  { label: '5 秒', value: 5 },
  { label: '10 秒', value: 10 },
] as const;

/** What the editor shows for a field the node does not hold. */
export const editDefaults = { ratio: '16:9', duration: 5, fps: 24, motionScale: 0.3, refSimilarity: 0.7, speechRate: 0.9, shotDuration: 5 } as const;
