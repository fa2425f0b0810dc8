/**
 * The overview's glyphs as background pictures: one rule per kind glyph and per badge look, drawn
 * from the same icon set the cards use. A thousand frames then draw one small picture each instead
 * of a thousand inline vector glyphs of several shapes. In the page the pictures are bitmaps, drawn
 * once at start: a vector picture is drawn again from its shapes on every paint of every frame
 * that shows it, a bitmap is only scaled.
 */
import * as box from 'lucide-react/icons/box';
import * as check from 'lucide-react/icons/check';
import * as clock from 'lucide-react/icons/clock';
import * as eighthNote from 'lucide-react/icons/eighth-note';
import * as fileText from 'lucide-react/icons/file-text';
import * as film from 'lucide-react/icons/film';
import * as image from 'lucide-react/icons/image';
import * as loaderCircle from 'lucide-react/icons/loader-circle';
import * as rotateCw from 'lucide-react/icons/rotate-cw';
import * as table from 'lucide-react/icons/table';
import * as triangle from 'lucide-react/icons/triangle-exclamation-point';
import * as type from 'lucide-react/icons/type';
import * as video from 'lucide-react/icons/video';
import type { KindGlyph, StatusBadgeLook } from './catalogue';

type IconNode = ReadonlyArray<readonly [string, Readonly<Record<string, string>>]>;
/** Each icon module carries its shapes beside the component. */
const shapes = (icon: unknown): IconNode => (icon as { __iconData: { node: IconNode } }).__iconData.node;

const kindIcons: Record<KindGlyph, unknown> = {
  text: type,
  image,
  video,
  music: eighthNote,
  document: fileText,
  cube: box,
  film,
  grid: table,
};

/** Badge looks: their glyph and text colour, as on the card's badge. */
const badgeIcons: Record<StatusBadgeLook['modifier'], [unknown, string]> = {
  'b-stale': [rotateCw, '#fbbf24'],
  'b-generating': [loaderCircle, '#c9bdff'],
  'b-waiting': [clock, '#fbbf24'],
  'b-retrying': [rotateCw, '#fb923c'],
  'b-done': [check, '#4ade80'],
  'b-error': [triangle, '#f87171'],
};

const escapeAttr = (v: string) => v.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');

/** An icon as a picture address, stroked in the given colour. */
export function glyphUrl(icon: unknown, colour: string): string {
  const body = shapes(icon)
    .map(([tag, attrs]) => {
      const list = Object.entries(attrs)
        .filter(([k]) => k !== 'key')
        .map(([k, v]) => `${k}="${escapeAttr(v)}"`)
        .join(' ');
      return `<${tag} ${list}/>`;
    })
    .join('');
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="${colour}" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">${body}</svg>`;
  return `url("data:image/svg+xml,${encodeURIComponent(svg)}")`;
}

/** Pixels per unit of the icons' 24-unit box: 48 px, above the largest size a glyph takes on screen. */
const bitmapScale = 2;

/**
 * An icon drawn once into a bitmap, stroked as the icon set strokes it, as a picture address; null
 * where there is no canvas to draw in or the icon holds a shape not drawn here.
 */
export function glyphBitmapUrl(icon: unknown, colour: string, canvas: HTMLCanvasElement = document.createElement('canvas')): string | null {
  const size = 24 * bitmapScale;
  canvas.width = size;
  canvas.height = size;
  const ctx = canvas.getContext('2d');
  if (!ctx || typeof Path2D === 'undefined') return null;
  ctx.scale(bitmapScale, bitmapScale);
  ctx.strokeStyle = colour;
  ctx.lineWidth = 2;
  ctx.lineCap = 'round';
  ctx.lineJoin = 'round';
  const n = (v: string | undefined) => Number(v ?? 0);
  for (const [tag, a] of shapes(icon)) {
    let shape: Path2D;
    if (tag === 'path') shape = new Path2D(a.d);
    else if (tag === 'circle') {
      shape = new Path2D();
      shape.arc(n(a.cx), n(a.cy), n(a.r), 0, 2 * Math.PI);
    } else if (tag === 'rect') {
      shape = new Path2D();
      shape.roundRect(n(a.x), n(a.y), n(a.width), n(a.height), n(a.rx));
    } else return null;
    ctx.stroke(shape);
  }
  return `url("${canvas.toDataURL('image/png')}")`;
}

/**
 * The disc a frame alone draws on each handle of its hovered or selected card (see the stylesheet's
 * handle rules): 33 px across, a 24.2 px disc, a 1.1 px ring and a 3.3 px halo, and the plus sign of
 * two 11 by 1.76 px bars, as a bitmap of twice the size; null where there is no canvas to draw in.
 */
export function handleDiscBitmapUrl(canvas: HTMLCanvasElement = document.createElement('canvas')): string | null {
  const size = 33;
  canvas.width = size * bitmapScale;
  canvas.height = size * bitmapScale;
  const ctx = canvas.getContext('2d');
  if (!ctx) return null;
  ctx.scale(bitmapScale, bitmapScale);
  const c = size / 2;
  const ring = (outer: number, inner: number, colour: string) => {
    ctx.beginPath();
    ctx.arc(c, c, outer, 0, 2 * Math.PI);
    if (inner > 0) ctx.arc(c, c, inner, 0, 2 * Math.PI, true);
    ctx.fillStyle = colour;
    ctx.fill();
  };
  ring(16.5, 13.2, '#ffffff14');
  ring(13.2, 12.1, '#6a6a6d');
  ring(12.1, 0, '#2a2a2e');
  ctx.fillStyle = '#b7b7c0';
  ctx.fillRect(c - 5.5, c - 0.88, 11, 1.76);
  ctx.fillRect(c - 0.88, c - 5.5, 1.76, 11);
  return `url("${canvas.toDataURL('image/png')}")`;
}

/** The handle discs of a frame alone, as the bitmap (`handleDiscBitmapUrl`); none without one. */
export function handleDiscRule(picture: string | null): string {
  if (!picture) return '';
  return `.node-outline:is(.node-hovered, .node-selected) .react-flow__handle.custom-handle:not(:hover, .connectingfrom) { background: ${picture} center / 33px 33px no-repeat; }`;
}

/** The rules: the kind glyph before the frame's label, the badge glyph in the badge. */
export function overviewGlyphRules(picture: (icon: unknown, colour: string) => string = glyphUrl): string {
  const kinds = Object.entries(kindIcons).map(
    ([glyph, icon]) => `.nd-ov[data-ov-glyph="${glyph}"]::before { background-image: ${picture(icon, '#8a8a8a')}; }`,
  );
  const looks = Object.entries(badgeIcons).map(
    ([look, [icon, colour]]) => `.nd-ov[data-ov-look="${look}"]::after { background-image: ${picture(icon, colour)}; }`,
  );
  return [...kinds, ...looks].join('\n');
}

if (typeof document !== 'undefined' && !document.getElementById('overview-glyphs')) {
  const style = document.createElement('style');
  style.id = 'overview-glyphs';
  style.textContent = [overviewGlyphRules((icon, colour) => glyphBitmapUrl(icon, colour) ?? glyphUrl(icon, colour)), handleDiscRule(handleDiscBitmapUrl())].join('\n');
  document.head.appendChild(style);
}
