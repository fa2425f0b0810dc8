import { easeInOut } from 'motion';

/**
 * The swelling bars of an audio result, drawn as one picture: every frame of one swell, stacked
 * top to bottom, which the stylesheet's `nd-wave` steps through. The browser moves that picture on
 * its compositor as one layer; 24 bars each animated on their own would be 24 layers per card, and
 * a canvas with a few sound cards in view pays for every one of them in each frame of a pan.
 */

/** Bars in the row. */
export const WAVE_BARS = 24;
/** One swell, ms. */
export const WAVE_MS = 1100;
/** Frames drawn per swell: one per display frame at 60 Hz. */
export const WAVE_FRAMES = 66;
/** The row's height, px; a bar at full height is 60 % of it, centred. */
export const WAVE_ROW = 26;
const BAR_WIDTH = 3;
const BAR_GAP = 2;
const BAR_HEIGHT = WAVE_ROW * 0.6;
/** A 2 px radius on a 3 px bar, shrunk as the browser shrinks radii that do not fit. */
const BAR_RADIUS = 1.5;
/** Each bar runs this far behind the one before it. */
const BAR_LAG_MS = 40;

export const WAVE_WIDTH = WAVE_BARS * BAR_WIDTH + (WAVE_BARS - 1) * BAR_GAP;

/**
 * Bar `bar`'s height (as a share of full height) and opacity `ms` into the swell: from 0.4 at
 * opacity 0.7 to full height at opacity 1 and back, eased in and out each way.
 */
export function waveBar(bar: number, ms: number): { scale: number; opacity: number } {
  const phase = ((((ms - bar * BAR_LAG_MS) % WAVE_MS) + WAVE_MS) % WAVE_MS) / WAVE_MS;
  const rise = phase < 0.5 ? easeInOut(phase * 2) : 1 - easeInOut((phase - 0.5) * 2);
  return { scale: 0.4 + 0.6 * rise, opacity: 0.7 + 0.3 * rise };
}

const n = (v: number) => String(Math.round(v * 1000) / 1000);

/** The picture as SVG text: frame f is the row `f × WAVE_ROW` px down, showing the bars `f / WAVE_FRAMES` into the swell. */
export function waveSpriteSvg(): string {
  const bars: string[] = [];
  for (let frame = 0; frame < WAVE_FRAMES; frame += 1) {
    const ms = (frame * WAVE_MS) / WAVE_FRAMES;
    for (let bar = 0; bar < WAVE_BARS; bar += 1) {
      const { scale, opacity } = waveBar(bar, ms);
      const h = BAR_HEIGHT * scale;
      const y = frame * WAVE_ROW + (WAVE_ROW - h) / 2;
      bars.push(
        `<rect x="${bar * (BAR_WIDTH + BAR_GAP)}" y="${n(y)}" width="${BAR_WIDTH}" height="${n(h)}" rx="${BAR_RADIUS}" ry="${n(BAR_RADIUS * scale)}" opacity="${n(opacity)}"/>`,
      );
    }
  }
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" width="${WAVE_WIDTH}" height="${WAVE_FRAMES * WAVE_ROW}">` +
    // the gradient runs down each bar, as the bar's own background does
    `<defs><linearGradient id="g" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#6f62ff"/><stop offset="1" stop-color="#9288ff"/></linearGradient></defs>` +
    `<g fill="url(#g)">${bars.join('')}</g></svg>`
  );
}

let sprite: string | null = null;
/** The picture kept loaded, so that an audio card's first frame already has it. */
let held: HTMLImageElement | null = null;

/** The picture's address, made (and loaded) once per page. */
export function waveSprite(): string {
  if (sprite === null) {
    const svg = waveSpriteSvg();
    sprite = typeof URL.createObjectURL === 'function' ? URL.createObjectURL(new Blob([svg], { type: 'image/svg+xml' })) : `data:image/svg+xml,${encodeURIComponent(svg)}`;
    if (typeof Image !== 'undefined') {
      held = new Image();
      held.src = sprite;
    }
  }
  return sprite;
}
