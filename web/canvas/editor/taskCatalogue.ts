/** Texts and fixed values of the task centre, the credit panel, the save badge, the export and the film assembler. */
import type { NodeKind } from '../engine';

export const taskCenterTexts = {
  toggleTitle: '任务中心',
  toggle: '任务',
  title: '任务中心',
  runAll: '运行全部 (Ctrl+Enter)',
  film: (n: number) => (n > 0 ? `合成成片（${n} 段）` : '合成成片（暂无视频产物）'),
  exportAll: '导出全部产物',
  close: '关闭',
  empty: '还没有任务',
  emptySub: '运行节点后，这里会显示进度、失败原因和产物',
  noPrompt: '未填写提示词',
  locate: '定位节点',
  cancel: '取消任务',
  retry: '重试（含下游）',
  footRunning: (n: number) => `运行中 ${n}`,
  footFailed: (n: number) => `失败 ${n}`,
  footDone: (n: number) => `完成 ${n}`,
  exportFailed: '导出失败，请检查目录权限',
  noProducts: '没有可导出的产物',
  exportedTo: (count: number, dir: string) => `已导出 ${count} 个产物到 ${dir}`,
  exported: (count: number) => `已导出 ${count} 个产物`,
  skipped: (n: number) => `（${n} 个无产物已跳过）`,
  filmPreparing: '准备合成…',
  filmProgress: (text: string, pct: number) => `${text} ${pct}%`,
  filmDone: (mb: string) => `成片已导出：${mb} MB（webm）`,
  /** The desktop program writes the film into a folder the user picked: the hint names it. */
  filmDoneIn: (folder: string, mb: string) => `成片已导出到 ${folder}：${mb} MB（webm）`,
  filmFailed: '合成失败',
} as const;

/** How long a hint stays after an export or a film assembly ends. */
export const exportHintMs = 6_000;
export const filmHintMs = 8_000;
/** Rows the task list shows at most; the foot counts everything. */
export const taskListLimit = 30;
/**
 * Room around a located node: 60 % of the view in all, so 30 % of its width
 * or height on each side (the graph view reads a plain number as pixels).
 */
export const locateMargin = '30%' as const;

export const creditTexts = {
  toggleTitle: '积分（本地估算）',
  title: '积分',
  close: '关闭',
  unit: '可用积分',
  today: (v: string) => `今日消耗 ${v}`,
  pendingTitle: '任务提交后先预扣，产物确认后转为正式消耗；失败或取消会退回',
  pending: (sum: string, n: number) => `在途预扣 ${sum}（${n} 笔待结算）`,
  empty: '还没有消耗记录',
  note: '按本地单价估算，不代表服务商实际账单；生成失败或取消会自动退回。 任务提交后先「预扣」，产物确认后才计入正式消耗；关闭应用不会丢在途记录，下次启动会继续结算或退回。',
  reset: ' 重置为 20,000',
} as const;

/** Records the credit panel lists, newest first. */
export const creditRowsShown = 6;

export const saveBadgeTexts = {
  pending: '待保存',
  saving: '保存中…',
  savingTitle: '正在写入本地',
  saved: '已保存',
  failed: '保存失败',
  failedTitle: '写入本地失败',
} as const;

/** How long "已保存" stays before the badge hides. */
export const savedBadgeMs = 4_000;

export const exportTexts = {
  pickTitle: '选择画布产物导出目录',
  folderPrefix: 'canvas-export-',
  manifestFile: 'manifest.json',
  browserManifestPrefix: 'canvas-manifest-',
} as const;

/** Extension of each kind's file when the result says nothing usable. */
export const exportKindExtensions: Readonly<Record<NodeKind, string>> = {
  image: 'png',
  video: 'mp4',
  audio: 'mp3',
  text: 'txt',
  script: 'txt',
  table: 'md',
  director: 'json',
  'video-edit': 'json',
};

/** The only extensions a media result may give its file; anything else takes the kind's default. */
export const mediaExtensions: Readonly<Partial<Record<NodeKind, readonly string[]>>> = {
  image: ['png', 'jpg', 'jpeg', 'webp', 'gif', 'svg'],
  video: ['mp4', 'webm', 'mov', 'mkv'],
  audio: ['mp3', 'wav', 'm4a', 'aac', 'ogg', 'flac'],
};

