/** Keys and texts of the material library. */
export const materialKeys = {
  materials: 'varnel-materials',
  folders: 'varnel-material-folders',
} as const;

export const materialText = {
  /** What the notice of a refused write calls the records ("素材库未能保存"). */
  materialsLabel: '素材库',
  foldersLabel: '素材库文件夹',
} as const;
