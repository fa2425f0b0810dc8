import { create } from 'zustand';
import { lateStore } from '../shell/lateStore';

/** Keys of the settings dialog's panels. */
export type SettingsPanelKey =
  | 'general'
  | 'keys'
  | 'models'
  | 'skills'
  | 'storage'
  | 'network'
  | 'memory'
  | 'wechat'
  | 'library'
  | 'comfyui'
  | 'advanced'
  | 'update';

export interface SettingsState {
  update: { autoCheck: boolean; lastChecked: string };
  wechat: { connected: boolean };
  settingsModalOpen: boolean;
  activeSettingsPanel: SettingsPanelKey;
  setSettingsModalOpen(open: boolean): void;
  setActiveSettingsPanel(panel: SettingsPanelKey): void;
}

const settings = lateStore<SettingsState>('useSettingsStore', () =>
  create<SettingsState>()((set) => ({
    update: { autoCheck: true, lastChecked: '' },
    wechat: { connected: false },
    settingsModalOpen: false,
    activeSettingsPanel: 'general',
    setSettingsModalOpen: (open) => set({ settingsModalOpen: open }),
    setActiveSettingsPanel: (panel) => set({ activeSettingsPanel: panel }),
  })),
);

export const useSettingsStore = settings.use;
export const initSettingsStore = settings.init;

/** Opens the settings dialog at one panel. */
export function openSettings(panel: SettingsPanelKey): void {
  const s = useSettingsStore.getState();
  s.setActiveSettingsPanel(panel);
  s.setSettingsModalOpen(true);
}
