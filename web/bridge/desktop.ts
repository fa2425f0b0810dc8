import { bridgeErrorText, isDesktopShell } from './index';
import type { UpdateMetadata } from './updater';

/**
 * The small desktop helpers the shell and the settings use. Each loads its
 * bridge client module on first use and never throws.
 */

export type UpdateCheckResult =
  | { kind: 'unsupported' }
  | { kind: 'available'; current: string; version: string; notes?: string; update: UpdateMetadata }
  | { kind: 'latest'; current: string }
  | { kind: 'error'; message: string };

export async function getAppVersion(): Promise<string | null> {
  if (!isDesktopShell()) return null;
  try {
    const app = await import('./app');
    const v = await app.version();
    return typeof v === 'string' ? v : null;
  } catch {
    return null;
  }
}

export async function checkForUpdate(): Promise<UpdateCheckResult> {
  if (!isDesktopShell()) return { kind: 'unsupported' };
  try {
    const updater = await import('./updater');
    const found = await updater.check();
    if (!found) return { kind: 'latest', current: (await getAppVersion()) ?? '' };
    const result: UpdateCheckResult = {
      kind: 'available',
      current: found.currentVersion,
      version: found.version,
      update: found,
    };
    if (found.body != null) result.notes = found.body;
    return result;
  } catch (error) {
    return { kind: 'error', message: bridgeErrorText(error) };
  }
}

async function windowCall(op: 'minimize' | 'toggleMaximize' | 'close'): Promise<void> {
  try {
    const win = await import('./window');
    await win[op]();
  } catch {
    /* outside the desktop shell, or refused: nothing to do */
  }
}

export const minimizeWindow = () => windowCall('minimize');
export const toggleMaximizeWindow = () => windowCall('toggleMaximize');
export const closeWindow = () => windowCall('close');
