import { unwritableProfileFolder } from '../bridge/index';

/** What the banner says about the folder that cannot be written. */
export const unkeptProfileText = (folder: string) =>
  `无法写入资料文件夹「${folder}」：本次的所有改动都不会保存，关闭后将全部丢失。请检查该文件夹的权限后重新启动。`;

/**
 * A strip under the title bar for as long as the program runs on a profile
 * whose records cannot be written; nothing otherwise. The condition holds
 * for the whole run, so the strip cannot be dismissed.
 */
export function UnkeptProfileBanner() {
  const folder = unwritableProfileFolder();
  if (folder === null) return null;
  return (
    <div className="al-unkept" role="alert">
      {unkeptProfileText(folder)}
    </div>
  );
}
