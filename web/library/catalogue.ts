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

/** Texts of the library page. */
export const libraryText = {
  title: '资产中心',
  description: '沉淀可复用的角色、场景、风格、道具等素材，在新的创作页空间中快速调用',
  searchPlaceholder: '按资产名称搜索...',
  count: (n: number) => `共 ${n} 项`,
  gridView: '网格视图',
  listView: '列表视图',
  importFiles: '导入资产',
  importAccept: 'image/*,video/*,audio/*',
  toCanvas: '去画布',
  all: '全部',
  renameTip: '双击重命名',
  newFolder: '新建文件夹',
  folderPlaceholder: '文件夹名称',
  renameFolder: '重命名',
  deleteFolder: '删除文件夹',
  emptyLibrary: '还没有任何资产',
  emptyFolder: '该文件夹暂无资产',
  noMatch: '没有匹配的资产',
  emptyHint: '点击右上角「导入资产」上传本地文件；画布中生成的图片、视频、音频也会自动沉淀到这里。',
  addToCanvas: '添加到画布',
  moveTip: '移动到文件夹',
  deleteTip: '删除资产',
  moveToAll: '全部资产',
  deleteMaterialTitle: '删除资产',
  deleteMaterialMessage: (name: string) => `确定删除「${name}」吗？此操作不可撤销。`,
  deleteFolderTitle: '删除文件夹',
  deleteFolderMessage: (name: string) => `确定删除文件夹「${name}」吗？文件夹内的资产会回到「全部资产」，不会被删除。`,
  deleteConfirm: '删除',
  /** A material whose media data can no longer be read cannot go onto the canvas. */
  mediaLostTitle: '无法添加到画布',
  mediaLostDetail: (name: string) => `「${name}」的媒体数据已无法读取`,
} as const;

/** Type labels of the material types. */
export const materialTypeLabels = {
  image: '图片',
  video: '视频',
  audio: '音频',
  prompt: '文本',
} as const;

/** The page a material goes to when no canvas page was ever opened. */
export const fallbackCanvasPage = '1';
