import { numberInputRules } from '../../inputRules';
import { useSettingsStore } from '../../settingsStore';
import { pathTexts, storageTexts as t } from '../catalogue';
import { SettingsPanelHead } from '../kit/SettingsPanelHead';
import { SettingsPath } from '../kit/SettingsPath';
import { SettingsRow } from '../kit/SettingsRow';
import { NumberRow, ToggleRow } from './groupRows';

export function StoragePanel() {
  const cacheDir = useSettingsStore((s) => s.storage.cacheDir);
  return (
    <>
      <SettingsPanelHead title={t.title} desc={t.desc} />
      <SettingsRow label={t.cacheDir.label} desc={t.cacheDir.desc}>
        <SettingsPath path={cacheDir} empty={pathTexts.defaultPlace} />
      </SettingsRow>
      <NumberRow group="storage" field="maxCacheSize" rule={numberInputRules.maxCacheSize} width={160} {...t.maxCacheSize} />
      <ToggleRow group="storage" field="autoCleanCache" {...t.autoCleanCache} />
    </>
  );
}
