/** Geometry of the card's magnetic handles and corner resize, in plain numbers. */
import { resizeMin } from './catalogue';

export interface Point {
  x: number;
  y: number;
}

export const magnetRadius = 50;
export const magnetReach = 10;

/** Target offset of a handle at `anchor` for the pointer at `pointer` (screen pixels). */
export function magneticOffset(pointer: Point, anchor: Point): Point {
  const dx = pointer.x - anchor.x;
  const dy = pointer.y - anchor.y;
  const d = Math.hypot(dx, dy);
  if (d >= magnetRadius || d === 0) return { x: 0, y: 0 };
  const t = 1 - d / magnetRadius;
  const e = 1 - (1 - t) ** 3;
  return { x: (dx / d) * e * magnetReach, y: (dy / d) * e * magnetReach };
}

export type Corner = 'tl' | 'tr' | 'bl' | 'br';

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

/**
 * The box after dragging `corner` by (dxScreen, dyScreen) screen pixels at
 * `zoom`: the opposite corner stays put and the size never drops below the minimum.
 */
export function resizedBox(corner: Corner, start: Box, dxScreen: number, dyScreen: number, zoom: number | undefined): Box {
  const z = zoom && zoom > 0 ? zoom : 1;
  const dx = dxScreen / z;
  const dy = dyScreen / z;
  const left = corner === 'tl' || corner === 'bl';
  const top = corner === 'tl' || corner === 'tr';
  const width = Math.max(resizeMin.width, left ? start.width - dx : start.width + dx);
  const height = Math.max(resizeMin.height, top ? start.height - dy : start.height + dy);
  return {
    x: left ? start.x + (start.width - width) : start.x,
    y: top ? start.y + (start.height - height) : start.y,
    width,
    height,
  };
}
