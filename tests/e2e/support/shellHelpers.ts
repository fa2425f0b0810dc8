import { expect, type Locator, type Page } from '@playwright/test';

/** Places the test-hooks object the interface fills with a few of its stores. */
export async function installTestHooks(page: Page): Promise<void> {
  await page.addInitScript(() => {
    (window as unknown as Record<string, unknown>).__quillmarkTestHooks = {};
  });
}

/**
 * Injects a stand-in for the desktop host's bridge object before the
 * interface starts. It records every command and answers from `answers`
 * (null for anything else).
 */
export async function installFakeBridge(page: Page, answers: Record<string, unknown> = {}): Promise<void> {
  await page.addInitScript((answers: Record<string, unknown>) => {
    const calls: string[] = [];
    const w = window as unknown as Record<string, unknown>;
    w.__bridgeCalls = calls;
    w.desktopBridge = {
      invoke: async (cmd: string) => {
        calls.push(cmd);
        return Object.prototype.hasOwnProperty.call(answers, cmd) ? answers[cmd] : null;
      },
    };
  }, answers);
}

export const bridgeCalls = (page: Page) =>
  page.evaluate(() => ((window as unknown as Record<string, unknown>).__bridgeCalls as string[]) ?? []);

/** Waits until the interface has filled the test hooks (polled from the test side: page timers may be paused). */
export const hooksReady = (page: Page) =>
  expect
    .poll(() =>
      page.evaluate(() => {
        const hooks = (window as unknown as { __quillmarkTestHooks?: Record<string, unknown> }).__quillmarkTestHooks;
        return Boolean(hooks?.notices && hooks.settings);
      }),
    )
    .toBe(true);

/** Pushes a notice through the store the interface exposed to the test hooks. */
export const pushNotice = async (page: Page, notice: Record<string, unknown>) => {
  await hooksReady(page);
  await page.evaluate((n) => {
    const hooks = (window as unknown as { __quillmarkTestHooks: Record<string, { getState(): { push(n: unknown): unknown } }> })
      .__quillmarkTestHooks;
    hooks.notices!.getState().push(n);
  }, notice);
};

export const settingsState = async (page: Page) => {
  await hooksReady(page);
  return page.evaluate(() => {
    const hooks = (window as unknown as { __quillmarkTestHooks: Record<string, { getState(): Record<string, unknown> }> })
      .__quillmarkTestHooks;
    const s = hooks.settings!.getState();
    return { open: s.settingsModalOpen as boolean, panel: s.activeSettingsPanel as string };
  });
};

/** Waits until a scrolling element stands still: the same scroll position over several frames. */
export async function scrollStillness(scroller: Locator): Promise<void> {
  await scroller.evaluate(async (el) => {
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    let last = -1;
    let same = 0;
    while (same < 10) {
      await frame();
      same = el.scrollTop === last ? same + 1 : 0;
      last = el.scrollTop;
    }
  });
}
