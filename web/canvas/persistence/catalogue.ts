/** Texts of the canvas persistence, as the user sees them. */
export const persistText = {
  reconnecting: '重连任务中…',
  writeFailed: 'localStorage 写入失败',
  storageFullTitle: '本地存储空间不足',
  storageFullDetail: '已降级为「仅保存引用」，部分内联图片/视频可能未写入本地',
  storageFullTtl: 9000,
  saveFailedTitle: '保存失败',
  saveFailedTtl: 9000,
  /** Why saves are refused while the unreadable stored canvas has no copy. */
  unreadableHeld: '本地存储中有无法读取的旧画布数据且未能另存，为免覆盖暂不写入',
  conflictKeptTitle: (file: string) => `较新的画布副本已另存为 ${file}`,
  conflictKeptDetail: '位于应用数据目录；当前画布保留了本次的改动',
  conflictHeldTitle: '较新的画布副本未能另存，仍保留在 canvas-state.json 中',
  conflictHeldDetail: '在它能另存之前，画布不再写入该文件',
  conflictTtl: 15000,
} as const;

/** Local-storage keys and mirror file names. */
export const persistKeys = {
  inflight: 'varnel-canvas-inflight-v1',
  mirrorFile: 'canvas-state.json',
  mirrorTmpFile: 'canvas-state.tmp.json',
  /** The older mirror kept aside when it met changes made before it was read. */
  mirrorConflictFile: (savedAt: number) => `canvas-state.conflict-${savedAt}.json`,
  /** Mirror file texts that could not be read, kept aside before the next mirror write: the first met and the newest other. */
  unreadableMirrorFiles: { first: 'canvas-state.unreadable-first.json', newest: 'canvas-state.unreadable-newest.json' },
  /** The copies, in the application-data folder, of stored canvas texts that could not be read: the first met and the newest other. */
  unreadableLocalFiles: {
    first: 'varnel-canvas-state-v1.unreadable-first.json',
    newest: 'varnel-canvas-state-v1.unreadable-newest.json',
  },
  /** The time stamp of a newer mirror that could not be kept aside: the mirror file is not written while it stands. */
  mirrorHold: 'varnel-canvas-mirror-hold-v1',
} as const;
