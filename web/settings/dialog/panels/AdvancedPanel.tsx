import { useSettingsStore } from '../../settingsStore';
import type { AdvancedSettings } from '../../types';
import { advancedTexts as t } from '../catalogue';
import { SettingsPanelHead } from '../kit/SettingsPanelHead';
import { SettingsRow } from '../kit/SettingsRow';
import { SettingsSelect } from '../kit/SettingsSelect';
import { ToggleRow } from './groupRows';

export function AdvancedPanel() {
  const logLevel = useSettingsStore((s) => s.advanced.logLevel);
  const setAdvanced = useSettingsStore((s) => s.setAdvanced);
  return (
    <>
      <SettingsPanelHead title={t.title} desc={t.desc} />
      <SettingsRow label={t.logLevel.label} desc={t.logLevel.desc}>
        <SettingsSelect<AdvancedSettings['logLevel']>
          value={logLevel}
          options={t.logLevels}
          label={t.logLevel.label}
          onChange={(v) => setAdvanced({ logLevel: v })}
        />
      </SettingsRow>
      <ToggleRow group="advanced" field="hardwareAcceleration" {...t.hardwareAcceleration} />
      <ToggleRow group="advanced" field="experimentalFeatures" {...t.experimentalFeatures} />
    </>
  );
}
