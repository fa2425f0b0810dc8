/**
 * The cards' motions: a running card's spinners turn smoothly while its skeleton, under the progress
 * overlay, holds its sweep still, and an audio result's waves swell between 0.4 and full height,
 * fading with them. Sampled frame by frame.
 */
import { expect, test } from './support/fixtures';
import { act, card, openCanvas, seed, viewSettled } from './editor-helpers';

interface Samples {
  turns: Record<string, number[]>;
  sweep: number[];
  wave: Array<[number, number]>;
}

/** Samples, in each of `frames` frames, the transforms (and the wave's opacity) the motions are drawn at. */
function sample(frames: number): Promise<Samples> {
  const matrix = (el: Element) => new DOMMatrixReadOnly(getComputedStyle(el).transform === 'none' ? undefined : getComputedStyle(el).transform);
  const out: Samples = { turns: { badge: [], overlay: [] }, sweep: [], wave: [] };
  const badge = document.querySelector('[data-id="run"] .nd-status-badge .nd-spin')!;
  const overlay = document.querySelector('[data-id="run"] .ngo-spinner')!;
  const skel = document.querySelector('[data-id="run"] .nd-skel')!;
  const wave = document.querySelector('[data-id="sound"] .nd-audio-wave')!;
  return new Promise((done) => {
    let left = frames;
    const tick = () => {
      for (const [name, el] of [['badge', badge], ['overlay', overlay]] as const) {
        const m = matrix(el);
        out.turns[name]!.push(Math.round((Math.atan2(m.b, m.a) * 180) / Math.PI));
      }
      // The sweep's offset in px, read from its drawn transform.
      out.sweep.push(Math.round(new DOMMatrixReadOnly(getComputedStyle(skel, '::after').transform).e));
      out.wave.push([matrix(wave).d, Number(getComputedStyle(wave).opacity)]);
      left -= 1;
      if (left > 0) requestAnimationFrame(tick);
      else done(out);
    };
    requestAnimationFrame(tick);
  });
}

test('a running card turns its spinners smoothly and its covered skeleton stands still; an audio result swells its waves', async ({ page }) => {
  await openCanvas(page, 'motion');
  await seed(page, [
    { id: 'run', kind: 'script', x: 0, y: 0, data: { status: 'generating', progress: 40 } },
    { id: 'sound', kind: 'audio', x: 420, y: 0, data: { status: 'done', result: '旁白一段' } },
  ]);
  await act(page, `s.setPageViewport({ x: 40, y: 60, zoom: 1 }, 'motion'); store.setState({ hydratedAt: Date.now() })`);
  await viewSettled(page);
  await expect(card(page, 'run').locator('.ngo-spinner')).toBeVisible();
  await expect(card(page, 'sound').locator('.nd-audio-wave').first()).toBeVisible();

  const s = await page.evaluate(sample, 90);
  for (const [name, angles] of Object.entries(s.turns)) {
    // Turning once in 0.8 s, 90 frames pass many angles all round the circle, not a jump or two.
    expect(new Set(angles).size, name).toBeGreaterThan(20);
    expect(Math.max(...angles) - Math.min(...angles), name).toBeGreaterThan(270);
  }
  // The overlay covers the skeleton (a sweep under it would change the card by two levels of 255 at
  // most): the band stays where it starts, its last quarter over the left half of the bar.
  await expect(card(page, 'run').locator('.node-generating-overlay')).toBeVisible();
  expect(new Set(s.sweep).size).toBe(1);
  const bar = await card(page, 'run').locator('.nd-skel').first().evaluate((el) => el.getBoundingClientRect().width);
  expect(s.sweep[0]).toBeCloseTo(-0.75 * 2 * bar, -1);
  const scales = s.wave.map(([scale]) => scale);
  expect(Math.min(...scales)).toBeLessThan(0.5);
  expect(Math.max(...scales)).toBeGreaterThan(0.9);
  expect(new Set(scales.map((v) => v.toFixed(2))).size).toBeGreaterThan(10);
  // Opacity 0.7 at scale 0.4, 1 at full height, in step in between.
  for (const [scale, opacity] of s.wave) expect(opacity).toBeCloseTo(0.7 + (scale - 0.4) * 0.5, 1);
});

test('the waves are under way in the first frame they are drawn: no bar waits at full height for its turn', async ({ page }) => {
  await openCanvas(page, 'motion-start');
  await seed(page, [{ id: 'sound', kind: 'audio', x: 0, y: 0 }]);
  await act(page, `s.setPageViewport({ x: 40, y: 60, zoom: 1 }, 'motion-start'); store.setState({ hydratedAt: Date.now() })`);
  await viewSettled(page);
  // The result arrives while the card is in sight; the bars are read in the first frame that has them.
  const first = page.evaluate(
    () =>
      new Promise<string[]>((done) => {
        const tick = () => {
          const bars = [...document.querySelectorAll('[data-id="sound"] .nd-audio-wave')];
          if (bars.length > 0) done(bars.map((b) => getComputedStyle(b).transform));
          else requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
      }),
  );
  await act(page, `s.updateNodeData('sound', { status: 'done', result: '旁白一段' })`);
  const transforms = await first;
  expect(transforms).toHaveLength(24);
  // Every bar is already swelling (scaled, not drawn at its resting full height).
  expect(transforms.filter((t) => t === 'none')).toEqual([]);
});
