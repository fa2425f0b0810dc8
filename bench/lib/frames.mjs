// Frame intervals recorded in a page while a benchmark drives it, and their
// median and 95th percentile.

/**
 * Starts recording the intervals between animation frames in the page.
 *
 * With `scroller` (a selector), each interval is also marked by whether the
 * frame that ends it shows the element at another scroll position. With
 * `drawEvery`, a 1 px mark in the page's corner changes colour in every frame:
 * a frame with nothing to draw is not made at the frame loop's own rate (even
 * without the frame-rate limit, headless chromium makes one only every 17.6
 * ms), so without it an "unthrottled" interval is either a frame's cost or
 * that idle tick, and the median tells which of the two was more common.
 */
export async function startFrames(page, { scroller = null, drawEvery = false } = {}) {
  await page.evaluate(
    ({ scroller, drawEvery }) => {
      const frames = [];
      const moved = [];
      window.__frames = frames;
      window.__moved = moved;
      const box = scroller ? document.querySelector(scroller) : null;
      let mark = null;
      if (drawEvery) {
        mark = document.createElement('div');
        mark.style.cssText = 'position:fixed;right:0;bottom:0;width:1px;height:1px;z-index:2147483647;pointer-events:none;background:#000';
        document.body.appendChild(mark);
        window.__frameMark = mark;
      }
      let last = performance.now();
      let top = box ? box.scrollTop : 0;
      let tick = 0;
      window.__frameLoop = true;
      // A loop of an earlier recording that has not seen its stop yet ends here, and records nothing more.
      const loop = (t) => {
        if (window.__frames !== frames) return;
        frames.push(t - last);
        last = t;
        if (box) {
          moved.push(box.scrollTop !== top);
          top = box.scrollTop;
        }
        if (mark) mark.style.background = (tick++ & 1) === 0 ? '#010101' : '#000';
        if (window.__frameLoop) requestAnimationFrame(loop);
      };
      requestAnimationFrame((t) => {
        last = t;
        requestAnimationFrame(loop);
      });
    },
    { scroller, drawEvery },
  );
}

/** Stops recording; answers the intervals, the first two left out. */
export function stopFrames(page) {
  return stopFramesMarked(page).then((r) => r.frames);
}

/**
 * Stops recording; answers the intervals, the first two left out, and of them
 * those whose frame showed a new scroll position (empty without `scroller`).
 */
export function stopFramesMarked(page) {
  return page.evaluate(() => {
    window.__frameLoop = false;
    window.__frameMark?.remove();
    window.__frameMark = null;
    const frames = window.__frames.slice(2);
    const moved = window.__moved.slice(2);
    return { frames, scrolled: frames.filter((_, i) => moved[i]) };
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
