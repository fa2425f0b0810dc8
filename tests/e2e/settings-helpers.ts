/** Opening the settings dialog the way a user does, typing into its boxes, and reading what it stored. */
import { expect, type Locator, type Page } from '@playwright/test';

export const dialog = (page: Page) => page.locator('.stg-dialog');

/** The active panel's title. */
export const panelTitle = (page: Page) => page.locator('.stg-panel-title');

/** Chooses a title-bar menu entry that opens the settings dialog, and waits for the dialog. */
export async function openSettingsAt(page: Page, menu: string, entry: string): Promise<void> {
  await page.getByRole('button', { name: menu, exact: true }).click();
  await page.getByRole('menuitem', { name: entry, exact: true }).click();
  await expect(dialog(page)).toBeVisible();
}

/** Chooses an entry of the sidebar's settings menu. */
export async function openFromSidebar(page: Page, entry: string): Promise<void> {
  await page.getByRole('button', { name: '设置', exact: true }).click();
  await page.getByRole('menuitem', { name: new RegExp(`^${entry}`) }).click();
  await expect(dialog(page)).toBeVisible();
}

/** Goes to a panel through the dialog's side bar. */
export async function showPanel(page: Page, label: string): Promise<void> {
  await page.locator('.stg-side-item', { hasText: label }).click();
  await expect(panelTitle(page)).toHaveText(label === '设置密钥' ? '设置密钥' : label);
}

/** Clicks into a box (which unlocks it), clears it and types the text key by key. */
export async function typeInto(box: Locator, text: string): Promise<void> {
  await box.click();
  await box.press('Control+a');
  await box.press('Delete');
  await box.pressSequentially(text);
}

/** The stored settings ("qk-settings-storage") as written to local storage. */
export async function storedSettings(page: Page): Promise<Record<string, any>> {
  const text = await page.evaluate(() => localStorage.getItem('qk-settings-storage'));
  return text ? JSON.parse(text).state : {};
}

/** The settings store's state in memory (keys included), through the test hooks. */
export function liveSettings(page: Page): Promise<Record<string, any>> {
  return page.evaluate(() =>
    (window as unknown as { __quillmarkTestHooks: { settings: { getState(): Record<string, unknown> } } }).__quillmarkTestHooks.settings.getState(),
  ) as Promise<Record<string, any>>;
}

/** The model configuration cards shown, in order. */
export const modelCards = (page: Page) => page.locator('.stg-model-card');
export const skillCards = (page: Page) => page.locator('.stg-skill-card');

export type BridgeAnswer = { ok: unknown } | { error: string } | 'hold';

export interface UpdateBridgeWindow {
  __upd: {
    calls: string[];
    /** What the next `updater.check` answers; 'hold' keeps it open until `releaseCheck`. */
    check: BridgeAnswer;
    releaseCheck?(answer: { ok: unknown } | { error: string }): void;
    /** Sends one download event on the open install's progress channel. */
    emit?(message: unknown): void;
    /** Ends the open install: the channel's end marker, then the answer. */
    finish?(): void;
    fail?(text: string): void;
  };
}

/**
 * A stand-in for the desktop host's bridge for the update panel: it answers
 * the version, answers `updater.check` as the test says, holds an install
 * open while the test sends its download events through the progress
 * channel, and never answers a restart (the program would be gone).
 */
export async function installUpdateBridge(page: Page, version: string, check: BridgeAnswer): Promise<void> {
  await page.addInitScript(
    ({ version, check }) => {
      const w = window as unknown as UpdateBridgeWindow & { desktopBridge: unknown };
      const channels = new Map<string, (payload: unknown) => void>();
      const upd: UpdateBridgeWindow['__upd'] = { calls: [], check };
      w.__upd = upd;
      w.desktopBridge = {
        channel(onPayload: (payload: unknown) => void) {
          const ref = `__CHANNEL__:${channels.size + 1}`;
          channels.set(ref, onPayload);
          return ref;
        },
        invoke(cmd: string, args?: unknown) {
          upd.calls.push(cmd);
          const settle = (a: { ok: unknown } | { error: string }) => ('error' in a ? Promise.reject(a.error) : Promise.resolve(a.ok));
          switch (cmd) {
            case 'app.version':
              return Promise.resolve(version);
            case 'updater.check':
              if (upd.check === 'hold') return new Promise((resolve, reject) => (upd.releaseCheck = (a) => settle(a).then(resolve, reject)));
              return settle(upd.check);
            case 'updater.download_and_install': {
              // the arguments travel as JSON: the channel turns into its reference
              const { onEvent } = JSON.parse(JSON.stringify(args)) as { onEvent: string };
              const deliver = channels.get(onEvent)!;
              let index = 0;
              return new Promise((resolve, reject) => {
                upd.emit = (message) => deliver({ index: index++, message });
                upd.finish = () => {
                  deliver({ index: index++, end: true });
                  resolve(null);
                };
                upd.fail = (text) => {
                  deliver({ index: index++, end: true });
                  reject(text);
                };
              });
            }
            case 'process.restart':
              return new Promise(() => {});
            default:
              return Promise.resolve(null);
          }
        },
      };
    },
    { version, check },
  );
}

export const updateCalls = (page: Page) => page.evaluate(() => (window as unknown as UpdateBridgeWindow).__upd.calls);

/** Lets a held check answer. */
export const releaseCheck = (page: Page, answer: { ok: unknown } | { error: string }) =>
  page.evaluate((a) => (window as unknown as UpdateBridgeWindow).__upd.releaseCheck!(a), answer);
/** Sends one download event of the open install, once the install has reached the bridge and listens. */
export async function emitDownload(page: Page, event: unknown): Promise<void> {
  await page.waitForFunction(() => typeof (window as unknown as UpdateBridgeWindow).__upd.emit === 'function');
  await page.evaluate((e) => (window as unknown as UpdateBridgeWindow).__upd.emit!(e), event);
}
export const finishInstall = (page: Page) => page.evaluate(() => (window as unknown as UpdateBridgeWindow).__upd.finish!());
export const failInstall = (page: Page, text: string) => page.evaluate((t) => (window as unknown as UpdateBridgeWindow).__upd.fail!(t), text);
