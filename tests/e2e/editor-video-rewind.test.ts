/** A video result plays only while the pointer is over it; leaving stops it at the start, also deep into a longer clip. */
import { startFakeAi, type FakeAiServer } from '../fake-ai/server';
import { makeClip } from '../fake-ai/clips';
import { expect, test } from './support/fixtures';
import { card, fitInDetail, openCanvas, seed } from './editor-helpers';
import { ceiling } from '../../scripts/machine.mjs';

let fake: FakeAiServer;
test.beforeAll(async () => {
  fake = await startFakeAi();
});
test.afterAll(async () => fake.close());

test('leaving a 5 s clip two seconds in pauses it and rewinds it to 0; coming back plays it from the start', async ({ page }) => {
  const url = fake.addMedia('five.mp4', { body: makeClip({ colour: 'blue', width: 320, height: 180, seconds: 5 }), contentType: 'video/mp4' });
  await openCanvas(page, 'video-rewind');
  await seed(page, [{ id: 'v', kind: 'video', x: 0, y: 0, data: { status: 'done', result: url } }]);
  await fitInDetail(page);
  const frame = card(page, 'v').locator('.nd-vid-wrap');
  const video = frame.locator('video.nd-vid');
  const now = () => video.evaluate((v: HTMLVideoElement) => ({ paused: v.paused, time: v.currentTime, duration: v.duration }));
  await expect.poll(async () => (await now()).duration).toBeGreaterThan(4.5);

  for (const round of [1, 2]) {
    // over the play glyph, then over the frame's corner: both are the frame
    await frame.locator('.nd-vid-play').hover();
    await frame.hover({ position: { x: 8, y: 8 } });
    await expect.poll(async () => (await now()).time, { timeout: ceiling(15_000), message: `round ${round}` }).toBeGreaterThan(2);
    expect((await now()).paused).toBe(false);
    await page.mouse.move(5, 5);
    await expect.poll(async () => { const n = await now(); return [n.paused, n.time]; }).toEqual([true, 0]);
    // it stays there once the seek is done
    await video.evaluate((v: HTMLVideoElement) => (v.seeking ? new Promise((r) => v.addEventListener('seeked', r, { once: true })) : null));
    expect(await now()).toMatchObject({ paused: true, time: 0 });
  }
});
