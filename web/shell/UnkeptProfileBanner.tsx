import { unkeptProfileText, unwritableProfileFolder } from '../bridge/index';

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
