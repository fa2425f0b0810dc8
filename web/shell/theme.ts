import { createTheme, type MantineColorsTuple } from '@mantine/core';

const accentRamp: MantineColorsTuple = [
  '#eef2ff', '#e0e7ff', '#c7d2fe', '#a5b4fc', '#818cf8',
  '#6366f1', '#5b52e0', '#4b3fe3', '#3f37c9', '#312e81',
];

const darkRamp: MantineColorsTuple = [
  '#f7f7f7', '#e0e0e0', '#c0c0c0', '#919191', '#7a7a7a',
  '#525252', '#282828', '#1f1f1f', '#19191a', '#111113',
];

export const appTheme = createTheme({
  primaryColor: 'varnel-accent',
  primaryShade: { light: 8, dark: 8 },
  colors: { 'varnel-accent': accentRamp, 'varnel-blue': accentRamp, dark: darkRamp },
  defaultRadius: 'md',
});
