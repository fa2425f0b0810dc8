import { expect, test } from './support/fixtures';

// The design tokens, exactly as the stylesheet must define them.
const tokens: Record<string, string> = {
  '--accent': '#4b3fe3',
  '--accent-hover': '#3f37c9',
  '--accent-gradient': 'linear-gradient(135deg, #4b3fe3 0%, #3730a3 100%)',
  '--accent-soft': 'rgba(75, 63, 227, .12)',
  '--accent-glow': 'rgba(75, 63, 227, .25)',
  '--accent-text': '#8b7bf0',
  '--bg-app': '#0d0d0d',
  '--bg-sidebar': '#19191a',
  '--bg-content': '#111113',
  '--bg-card': '#1a1a1a',
  '--bg-menu': '#1f1f1f',
  '--border-menu': '#29292b',
  '--bg-input': '#1a1a1a',
  '--border-content': '#29292b',
  '--border-subtle': 'rgba(255, 255, 255, .06)',
  '--border-hover': 'rgba(255, 255, 255, .12)',
  '--text-0': '#ffffff',
  '--text-1': '#e5e5e5',
  '--text-2': '#b0b0b0',
  '--text-3': '#8a8a8a',
  '--text-4': '#666666',
  '--text-5': '#444444',
  '--hover-bg': 'rgba(255, 255, 255, .06)',
  '--selected-bg': 'rgba(255,255,255,.06)',
  '--selected-bg-hover': '#303030',
  '--folder-selected-bg': '#212122',
  '--drag-over-bg': '#212122',
  '--color-success': '#22c55e',
  '--color-danger': '#ef4444',
  '--color-warning': '#f59e0b',
  '--color-close': '#e81123',
  '--scrollbar-bg': 'transparent',
  '--scrollbar-thumb': 'rgba(255, 255, 255, .06)',
  '--scrollbar-thumb-hover': 'rgba(255, 255, 255, .14)',
  '--shadow-dropdown': '0 8px 24px rgba(0, 0, 0, .4)',
  '--shadow-lifted': '0 20px 60px rgba(0, 0, 0, .6)',
  '--radius-sm': '4px',
  '--radius-md': '8px',
  '--radius-lg': '12px',
  '--radius-xl': '14px',
  '--radius-full': '999px',
  '--bg-dot': 'radial-gradient(circle, rgba(255,255,255,.022) 1px, transparent 1px)',
  '--bg-dot-size': '20px 20px',
  '--node-bg': '#161616',
  '--node-border': 'rgba(255, 255, 255, .06)',
  '--node-border-hover': 'rgba(255, 255, 255, .15)',
  '--node-selected-border': 'var(--accent)',
  '--node-selected-glow': 'var(--accent-glow)',
  '--font-mono': '"SF Mono", "Fira Code", "Consolas", "Liberation Mono", monospace',
  '--font-sans': '-apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif',
  '--app-bg': 'var(--bg-app)',
  '--app-bg-dot': 'var(--bg-dot)',
  '--app-bg-dot-size': 'var(--bg-dot-size)',
  '--nav-bg': 'var(--bg-sidebar)',
  '--nav-border': 'var(--border-subtle)',
  '--nav-text': 'var(--text-2)',
  '--nav-text-muted': 'var(--text-4)',
  '--nav-section-text': 'var(--text-3)',
  '--nav-active-text': 'var(--text-0)',
  '--nav-active-bg': 'var(--selected-bg)',
  '--nav-hover-bg': 'var(--hover-bg)',
  '--text-primary': 'var(--text-0)',
  '--text-secondary': 'var(--text-2)',
  '--text-muted': 'var(--text-3)',
  '--text-dim': 'var(--text-5)',
  '--accent-2': 'var(--accent-text)',
  '--card-bg': 'var(--bg-card)',
  '--card-bg-hover': 'var(--selected-bg)',
  '--card-border': 'var(--border-subtle)',
  '--card-border-hover': 'var(--border-hover)',
  '--work-radius': 'var(--radius-xl)',
  '--work-border': '1px solid var(--border-content)',
  '--tag-bg': 'var(--hover-bg)',
  '--tag-hover-bg': 'var(--hover-bg)',
  '--tag-border': 'var(--border-subtle)',
  '--input-bg': 'var(--bg-input)',
  '--input-border': 'var(--border-subtle)',
  '--input-focus-border': 'var(--accent-glow)',
  '--divider': 'var(--border-subtle)',
  '--green': 'var(--color-success)',
  '--red': 'var(--color-danger)',
  '--mono': 'var(--font-mono)',
  '--node-card-bg': 'var(--node-bg)',
  '--node-card-border': 'var(--node-border)',
  '--node-card-border-hover': 'var(--node-border-hover)',
};

