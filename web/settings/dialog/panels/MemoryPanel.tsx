import { numberInputRules } from '../../inputRules';
import { memoryTexts as t } from '../catalogue';
import { SettingsPanelHead } from '../kit/SettingsPanelHead';
import { NumberRow, ToggleRow } from './groupRows';

export function MemoryPanel() {
  return (
    <>
      <SettingsPanelHead title={t.title} desc={t.desc} />
      <ToggleRow group="memory" field="enabled" {...t.enabled} />
      <NumberRow group="memory" field="maxItems" rule={numberInputRules.maxItems} width={140} {...t.maxItems} />
      <ToggleRow group="memory" field="autoSave" {...t.autoSave} />
    </>
  );
}
