import { renderCounter } from '../../core/testHooks';

/**
 * Counts renders of the dialog's parts ("dialog", "panel:keys", "global",
 * "model:<id>", "skill:<id>") when a test or benchmark placed
 * `settingsRenders: {}` in the window's test hooks before start-up.
 */
export const noteSettingsRender = renderCounter('settingsRenders');
