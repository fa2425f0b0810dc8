// Frame intervals recorded in a page while a benchmark drives it, and their
// median and 95th percentile.

/** Starts recording the intervals between animation frames in the page. */
export async function startFrames(page) {
  await page.evaluate(() => {
    window.__frames = [];
    let last = performance.now();
    window.__frameLoop = true;
    const loop = (t) => {
      window.__frames.push(t - last);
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

/** Median and 95th percentile of frame intervals pooled over all rounds. */
export function frameStats(frames) {
  const sorted = [...frames].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { median: at(0.5), p95: at(0.95), count: sorted.length };
}

/** Frame-rate modes a frame benchmark runs in: the display's 60 Hz, and without the limit (what each frame costs). */
export const frameModes = [
  { label: '60 Hz', args: [] },
  { label: 'unthrottled', args: ['--disable-frame-rate-limit', '--disable-gpu-vsync'] },
];
