import { FolderInput, Plus, Trash2, type LucideIcon } from 'lucide-react';
import { createElement } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';

/**
 * The three small icons on every material card (add to canvas, move, delete)
 * are drawn as pictures behind the buttons rather than as inline SVG. Each
 * frame of a scroll repaints the cards in view, and a row of cards coming in
 * is laid out whole: three SVG documents of two to five paths on each card
 * were most of what that cost. The pictures are the icon set's own drawings,
 * in the colours the stylesheet gives them, made once and decoded before the
 * page first draws, so no card is drawn without its icons.
 */

/**
 * Each picture: the custom property the stylesheet draws it from, the icon,
 * and the custom property holding its colour.
 */
export const cardIconPictures: readonly (readonly [picture: string, icon: LucideIcon, colour: string])[] = [
  ['--lib-move-icon', FolderInput, '--lib-icon'],
  ['--lib-move-icon-hover', FolderInput, '--lib-icon-hover'],
  ['--lib-delete-icon', Trash2, '--lib-icon'],
  ['--lib-delete-icon-hover', Trash2, '--lib-icon-danger'],
  ['--lib-add-icon', Plus, '--lib-icon-add'],
];

/** The longest the page waits for the pictures to decode; past it, it draws and they follow. */
export const ICON_WAIT_MS = 500;

/** The icon as an SVG document, stroked in `colour`: what the icon set draws inline, as it draws it. */
export function iconSvg(Icon: LucideIcon, colour: string): string {
  const host = document.createElement('div');
  const root = createRoot(host);
  flushSync(() => root.render(createElement(Icon, { color: colour })));
  const svg = host.firstElementChild;
  const text = svg ? new XMLSerializer().serializeToString(svg) : '';
  root.unmount();
  return text;
}

/** A CSS image of the icon in `colour`. */
export function iconPicture(Icon: LucideIcon, colour: string): string {
  return `url("data:image/svg+xml,${encodeURIComponent(iconSvg(Icon, colour))}")`;
}

let loading: Promise<void> | null = null;
/** The pictures, kept decoded for as long as the page lives. */
const held: HTMLImageElement[] = [];

function decoded(picture: string): Promise<void> {
  const img = new Image();
  held.push(img);
  img.src = picture.slice('url("'.length, -'")'.length);
  return img.decode().catch(() => undefined);
}

/**
 * Makes the pictures from the colours set on `root` (the stylesheet's, so it
 * must be loaded), hands them to the stylesheet there, and settles once they
 * are decoded, or after `ICON_WAIT_MS`. Once per page.
 */
export function loadCardIcons(root: HTMLElement = document.documentElement): Promise<void> {
  loading ??= (() => {
    const style = getComputedStyle(root);
    const pictures = cardIconPictures.map(([name, Icon, colour]) => {
      const picture = iconPicture(Icon, style.getPropertyValue(colour).trim());
      root.style.setProperty(name, picture);
      return picture;
    });
    let timer: ReturnType<typeof setTimeout> | undefined;
    const late = new Promise<void>((resolve) => (timer = setTimeout(resolve, ICON_WAIT_MS)));
    return Promise.race([Promise.all(pictures.map(decoded)).then(() => undefined), late]).finally(() => clearTimeout(timer));
  })();
  return loading;
}
