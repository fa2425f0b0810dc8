/** Opening the settings dialog the way a user does, and reading what it shows. */
import { expect, type Page } from '@playwright/test';

/** Chooses a title-bar menu entry that opens the settings dialog, and waits for the dialog. */
export async function openSettingsAt(page: Page, menu: string, entry: string): Promise<void> {
  await page.getByRole('button', { name: menu, exact: true }).click();
  await page.getByRole('menuitem', { name: entry, exact: true }).click();
  await expect(page.locator('.stg-dialog')).toBeVisible();
}

/** The active panel's title. */
export const panelTitle = (page: Page) => page.locator('.stg-panel-title');
