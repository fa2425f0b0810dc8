/**
 * The cards' motions: a running card's spinners turn smoothly while its skeleton, under the progress
 * overlay, holds its sweep still, and an audio result's waves step through the frames of their swell.
 * Sampled frame by frame.
 */
import { expect, test } from './support/fixtures';
import { act, card, openCanvas, seed, viewSettled } from './editor-helpers';

interface Samples {
  turns: Record<string, number[]>;
  sweep: number[];
  /** The wave picture's offset, px (a whole number of its 26 px frames upwards). */
  wave: number[];
}

/** Samples, in each of `frames` frames, the transforms the motions are drawn at. */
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
      out.wave.push(matrix(wave).f);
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
  // The waves show one whole frame of their picture at a time (never the halves of two), and move on
  // through many of its 66 frames.
  for (const y of s.wave) expect(y / 26 - Math.round(y / 26), String(y)).toBeCloseTo(0, 3);
  expect(new Set(s.wave).size).toBeGreaterThan(10);
  expect(Math.max(...s.wave) - Math.min(...s.wave)).toBeGreaterThan(26 * 40);
});

test('the waves are under way in the first frame they are drawn, their picture already loaded', async ({ page }) => {
  await openCanvas(page, 'motion-start');
  await seed(page, [{ id: 'sound', kind: 'audio', x: 0, y: 0 }]);
  await act(page, `s.setPageViewport({ x: 40, y: 60, zoom: 1 }, 'motion-start'); store.setState({ hydratedAt: Date.now() })`);
  await viewSettled(page);
  // The result arrives while the card is in sight; the waves are read in the first frame that has them.
  const first = page.evaluate(
    () =>
      new Promise<{ states: string[]; loaded: boolean }>((done) => {
        const tick = () => {
          const wave = document.querySelector('[data-id="sound"] .nd-audio-wave');
          if (!wave) {
            requestAnimationFrame(tick);
            return;
          }
          // An image of the picture's address is complete at once only when the page already holds the picture.
          const probe = new Image();
          probe.src = /url\("?(.*?)"?\)/.exec(getComputedStyle(wave).backgroundImage)![1]!;
          done({ states: wave.getAnimations().map((a) => a.playState), loaded: probe.complete && probe.naturalHeight > 0 });
        };
        requestAnimationFrame(tick);
      }),
  );
  await act(page, `s.updateNodeData('sound', { status: 'done', result: '旁白一段' })`);
  const { states, loaded } = await first;
  expect(states).toEqual(['running']);
  expect(loaded).toBe(true);
});
