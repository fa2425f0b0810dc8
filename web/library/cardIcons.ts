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
 * page first draws, so no card is drawn without its icons. Once decoded, each
 * is drawn into a bitmap at the size it is shown at and the screen's pixel
 * ratio: an SVG picture is drawn anew from its paths for every card that
 * shows it, a bitmap is copied.
 */

/**
 * Each picture: the custom property the stylesheet draws it from, the icon,
 * the custom property holding its colour, and the size the stylesheet shows
 * it at (CSS pixels, square).
 */
export const cardIconPictures: readonly (readonly [picture: string, icon: LucideIcon, colour: string, size: number])[] = [
  ['--lib-move-icon', FolderInput, '--lib-icon', 13],
  ['--lib-move-icon-hover', FolderInput, '--lib-icon-hover', 13],
  ['--lib-delete-icon', Trash2, '--lib-icon', 13],
  ['--lib-delete-icon-hover', Trash2, '--lib-icon-danger', 13],
  ['--lib-add-icon', Plus, '--lib-icon-add', 11],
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

/**
 * `picture` (decoded) drawn into a PNG of `size` CSS pixels at the screen's
 * pixel ratio, as a CSS image; null where the canvas cannot draw.
 */
export function bitmapPicture(picture: HTMLImageElement | null, size: number, ratio: number): string | null {
  if (!picture) return null;
  const side = Math.max(1, Math.round(size * ratio));
  const canvas = document.createElement('canvas');
  canvas.width = side;
  canvas.height = side;
  const g = canvas.getContext('2d');
  if (!g) return null;
  try {
    g.drawImage(picture, 0, 0, side, side);
    const data = canvas.toDataURL('image/png');
    return data.startsWith('data:image/png') ? `url("${data}")` : null;
  } catch {
    return null;
  }
}

let loading: Promise<void> | null = null;
/** The pictures in use, kept decoded for as long as the page lives: each icon's vector and its bitmap. */
const held = new Map<string, HTMLImageElement>();

function decoded(src: string, key: string): Promise<HTMLImageElement | null> {
  const img = new Image();
  held.set(key, img);
  img.src = src;
  return img.decode().then(
    () => img,
    () => null,
  );
}

const imageUrl = (picture: string) => picture.slice('url("'.length, -'")'.length);

/**
 * Makes the pictures from the colours set on `root` (the stylesheet's, so it
 * must be loaded), hands them to the stylesheet there, and settles once they
 * are decoded and drawn as bitmaps, or after `ICON_WAIT_MS`. Once per page;
 * the bitmaps are drawn again when the screen's pixel ratio changes.
 */
export function loadCardIcons(root: HTMLElement = document.documentElement): Promise<void> {
  loading ??= (() => {
    const style = getComputedStyle(root);
    const vectors = cardIconPictures.map(([name, Icon, colour, size]) => {
      const picture = iconPicture(Icon, style.getPropertyValue(colour).trim());
      root.style.setProperty(name, picture);
      return { name, size, picture, decoded: decoded(imageUrl(picture), name) };
    });
    let drawing = 0;
    /**
     * Puts bitmaps in for the pictures that have decoded, where the icon
     * covers whole screen pixels (elsewhere a bitmap would be resampled and
     * drawn softer than the vector); each waits for its bitmap to decode, so
     * no card shows a gap. A later drawing (the ratio changed again meanwhile)
     * stands over an earlier one still under way.
     */
    const toBitmaps = async (ratio: number) => {
      const at = (drawing += 1);
      await Promise.all(
        vectors.map(async ({ name, size, picture, decoded: vector }) => {
          const whole = Number.isInteger(size * ratio);
          const bitmap = whole ? bitmapPicture(await vector, size, ratio) : null;
          const shown = bitmap && (await decoded(imageUrl(bitmap), `${name} bitmap`)) ? bitmap : picture;
          if (at === drawing) root.style.setProperty(name, shown);
        }),
      );
    };
    const ratio = () => (typeof window.devicePixelRatio === 'number' && window.devicePixelRatio > 0 ? window.devicePixelRatio : 1);
    const followRatio = (at: number) => {
      const query = typeof window.matchMedia === 'function' ? window.matchMedia(`(resolution: ${at}dppx)`) : null;
      query?.addEventListener(
        'change',
        () => {
          const now = ratio();
          void toBitmaps(now);
          followRatio(now);
        },
        { once: true },
      );
    };
    followRatio(ratio());
    let timer: ReturnType<typeof setTimeout> | undefined;
    const late = new Promise<void>((resolve) => (timer = setTimeout(resolve, ICON_WAIT_MS)));
    return Promise.race([toBitmaps(ratio()), late]).finally(() => clearTimeout(timer));
  })();
  return loading;
}
