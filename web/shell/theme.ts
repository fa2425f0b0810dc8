import { createTheme, type MantineColorsTuple, type MantineThemeComponent } from '@mantine/core';

/** Colour constants for styles built in scripts; the same values as the tokens. */
export const accentColor = '#4b3fe3';
export const sidebarSurface = '#19191a';
export const softHover = 'rgba(255,255,255,0.06)';
export const menuSurface = '#1f1f1f';
export const menuBorder = '#29292b';

const accentRamp: MantineColorsTuple = [
  '#eef2ff', '#e0e7ff', '#c7d2fe', '#a5b4fc', '#818cf8',
  '#6366f1', '#5b52e0', '#4b3fe3', '#3f37c9', '#312e81',
];

const darkRamp: MantineColorsTuple = [
  '#f7f7f7', '#e0e0e0', '#c0c0c0', '#919191', '#7a7a7a',
  '#525252', '#282828', '#1f1f1f', '#19191a', '#111113',
];

// Component defaults are written as plain theme entries (not `Component.extend`)
// so that the theme does not pull every themed component into the entry module.
const kit = (entry: MantineThemeComponent): MantineThemeComponent => entry;

const shadowDropdown = '0 8px 24px rgba(0,0,0,0.4)';
const ease = '0.15s cubic-bezier(0.4,0,0.2,1)';

/**
 * The component kit's theme. The colour scheme is forced to dark by the
 * provider; hover and press states live in the kt- rules of the stylesheet.
 */
export const appTheme = createTheme({
  primaryColor: 'varnel-accent',
  primaryShade: { light: 8, dark: 8 },
  colors: { 'varnel-accent': accentRamp, 'varnel-blue': accentRamp, dark: darkRamp },
  defaultRadius: 'md',
  // The page sets 14 px on the root element; the kit's rem sizes assume 16.
  scale: 16 / 14,
  fontFamily:
    '-apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, "Helvetica Neue", Arial, "PingFang SC", "Noto Sans SC", "Microsoft YaHei", sans-serif',
  headings: {
    fontFamily: '-apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, sans-serif',
    fontWeight: '600',
    sizes: {
      h1: { fontSize: '24px', fontWeight: '600' },
      h2: { fontSize: '20px', fontWeight: '600' },
      h3: { fontSize: '16px', fontWeight: '600' },
    },
  },
  components: {
    Button: kit({
      defaultProps: { size: 'sm', radius: 'md' },
      styles: {
        root: {
          height: 32,
          fontWeight: 400,
          transition: `background-color ${ease}, color ${ease}`,
        },
      },
    }),
    ActionIcon: kit({
      defaultProps: { size: 32, radius: 'xl', variant: 'subtle', color: 'dark.3' },
      classNames: { root: 'kt-action-icon' },
      styles: {
        root: { transition: `background-color ${ease}, color ${ease}, transform ${ease}` },
      },
    }),
    Tooltip: kit({
      defaultProps: { withArrow: false },
      styles: {
        tooltip: {
          background: '#1f1f1f',
          border: '1px solid #29292b',
          borderRadius: 8,
          fontSize: 12,
          color: '#b0b0b0',
          padding: '6px 10px',
          boxShadow: shadowDropdown,
          // Labels such as "搜索  (Ctrl+K)" keep their two blanks.
          whiteSpace: 'pre',
        },
      },
    }),
    Menu: kit({
      defaultProps: { shadow: shadowDropdown, radius: 8 },
      styles: {
        dropdown: { background: '#1f1f1f', border: '1px solid #29292b', padding: 4 },
        item: { color: '#e5e5e5', fontSize: 13, borderRadius: 6, height: 32, padding: '0 10px', gap: 8 },
        itemSection: { fontSize: 12 },
        divider: { borderColor: '#29292b', margin: '4px 8px' },
      },
      classNames: { item: 'kt-menu-item' },
    }),
    Badge: kit({ defaultProps: { variant: 'light', size: 'xs', radius: 'sm' } }),
    ScrollArea: kit({ defaultProps: { scrollbarSize: 6 } }),
    Avatar: kit({
      defaultProps: { radius: 'xl', size: 28 },
      styles: {
        root: { border: 'none' },
        placeholder: { background: 'linear-gradient(135deg, #4b3fe3, #3730a3)', border: 'none', color: '#ffffff' },
      },
    }),
    TextInput: kit({ defaultProps: { variant: 'unstyled' } }),
    Text: kit({ defaultProps: { size: 'sm' } }),
  },
});
