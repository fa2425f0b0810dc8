/** Texts of the canvas persistence, as the user sees them. */
export const persistText = {
  reconnecting: '重连任务中…',
  writeFailed: 'localStorage 写入失败',
  storageFullTitle: '本地存储空间不足',
  storageFullDetail: '已降级为「仅保存引用」，部分内联图片/视频可能未写入本地',
  storageFullTtl: 9000,
} as const;

/** Local-storage keys and mirror file names. */
export const persistKeys = {
  inflight: 'varnel-canvas-inflight-v1',
  mirrorFile: 'canvas-state.json',
  mirrorTmpFile: 'canvas-state.tmp.json',
  /** The older mirror kept aside when it met changes made before it was read. */
  mirrorConflictFile: (savedAt: number) => `canvas-state.conflict-${savedAt}.json`,
} as const;
