import { FolderOpen } from 'lucide-react';
import { dialogTexts } from '../catalogue';
import { pressable } from './pressable';

/** A stored folder path, or the text for none, beside a folder button that has no action yet. */
export function SettingsPath({ path, empty }: { path: string; empty: string }) {
  return (
    <div className="stg-path">
      <span className={`stg-path-text${path ? '' : ' is-empty'}`} title={path || undefined}>
        {path || empty}
      </span>
      <div className="stg-icon-btn hover-soft-bg" title={dialogTexts.folderButton} aria-label={dialogTexts.folderButton} {...pressable(undefined)}>
        <FolderOpen size={13} />
      </div>
    </div>
  );
}
