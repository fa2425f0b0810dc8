/** Pop-ups that must stay inside a small window: the model and skill picker's dropdowns. */
import type { Page } from '@playwright/test';
import { expect, test } from './support/fixtures';

const small = { width: 1024, height: 680 };

/** The dropdown's box, and whether its head, foot (skill) and every part lie inside the window. */
const inWindow = (page: Page) =>
  page.locator('.ms-dropdown').evaluate((d) => {
    const r = d.getBoundingClientRect();
    const parts = [...d.children].map((c) => c.getBoundingClientRect());
    return {
      inside: r.top >= 0 && r.bottom <= window.innerHeight && parts.every((p) => p.top >= r.top - 0.5 && p.bottom <= r.bottom + 0.5),
      top: Math.round(r.top),
      bottom: Math.round(r.bottom),
    };
  });

for (const where of [
  { name: 'the start page (opens down)', path: '/discover', box: '.discover-input-shell', size: small },
  { name: 'the chat panel (opens up)', path: '/canvas/c-small', box: '.cp-input-box', size: small },
  { name: 'the chat panel (opens up)', path: '/canvas/c-small', box: '.cp-input-box', size: { width: 1024, height: 460 } },
]) {
  const { width, height } = where.size;
  test(`at ${width}×${height} the picker's dropdowns in ${where.name} stay inside the window, the skill list scrolls to its last row and its foot shows`, async ({ page }) => {
    await page.setViewportSize(where.size);
    await page.goto(where.path);
    const host = page.locator(where.box);
    await expect(host).toBeVisible();
    for (const name of ['Skill', '模型'] as const) {
      await host.locator('.ms-trigger', { hasText: name }).click();
      const dropdown = page.locator('.ms-dropdown');
      await expect(dropdown).toBeVisible();
      const got = await inWindow(page);
      expect(got.inside, JSON.stringify(got)).toBe(true);
      await page.screenshot({ path: test.info().outputPath(`picker-${where.path.split('/')[1]}-${name === 'Skill' ? 'skill' : 'model'}-${height}.png`) });
      if (name === 'Skill') {
        await expect(dropdown.locator('.ms-foot')).toHaveText(/探索更多.*\+ 创建/);
        await expect(dropdown.locator('.ms-foot')).toBeInViewport({ ratio: 1 });
        // the list scrolls under the wheel and the dropdown stays; its last row comes into view and can be picked
        const list = dropdown.locator('.ms-list');
        const last = list.locator('.ms-row').last();
        await list.hover();
        await page.mouse.wheel(0, 2000);
        await expect(last).toBeInViewport({ ratio: 1 });
        await expect(dropdown).toBeVisible();
        const lastName = await last.locator('.ms-row-name').textContent();
        await last.click();
        await expect(dropdown).toHaveCount(0);
        await host.locator('.ms-trigger', { hasText: 'Skill' }).click();
        await expect(page.locator('.ms-row.is-selected .ms-row-name')).toHaveText(lastName!);
      }
      // a press outside closes it
      await page.mouse.click(5, height - 5);
      await expect(dropdown).toHaveCount(0);
    }
  });
}
