/**
 * Pictures fetched ahead of the rows that will show them. A picture at an
 * address arrives a moment after its card is drawn, so a row scrolled into
 * view would first show empty thumbnails and then be drawn once more as each
 * picture comes in; fetched a few rows early, the row comes in with its
 * pictures at hand (the page keeps a picture it has loaded for any later
 * image of the same address).
 */
import { materialPreview, type Material } from './materials';

/** Rows beyond the drawn ones, on each side, whose pictures are fetched ahead. */
export const AHEAD_ROWS = 6;

/** The view's rows (first and last), the rows drawn beyond them on each side, and the number of rows. */
export interface ViewRows {
  startIndex: number;
  endIndex: number;
  overscan: number;
  count: number;
}

/**
 * The addresses of the pictures in the `ahead` rows below and above the drawn
 * ones, nearest rows first. Data addresses are left out: the page reads them
 * at once when their card is drawn.
 */
export function picturesAhead(materials: readonly Material[], columns: number, view: ViewRows, ahead = AHEAD_ROWS): string[] {
  const below = view.endIndex + view.overscan;
  const above = view.startIndex - view.overscan;
  const rows: number[] = [];
  for (let k = 1; k <= ahead; k += 1) {
    if (below + k < view.count) rows.push(below + k);
    if (above - k >= 0) rows.push(above - k);
  }
  const urls: string[] = [];
  for (const row of rows) {
    for (const m of materials.slice(row * columns, row * columns + columns)) {
      const preview = materialPreview(m);
      if (preview.kind === 'picture' && !preview.src.startsWith('data:')) urls.push(preview.src);
    }
  }
  return urls;
}

/**
 * Answers a function that fetches the pictures it is handed and holds them
 * until the next call, so they stay loaded until their rows are drawn; the
 * ones not handed again are let go.
 */
export function picturePreloader(make: () => HTMLImageElement = () => new Image()): (urls: readonly string[]) => void {
  let held = new Map<string, HTMLImageElement>();
  return (urls) => {
    const next = new Map<string, HTMLImageElement>();
    for (const url of urls) {
      if (next.has(url)) continue;
      let img = held.get(url);
      if (!img) {
        img = make();
        img.decoding = 'async';
        img.src = url;
      }
      next.set(url, img);
    }
    held = next;
  };
}
