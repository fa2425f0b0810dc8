import { useSettingsStore } from '../../settingsStore';
import { comfyuiTexts as t, pathTexts } from '../catalogue';
import { SettingsPanelHead } from '../kit/SettingsPanelHead';
import { SettingsPath } from '../kit/SettingsPath';
import { SettingsRow } from '../kit/SettingsRow';
import { TextRow, ToggleRow } from './groupRows';

export function ComfyuiPanel() {
  const localPath = useSettingsStore((s) => s.comfyui.localPath);
  return (
    <>
      <SettingsPanelHead title={t.title} desc={t.desc} />
      <ToggleRow group="comfyui" field="enabled" {...t.enabled} />
      <TextRow group="comfyui" field="baseUrl" width={280} {...t.baseUrl} />
      <TextRow group="comfyui" field="apiKey" width={280} type="password" {...t.apiKey} />
      <ToggleRow group="comfyui" field="autoStart" {...t.autoStart} />
      <SettingsRow label={t.localPath.label} desc={t.localPath.desc}>
        <SettingsPath path={localPath} empty={pathTexts.unset} />
      </SettingsRow>
    </>
  );
}