/** A result that is fetched for an export or a film is given up after this long. */
export const resultFetchMs = 30_000;
/** A folder export fetches this many items ahead of the one it writes. */
export const exportFetchAhead = 4;
/** Pause between two downloads of a browser export. */
export const downloadGapMs = 250;
/** Object addresses of downloads are revoked after this long. */
export const downloadRevokeMs = 2_000;

export const filmTexts = {
  noClips: '没有可合成的视频片段',
  noRecorder: '当前环境不支持 MediaRecorder，无法合成',
  noContext: '无法创建画布上下文',
  empty: '没有录到画面，未能生成成片',
  cancelled: '已取消合成',
  loadTimeout: '视频加载超时',
  unreadable: '视频无法读取（可能不允许跨域访问）',
  loadFailed: '视频加载失败',
  playbackFailed: '视频播放出错',
  stalled: '视频播放停滞超过 30 秒',
  notRecorded: '画面未能录入成片',
  cutOff: '视频文件不完整',
  clipPrefix: (k: number) => `第 ${k} 段`,
  tooManyClips: (n: number) => `视频片段过多（最多 ${n} 段）`,
  clipTooLarge: (mb: number) => `视频过大（超过 ${mb} MB）`,
  musicTooLarge: (mb: number) => `背景音乐过大（超过 ${mb} MB）`,
  /** Why a download was given up: nothing came for that long. */
  noData: (seconds: number) => `${seconds} 秒未收到数据`,
  loading: '加载视频片段…',
  loadingMusic: '加载背景音乐…',
  composing: (i: number, n: number) => `合成中 ${i}/${n} 段`,
  packing: '封装成片…',
} as const;

export const filmDefaults = {
  maxWidth: 1280,
  fps: 30,
  /** A clip whose metadata has not loaded by then fails. */
  loadMs: 30_000,
  /** A clip whose playback position has not moved for this long fails. */
  stallMs: 30_000,
  /**
   * After a clip has moved to a time, how long its picture there may take to reach the page; a
   * picture still missing, or still an earlier one, by then means its file was cut off.
   */
  pictureMs: 3_000,
  /** Time allowed to find the length of a clip that reports an unbounded one. */
  measureMs: 10_000,
  /** Clips whose loading runs at the same time while a film is prepared. */
  loadsAtOnce: 4,
  /** A clip larger than this is not held in memory: its pictures are read through its video element. */
  clipBytes: 512 * 1024 * 1024,
} as const;

/**
 * The film of the desktop program: the host's limits (its staging refuses
 * what passes them with the same texts), how long a download may send
 * nothing, and how much of a clip goes to the host in one call.
 */
export const filmHostLimits = {
  maxClips: 100,
  clipBytes: filmDefaults.clipBytes,
  musicBytes: 128 * 1024 * 1024,
  stallMs: 30_000,
  pieceBytes: 8 * 1024 * 1024,
} as const;

/** File name of an assembled film. */
export const filmFileName = (now: number) => `film-${now}.webm`;
/** Size of a blob in MB with one decimal. */
export const sizeInMb = (bytes: number) => (bytes / 1024 / 1024).toFixed(1);

export const videoEditTexts = {
  assemblyTitle: ' 成片合成',
  clips: (n: number) => `${n} 段`,
  withMusic: ' · 含 BGM',
  export: '导出成片',
  trackEmpty: '连接上游视频节点后，可在这里排序并导出成片',
  clipTitle: (label: string) => `${label || '片段'} · 点击后移一位`,
  clipText: (n: number, label: string) => `${n}. ${label || '视频片段'}`,
  preparing: '准备合成…',
  exported: (mb: string) => `已导出 ${mb} MB`,
  failed: '合成失败',
  timelineTitle: ' 视频剪辑 · 时间线',
  totalLength: (s: number) => `总时长约 ${s}s`,
  regenerate: ' 重新生成',
  desc: '连接上游视频节点，排序后拼成成片，可混入上游音频作为 BGM。',
  trackNone: (tag: string) => `${tag} 轨道 — 暂无片段`,
  clipFallback: (n: number) => `片段 ${n}`,
} as const;

/** How long the body keeps the final text of an assembly before the button reads "导出成片" again. */
export const filmProgressHoldMs = 6_000;

export type TrackTag = 'V1' | 'A1' | 'T1';
export const trackColors: Readonly<Record<TrackTag, string>> = {
  V1: 'linear-gradient(135deg,#4b3fe3,#6d5cff)',
  A1: 'linear-gradient(135deg,#0ea5e9,#38bdf8)',
  T1: 'linear-gradient(135deg,#f59e0b,#fbbf24)',
};