test.describe('look', () => {
  test('all 85 design tokens read back from the document root exactly as written', async ({ page }) => {
    expect(Object.keys(tokens)).toHaveLength(85);
    await page.goto('/discover');
    const read = await page.evaluate((names) => {
      // The declared text of each token (the stylesheet's own rule).
      const declared: Record<string, string> = {};
      for (const sheet of Array.from(document.styleSheets)) {
        for (const rule of Array.from(sheet.cssRules)) {
          if (rule instanceof CSSStyleRule && rule.selectorText === ':root') {
            for (const n of names) {
              const v = rule.style.getPropertyValue(n);
              if (v) declared[n] = v.trim();
            }
          }
        }
      }
      return declared;
    }, Object.keys(tokens));
    expect(read).toEqual(tokens);
    const computedAccent = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--accent'));
    expect(computedAccent.trim()).toBe('#4b3fe3');
  });

  test('the page base: background, text, font size, box model, forced dark scheme', async ({ page }) => {
    await page.goto('/discover');
    // The interface mounts once the start page's code is here, which can be after the load event.
    await page.locator('.al-root').waitFor();
    const base = await page.evaluate(() => {
      const b = getComputedStyle(document.body);
      const html = document.documentElement;
      return {
        bg: b.backgroundColor,
        color: b.color,
        size: b.fontSize,
        margin: b.margin,
        boxSizing: getComputedStyle(document.querySelector('.al-root')!).boxSizing,
        scheme: html.getAttribute('data-mantine-color-scheme'),
      };
    });
    expect(base).toEqual({
      bg: 'rgb(13, 13, 13)',
      color: 'rgb(255, 255, 255)',
      size: '14px',
      margin: '0px',
      boxSizing: 'border-box',
      scheme: 'dark',
    });
  });

  test('a stored light theme preference leaves every surface dark', async ({ page }) => {
    await page.addInitScript(() => {
      localStorage.setItem('qk-settings-storage', JSON.stringify({ state: { general: { theme: 'light' } }, version: 0 }));
    });
    await page.goto('/discover');
    await expect(page.locator('html')).toHaveAttribute('data-mantine-color-scheme', 'dark');
    await expect(page.locator('.al-root')).toHaveCSS('background-color', 'rgb(25, 25, 26)');
    await expect(page.locator('.al-content-inner')).toHaveCSS('background-color', 'rgb(17, 17, 19)');
    await page.getByRole('button', { name: '帮助', exact: true }).click();
    await expect(page.locator('.mantine-Menu-dropdown')).toHaveCSS('background-color', 'rgb(31, 31, 31)');
  });

  test('every kit menu is forced into the same look', async ({ page }) => {
    await page.goto('/discover');
    const look = async () => {
      const dropdown = page.locator('.mantine-Menu-dropdown');
      await expect(dropdown).toBeVisible();
      return dropdown.evaluate((d) => {
        const s = getComputedStyle(d);
        const item = d.querySelector('.mantine-Menu-item')!;
        const i = getComputedStyle(item);
        const divider = d.querySelector('.mantine-Menu-divider');
        return {
          animation: s.animationName,
          minWidth: s.minWidth,
          padding: s.padding,
          radius: s.borderRadius,
          border: `${s.borderTopWidth} ${s.borderTopStyle} ${s.borderTopColor}`,
          bg: s.backgroundColor,
          shadow: s.boxShadow,
          item: {
            minHeight: i.minHeight,
            padding: i.padding,
            fontSize: i.fontSize,
            radius: i.borderRadius,
            color: i.color,
            gap: i.columnGap,
          },
          divider: divider
            ? { margin: getComputedStyle(divider).margin, color: getComputedStyle(divider).borderTopColor }
            : null,
        };
      });
    };
    const expected = {
      animation: 'ctxMenuIn',
      minWidth: '180px',
      padding: '6px',
      radius: '10px',
      border: '1px solid rgba(255, 255, 255, 0.08)',
      bg: 'rgb(31, 31, 31)',
      shadow: 'rgba(0, 0, 0, 0.5) 0px 10px 30px 0px',
      item: { minHeight: '32px', padding: '6px 10px', fontSize: '13px', radius: '6px', color: 'rgb(208, 208, 212)', gap: '8px' },
      divider: { margin: '4px 6px', color: 'rgba(255, 255, 255, 0.08)' },
    };

    await page.getByRole('button', { name: '文件', exact: true }).click();
    expect(await look()).toEqual(expected);
    await page.keyboard.press('Escape');
    await expect(page.locator('.mantine-Menu-dropdown')).toHaveCount(0);

    await page.getByRole('button', { name: '设置', exact: true }).click();
    expect(await look()).toEqual(expected);

    // Hovered entry: #ffffff0f behind white text.
    const entry = page.getByRole('menuitem', { name: '记忆管理' });
    await entry.hover();
    await expect(entry).toHaveCSS('background-color', 'rgba(255, 255, 255, 0.06)');
    await expect(entry).toHaveCSS('color', 'rgb(255, 255, 255)');
  });

  test('the entry the keyboard reaches in a kit menu is filled #ffffff14', async ({ page }) => {
    await page.goto('/discover');
    await page.getByRole('button', { name: '文件', exact: true }).click();
    const first = page.getByRole('menuitem', { name: '开始创作' });
    await expect(first).toBeVisible();
    // The pointer rests away from the menu; the arrow keys move through its entries.
    await page.mouse.move(700, 600);
    await page.keyboard.press('ArrowDown');
    const reached = page.locator('.mantine-Menu-item:focus');
    await expect(reached).toHaveCount(1);
    await expect(reached).toHaveCSS('background-color', 'rgba(255, 255, 255, 0.08)');
    await page.keyboard.press('ArrowDown');
    await expect(reached).toHaveCSS('background-color', 'rgba(255, 255, 255, 0.08)');
    // The entries it left are not filled.
    const filled = await page.locator('.mantine-Menu-item').evaluateAll((items) => items.filter((i) => getComputedStyle(i).backgroundColor !== 'rgba(0, 0, 0, 0)').length);
    expect(filled).toBe(1);
  });

  test('keyboard focus draws the accent outline inside the control; a click draws none', async ({ page }) => {
    await page.goto('/discover');
    const toggle = page.locator('.al-sidebar-toggle');
    await toggle.click();
    await expect(toggle).toHaveCSS('outline-style', 'none');
    await page.keyboard.press('Tab');
    const focused = page.locator(':focus');
    await expect(focused).toHaveCSS('outline-style', 'solid');
    await expect(focused).toHaveCSS('outline-color', 'rgb(75, 63, 227)');
    await expect(focused).toHaveCSS('outline-offset', '-2px');
  });
});
