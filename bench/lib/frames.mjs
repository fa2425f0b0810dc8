// Frame intervals recorded in a page while a benchmark drives it, and their
// median and 95th percentile.

/** Starts recording the intervals between animation frames in the page. */
export async function startFrames(page) {
  await page.evaluate(() => {
    const frames = [];
    window.__frames = frames;
    let last = performance.now();
    window.__frameLoop = true;
    // A loop of an earlier recording that has not seen its stop yet ends here, and records nothing more.
    const loop = (t) => {
      if (window.__frames !== frames) return;
      frames.push(t - last);
      last = t;
      if (window.__frameLoop) requestAnimationFrame(loop);
    };
    requestAnimationFrame((t) => {
      last = t;
      requestAnimationFrame(loop);
    });
  });
}

/** Stops recording; answers the intervals, the first two left out. */
export function stopFrames(page) {
  return page.evaluate(() => {
    window.__frameLoop = false;
    return window.__frames.slice(2);
  });
}

/** Intervals above this are frames that took more than two display frames at 60 Hz. */
export const slowFrameMs = 40;

/**
 * Intervals above this took two display frames or more at 60 Hz (one is 16.7 ms, give or take the
 * timer's jitter). The median there is one display frame while fewer than half the frames are over it.
 */
export const longFrameMs = 20;

/**
 * Median and 95th percentile of frame intervals pooled over all rounds, and the shares of slow frames
 * (over `slowFrameMs`) and of long ones (over `longFrameMs`). At 60 Hz intervals come in whole display
 * frames, so the percentiles move in steps of 16.7 ms; the shares show how far a page is from the next step.
 */
export function frameStats(frames) {
  const sorted = [...frames].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  const share = (over) => (sorted.length ? sorted.filter((f) => f > over).length / sorted.length : 0);
  return { median: at(0.5), p95: at(0.95), slow: share(slowFrameMs), long: share(longFrameMs), count: sorted.length };
}

/** Frame-rate modes a frame benchmark runs in: the display's 60 Hz, and without the limit (what each frame costs). */
export const frameModes = [
  { label: '60 Hz', args: [] },
  { label: 'unthrottled', args: ['--disable-frame-rate-limit', '--disable-gpu-vsync'] },
];
