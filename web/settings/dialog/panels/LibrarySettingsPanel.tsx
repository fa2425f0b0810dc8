import { useSettingsStore } from '../../settingsStore';
import { libraryTexts as t, pathTexts } from '../catalogue';
import { SettingsPanelHead } from '../kit/SettingsPanelHead';
import { SettingsPath } from '../kit/SettingsPath';
import { SettingsRow } from '../kit/SettingsRow';
import { ToggleRow } from './groupRows';

export function LibrarySettingsPanel() {
  const dir = useSettingsStore((s) => s.library.defaultDir);
  return (
    <>
      <SettingsPanelHead title={t.title} desc={t.desc} />
      <SettingsRow label={t.defaultDir.label} desc={t.defaultDir.desc}>
        <SettingsPath path={dir} empty={pathTexts.defaultPlace} />
      </SettingsRow>
      <ToggleRow group="library" field="autoImport" {...t.autoImport} />
    </>
  );
}
