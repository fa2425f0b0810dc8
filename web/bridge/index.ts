import type { BridgeCommand, DesktopBridge, InvokeOptions } from './types';

export type { BridgeCommand, DesktopBridge, InvokeOptions } from './types';

/** True when the page runs inside the desktop host (the bridge object exists). */
export function isDesktopShell(): boolean {
  return typeof window !== 'undefined' && window.desktopBridge != null;
}

/**
 * Keeps the desktop window open until `work` (a write started as the page is
 * about to close) has settled; the host bounds the wait. In a plain browser
 * the work simply runs as long as the page lives.
 */
export function holdWindowClose(work: Promise<unknown>): void {
  if (typeof window === 'undefined') return;
  window.desktopBridge?.holdClose?.(work);
}

/** The folder where nothing of this run can be kept, as the host found at start; null when records are kept. */
export function unwritableProfileFolder(): string | null {
  if (typeof window === 'undefined') return null;
  const folder = window.desktopBridge?.unwritableProfile;
  return typeof folder === 'string' && folder !== '' ? folder : null;
}

/** What the window says, for as long as it runs, of a folder where nothing can be kept. */
export const unkeptProfileText = (folder: string) =>
  `无法写入资料文件夹「${folder}」：本次的所有改动都不会保存，关闭后将全部丢失。请检查该文件夹的权限后重新启动。`;

/** Why a bridge call fails in a plain browser. */
export const NO_BRIDGE_TEXT = '桌面桥接不可用：当前运行在浏览器中';

function bridge(): DesktopBridge {
  const b = typeof window !== 'undefined' ? window.desktopBridge : undefined;
  if (!b) throw new Error(NO_BRIDGE_TEXT);
  return b;
}

/**
 * One bridge call: a wire name ("fs.read_text_file", "allow_export_dir"), a
 * JSON object of arguments or raw bytes, and optional request headers.
 * Rejects with a plain message when there is no bridge; the host's own
 * failures arrive as the plain text it sent.
 */
export async function invoke<T = unknown>(
  cmd: BridgeCommand,
  args?: Record<string, unknown> | ArrayBuffer | Uint8Array,
  options?: InvokeOptions,
): Promise<T> {
  return (await bridge().invoke(cmd, args, options)) as T;
}

/** Text of a rejection value from the bridge (a string, an Error, or anything else). */
export function bridgeErrorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  try {
    return JSON.stringify(error);
  } catch {
    return String(error);
  }
}
