/** Texts the whole interface shares: the product's identity and what a refused storage write says. */

export const PRODUCT_NAME = 'Quillmark';
export const PRODUCT_INITIAL = 'Q';

/** The notice of a refused storage write. */
export const storageTexts = {
  refusedTitle: (label?: string) => (label ? `${label}未能保存` : '保存失败'),
  refusedDetail: '本地存储拒绝了写入（空间已满或不可用），改动只保留在本次运行中。',
} as const;
