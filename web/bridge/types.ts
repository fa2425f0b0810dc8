/**
 * Every bridge command the interface calls, by its wire name: the host's own
 * `allow_export_dir` and the services' "service.command" names. A call of a
 * name not listed here does not compile.
 */
export const bridgeCommands = [
  'allow_export_dir',
  'app.version',
  'dialog.open',
  'film.assemble',
  'film.cancel',
  'film.stage',
  'fs.mkdir',
  'fs.read_text_file',
  'fs.rename',
  'fs.write_file',
  'fs.write_text_file',
  'process.restart',
  'updater.check',
  'updater.download_and_install',
  'window.close',
  'window.minimize',
  'window.toggle_maximize',
] as const;

export type BridgeCommand = (typeof bridgeCommands)[number];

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
  /**
   * Registers a progress channel and answers its reference (a text to put
   * inside the JSON arguments). The host's messages reach `onPayload`,
   * either as they were sent ({index, message} … {index, end: true}) or
   * already put in order, as the bare message.
   */
  channel?(onPayload: (payload: unknown) => void): string;
  /**
   * Asks the closing window to stay until `work` has settled (bounded by
   * the host). Called from before-unload handlers with the writes they start.
   */
  holdClose?(work: Promise<unknown>): void;
  /**
   * The folder where this run's records cannot be written (read-only, or
   * impossible to make): nothing the user does outlives the run. Null or
   * absent when they are kept.
   */
  unwritableProfile?: string | null;
}

/** A host-to-page message of a progress channel as the host sends it. */
export type ChannelPayload<T> = { index: number; message: T } | { index: number; end: true };

declare global {
  interface Window {
    desktopBridge?: DesktopBridge;
  }
}
