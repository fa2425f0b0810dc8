import { describe, expect, it } from 'vitest';
import { WAVE_BARS, WAVE_FRAMES, WAVE_MS, WAVE_ROW, waveBar, waveSpriteSvg } from './audioWave';

describe('the swelling bars of an audio result', () => {
  it.each([
    // bar, ms into the swell, height share, opacity
    [0, 0, 0.4, 0.7],
    [0, 275, 0.7, 0.85],
    [0, 550, 1, 1],
    [0, 825, 0.7, 0.85],
    [0, 1100, 0.4, 0.7],
    // each bar 40 ms behind the one before it
    [1, 40, 0.4, 0.7],
    [23, 920 + 550, 1, 1],
    [5, 200, 0.4, 0.7],
  ])('bar %i at %i ms: %f of full height at opacity %f', (bar, ms, scale, opacity) => {
    const b = waveBar(bar, ms);
    expect(b.scale).toBeCloseTo(scale, 6);
    expect(b.opacity).toBeCloseTo(opacity, 6);
  });

  it('eases in and out: slow near the ends of a half swell, fastest in its middle', () => {
    const step = (ms: number) => waveBar(0, ms + 10).scale - waveBar(0, ms).scale;
    expect(step(270)).toBeGreaterThan(3 * step(0));
    expect(step(270)).toBeGreaterThan(3 * step(540));
  });

  it('draws every frame of the swell, each with its 24 bars centred in its row and within 0.4 to 1 of full height', () => {
    const svg = waveSpriteSvg();
    expect(svg).toContain(`height="${WAVE_FRAMES * WAVE_ROW}"`);
    const rects = [...svg.matchAll(/<rect x="([\d.]+)" y="([\d.]+)" width="3" height="([\d.]+)" rx="1.5" ry="([\d.]+)" opacity="([\d.]+)"\/>/g)].map((m) =>
      m.slice(1).map(Number),
    );
    expect(rects).toHaveLength(WAVE_FRAMES * WAVE_BARS);
    rects.forEach(([x, y, h, ry, opacity], i) => {
      const frame = Math.floor(i / WAVE_BARS);
      const bar = i % WAVE_BARS;
      expect(x).toBe(bar * 5);
      expect(y! + h! / 2).toBeCloseTo(frame * WAVE_ROW + WAVE_ROW / 2, 2);
      const expected = waveBar(bar, (frame * WAVE_MS) / WAVE_FRAMES);
      expect(h).toBeCloseTo(15.6 * expected.scale, 2);
      expect(ry).toBeCloseTo(1.5 * expected.scale, 2);
      expect(opacity).toBeCloseTo(expected.opacity, 2);
    });
  });
});
