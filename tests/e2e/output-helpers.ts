/** The task centre, the credit panel, exports and films: opening the overlays, catching downloads, a fake bridge, clips made with ffmpeg. */
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Download, Page } from '@playwright/test';
import { expect } from './support/fixtures';

export const taskToggle = (page: Page) => page.locator('.tc-toggle');
export const taskPanel = (page: Page) => page.locator('.tc-panel');
export const taskRow = (page: Page, id: string) => page.locator(`.tc-row[data-node-id="${id}"]`);
export const taskHint = (page: Page) => page.locator('.tc-hint');

export const creditToggle = (page: Page) => page.locator('.cr-toggle');
export const creditPanel = (page: Page) => page.locator('.cr-panel');

export interface StoredCredits {
  balance: number;
  pending: Array<{ id: string; cost: number }>;
  records: Array<{ cost: number; label: string }>;
}

/** The credit meter as stored. */
export const storedCredits = (page: Page) =>
  page.evaluate(() => JSON.parse(localStorage.getItem('varnel-credits-v1') ?? '{}').state as StoredCredits);

/** Opens the task centre with a click on its toggle. */
export async function openTasks(page: Page): Promise<void> {
  await taskToggle(page).click();
  await expect(taskPanel(page)).toBeVisible();
}

/**
 * Every text the task centre's hint shows from now on, in order, read as it
 * changes (a hint goes a few seconds after the end, which a busy machine's
 * polling may miss).
 */
export async function recordHints(page: Page): Promise<string[]> {
  const seen: string[] = [];
  await page.exposeFunction('__hintSeen', (t: string) => {
    if (seen.at(-1) !== t) seen.push(t);
  });
  await page.evaluate(() => {
    const observer = new MutationObserver(() => {
      const t = document.querySelector('.tc-hint')?.textContent;
      if (t) void (window as unknown as { __hintSeen(t: string): Promise<void> }).__hintSeen(t);
    });
    observer.observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  return seen;
}

/** A button of the task centre's head, by its title. */
export const headButton = (page: Page, title: string | RegExp) => taskPanel(page).locator('.tc-head').getByTitle(title);

export interface Caught {
  name: string;
  bytes: Buffer;
  path: string;
}

/** Every download the page offers from now on, saved to disk. */
export function catchDownloads(page: Page, dir: string): { list: Caught[]; done(): Promise<void> } {
  const list: Caught[] = [];
  // One slot per download as it begins: a small file is saved sooner than a large one offered before it.
  const slots: Promise<Caught>[] = [];
  mkdirSync(dir, { recursive: true });
  page.on('download', (d: Download) => {
    const name = d.suggestedFilename();
    const path = join(dir, `${slots.length}-${name}`);
    slots.push(d.saveAs(path).then(() => ({ name, bytes: readFileSync(path), path })));
  });
  return { list, done: async () => void list.splice(0, list.length, ...(await Promise.all(slots))) };
}

export interface BridgeCall {
  cmd: string;
  args?: unknown;
  path?: string;
  text?: string;
  size?: number;
}

export interface FakeBridgeOptions {
  /** What the folder picker answers (null: the user closed it). */
  picked: string | null;
  /** Commands that reject: "allow_export_dir", "fs.mkdir", or "fs.write_file:<file name ending>". */
  refuse?: string[];
}

/**
 * A fake desktop host for exports: every export call recorded with the bytes
 * it carries; the mirror file and the other start-up calls answer as a host
 * without a mirror does.
 */
export async function fakeBridge(page: Page, opts: FakeBridgeOptions): Promise<void> {
  await page.addInitScript((opts: FakeBridgeOptions) => {
    const w = window as unknown as Record<string, unknown>;
    const calls: BridgeCall[] = [];
    w.__bridgeCalls = calls;
    const refused = (cmd: string, path = '') => (opts.refuse ?? []).some((r) => r === cmd || (r.startsWith(`${cmd}:`) && path.endsWith(r.slice(cmd.length + 1))));
    const decode = (b: unknown) => new TextDecoder().decode(b as Uint8Array);
    w.desktopBridge = {
      async invoke(cmd: string, args: unknown, options?: { headers?: Record<string, string> }) {
        const headerPath = options?.headers?.path ? decodeURIComponent(options.headers.path) : undefined;
        // The application-data folder (the mirror file) is not part of an export.
        if (options?.headers?.options?.includes('"baseDir":14') || cmd === 'fs.read_text_file' || cmd === 'fs.rename') {
          if (cmd === 'fs.read_text_file') throw 'failed to open file';
          return null;
        }
        if (cmd === 'app.version') return '0.1.0';
        if (cmd === 'updater.check') return null;
        const call: BridgeCall = { cmd };
        if (cmd === 'fs.write_file' || cmd === 'fs.write_text_file') {
          call.path = headerPath;
          call.size = (args as Uint8Array).byteLength;
          call.text = decode(args);
        } else {
          call.args = args;
        }
        calls.push(call);
        if (refused(cmd, headerPath ?? (args as { path?: string } | undefined)?.path ?? '')) throw `refused: ${cmd}`;
        if (cmd === 'dialog.open') return opts.picked;
        return null;
      },
    };
  }, opts);
}

export const bridgeCalls = (page: Page) => page.evaluate(() => (window as unknown as { __bridgeCalls: BridgeCall[] }).__bridgeCalls);

export { colourRuns, colourSpans, makeClip, makeTone, meanVolume, probeFilm, type ClipColour, type ClipSpec, type FilmProbe } from '../fake-ai/clips';
