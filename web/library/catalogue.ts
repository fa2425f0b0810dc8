/** Keys and texts of the material library. */
export const materialKeys = {
  materials: 'varnel-materials',
  folders: 'varnel-material-folders',
  /** Where stored text that could not be read is kept before the key is written again. */
  setAside: (key: string, at: number) => `${key}-unreadable-${at}`,
} as const;

export const materialText = {
  writeFailedTitle: '素材库未能保存',
  writeFailedDetail: '本地存储拒绝写入（空间可能已满），本次对素材库的改动只保留到程序关闭',
} as const;
