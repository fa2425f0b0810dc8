/** Texts of the interface pieces several pages share. */

export const kitTexts = {
  confirm: '确定',
  cancel: '取消',
} as const;
