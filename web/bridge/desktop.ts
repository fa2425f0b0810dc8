import { bridgeErrorText, isDesktopShell } from './index';
import type { DownloadEvent, UpdateMetadata } from './updater';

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

/** Why a check fails when the host's answer is neither "no update" nor an update with its version. */
export const UNEXPECTED_UPDATE_ANSWER = '更新服务返回了无法识别的结果';

/**
 * The result of the host's answer to an update check: null is "no update";
 * an update must name its new version as a text, else the answer is an error.
 */
export function updateCheckResultOf(found: unknown, current: () => Promise<string>): Promise<UpdateCheckResult> | UpdateCheckResult {
  if (found === null || found === undefined) return current().then((v) => ({ kind: 'latest', current: v }));
  if (typeof found !== 'object' || Array.isArray(found)) return { kind: 'error', message: UNEXPECTED_UPDATE_ANSWER };
  const answer = found as Partial<Record<keyof UpdateMetadata, unknown>>;
  if (typeof answer.version !== 'string' || answer.version.trim() === '') {
    return { kind: 'error', message: UNEXPECTED_UPDATE_ANSWER };
  }
  const result: UpdateCheckResult = {
    kind: 'available',
    current: typeof answer.currentVersion === 'string' ? answer.currentVersion : '',
    version: answer.version,
    update: found as UpdateMetadata,
  };
  if (typeof answer.body === 'string') result.notes = answer.body;
  return result;
}

export async function checkForUpdate(): Promise<UpdateCheckResult> {
  if (!isDesktopShell()) return { kind: 'unsupported' };
  try {
    const updater = await import('./updater');
    const found: unknown = await updater.check();
    return await updateCheckResultOf(found, async () => (await getAppVersion()) ?? '');
  } catch (error) {
    return { kind: 'error', message: bridgeErrorText(error) };
  }
}

/**
 * Window commands reach the host one at a time, in the order the user gave
 * them: each waits for the one before it (and for the bridge client module,
 * loaded on first use), so a quick second press cannot overtake the first.
 */
let windowCalls: Promise<void> = Promise.resolve();

function windowCall(op: 'minimize' | 'toggleMaximize' | 'close'): Promise<void> {
  windowCalls = windowCalls.then(async () => {
    try {
      const win = await import('./window');
      await win[op]();
    } catch {
      /* outside the desktop shell, or refused: nothing to do */
    }
  });
  return windowCalls;
}

export const minimizeWindow = () => windowCall('minimize');
export const toggleMaximizeWindow = () => windowCall('toggleMaximize');
export const closeWindow = () => windowCall('close');

/** Progress of an update install: percent (null while the size is unknown), bytes so far, total (0 when unknown). */
export interface InstallProgress {
  percent: number | null;
  downloaded: number;
  total: number;
}

/** Folds one download event into the running counts and answers what to report. */
export function nextInstallProgress(
  state: { downloaded: number; total: number },
  event: DownloadEvent,
): InstallProgress {
  switch (event.event) {
    case 'Started': {
      const length = event.data?.contentLength;
      state.total = typeof length === 'number' && length > 0 ? length : 0;
      return { percent: state.total !== 0 ? 0 : null, downloaded: 0, total: state.total };
    }
    case 'Progress': {
      state.downloaded += event.data.chunkLength;
      const percent =
        state.total !== 0 ? Math.min(100, Math.round((state.downloaded / state.total) * 100)) : null;
      return { percent, downloaded: state.downloaded, total: state.total };
    }
    case 'Finished':
      return { percent: 100, downloaded: state.downloaded, total: state.total };
  }
}

/**
 * Downloads and installs the update, reporting progress, then asks the host
 * to restart the program. Failures of either step reach the caller.
 */
export async function installUpdate(
  update: Pick<UpdateMetadata, 'rid'>,
  onProgress?: (progress: InstallProgress) => void,
): Promise<void> {
  const updater = await import('./updater');
  const state = { downloaded: 0, total: 0 };
  await updater.downloadAndInstall(update.rid, (event) => {
    const progress = nextInstallProgress(state, event);
    onProgress?.(progress);
  });
  const process = await import('./process');
  await process.relaunch();
}
