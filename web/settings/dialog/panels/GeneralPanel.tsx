import { Monitor, Moon, Sun } from 'lucide-react';
import { useCanvasStore } from '../../../canvas/engine/store/canvasStore';
import { useSettingsStore } from '../../settingsStore';
import type { GeneralSettings } from '../../types';
import { generalTexts as t } from '../catalogue';
import { ENTER_ONLY, pressable } from '../kit/pressable';
import { SettingsPanelHead } from '../kit/SettingsPanelHead';
import { SettingsRow } from '../kit/SettingsRow';
import { SettingsSelect } from '../kit/SettingsSelect';
import { SettingsToggle } from '../kit/SettingsToggle';
import { ToggleRow } from './groupRows';

const themeIcons = { moon: Moon, sun: Sun, monitor: Monitor };

export function GeneralPanel() {
  const language = useSettingsStore((s) => s.general.language);
  const theme = useSettingsStore((s) => s.general.theme);
  const removeWatermark = useSettingsStore((s) => s.general.removeWatermark);
  const setGeneral = useSettingsStore((s) => s.setGeneral);
  const showMinimap = useCanvasStore((s) => s.showMinimap);
  const toggleMinimap = useCanvasStore((s) => s.toggleMinimap);
  return (
    <>
      <SettingsPanelHead title={t.title} desc={t.desc} />
      <SettingsRow label={t.language.label} desc={t.language.desc}>
        <SettingsSelect<GeneralSettings['language']>
          value={language}
          options={t.languages}
          label={t.language.label}
          onChange={(v) => setGeneral({ language: v })}
        />
      </SettingsRow>
      <SettingsRow label={t.theme.label} desc={t.theme.desc}>
        <div className="stg-seg" role="group" aria-label={t.theme.label}>
          {t.themes.map((o) => {
            const Icon = themeIcons[o.icon];
            const active = theme === o.value;
            return (
              <div
                key={o.value}
                className={`stg-seg-btn hover-soft-bg${active ? ' is-active' : ''}`}
                aria-pressed={active}
                {...pressable(() => setGeneral({ theme: o.value }), ENTER_ONLY)}
              >
                <Icon size={13} />
                {o.label}
              </div>
            );
          })}
        </div>
      </SettingsRow>
      <ToggleRow group="general" field="floatLayout" {...t.floatLayout} />
      <SettingsRow label={t.minimap.label} desc={t.minimap.desc}>
        <SettingsToggle checked={showMinimap} label={t.minimap.label} onChange={() => toggleMinimap()} />
      </SettingsRow>
      <ToggleRow group="general" field="windowTransparency" {...t.windowTransparency} />
      <ToggleRow group="general" field="removeWatermark" label={t.removeWatermark.label} desc={t.removeWatermark.desc(removeWatermark)} />
      <div className="stg-section-title">{t.system}</div>
      <ToggleRow group="general" field="autoStart" {...t.autoStart} />
      <ToggleRow group="general" field="systemTray" {...t.systemTray} />
      <ToggleRow group="general" field="preventSleep" {...t.preventSleep} />
    </>
  );
}
