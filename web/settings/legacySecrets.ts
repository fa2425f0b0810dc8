import { SETTINGS_STORAGE_KEY } from './catalogue';
import { isPlainObject } from './restore';

/**
 * Removes keys that older versions kept in plain text in the stored settings.
 * Called once at start-up, after those keys have been saved into the vault.
 * Writes only when something was removed; every failure ends it silently.
 */
export function stripLegacySecrets(): void {
  try {
    const text = localStorage.getItem(SETTINGS_STORAGE_KEY);
    if (text === null) return;
    const envelope: unknown = JSON.parse(text);
    if (!isPlainObject(envelope) || !isPlainObject(envelope.state)) return;
    const state = envelope.state;
    let removed = false;
    const strip = (holder: unknown, field: string) => {
      if (isPlainObject(holder) && typeof holder[field] === 'string' && holder[field] !== '') {
        delete holder[field];
        removed = true;
      }
    };
    strip(state.globalApi, 'apiKey');
    strip(state.comfyui, 'apiKey');
    strip(state.wechat, 'appSecret');
    if (isPlainObject(state.modelConfigs)) {
      for (const list of Object.values(state.modelConfigs)) {
        if (Array.isArray(list)) list.forEach((config) => strip(config, 'apiKey'));
      }
    }
    if (removed) localStorage.setItem(SETTINGS_STORAGE_KEY, JSON.stringify(envelope));
  } catch {
    /* unreadable or refused: the next settings write blanks the keys anyway */
  }
}
