import { numberInputRules } from '../../inputRules';
import { useSettingsStore } from '../../settingsStore';
import { networkTexts as t } from '../catalogue';
import { SettingsPanelHead } from '../kit/SettingsPanelHead';
import { NumberRow, TextRow, ToggleRow } from './groupRows';

export function NetworkPanel() {
  const proxyOn = useSettingsStore((s) => s.network.proxyEnabled);
  return (
    <>
      <SettingsPanelHead title={t.title} desc={t.desc} />
      <ToggleRow group="network" field="proxyEnabled" {...t.proxyEnabled} />
      {proxyOn ? (
        <>
          <TextRow group="network" field="proxyHost" width={220} {...t.proxyHost} />
          <NumberRow group="network" field="proxyPort" rule={numberInputRules.proxyPort} width={120} {...t.proxyPort} />
        </>
      ) : null}
      <NumberRow group="network" field="timeout" rule={numberInputRules.timeout} width={120} {...t.timeout} />
    </>
  );
}
