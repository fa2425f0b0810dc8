/**
 * The row of buttons at the canvas's top right corner: the task centre's and
 * the credit panel's toggles, and the page's "布局" trigger while the page
 * shows the canvas alone. One row, so a wider toggle (a badge, a larger
 * balance) pushes the others left instead of covering them.
 */
import { createContext } from 'react';

/** The corner row's element, where the editor's toggles are drawn. */
export const CanvasCornerContext = createContext<HTMLElement | null>(null);

/** Told the corner row's element by the editor, so that the page can draw its own button there. */
export const CanvasCornerRegistry = createContext<(el: HTMLElement | null) => void>(() => {});
