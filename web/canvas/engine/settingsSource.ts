import { useSettingsStore } from '../../settings/settingsStore';

/**
 * The settings as the canvas reads them for node defaults; empty when the
 * settings store has not been created (tests of the canvas alone).
 */
export function getSettingsState(): unknown {
  try {
    return useSettingsStore.getState();
  } catch {
    return null;
  }
}
