/** Options of one bridge call. */
export interface InvokeOptions {
  /** Extra request headers (the raw-body file writes put their path and options here). */
  headers?: Record<string, string>;
}

/**
 * The object the desktop host injects into the main window's page before
 * any script of ours runs. Its absence means we run in a plain browser.
 */
export interface DesktopBridge {
  invoke(cmd: string, args?: unknown, options?: InvokeOptions): Promise<unknown>;
}

declare global {
  interface Window {
    desktopBridge?: DesktopBridge;
  }
}
