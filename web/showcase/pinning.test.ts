import { describe, expect, it } from 'vitest';
import { createPinning, nextPinned } from './pinning';

describe('pin thresholds', () => {
  it.each([
    [false, 0, false],
    [false, 319, false],
    [false, 320, true],
    [false, 330, true],
    [false, 5000, true],
    [true, 250, true],
    [true, 240, true],
    [true, 239, false],
    [true, 230, false],
    [false, 250, false],
  ])('pinned %s at %i → %s', (pinned, top, next) => {
    expect(nextPinned(pinned, top)).toBe(next);
  });
});

/** A host with hand-driven frames and a hand-driven clock. */
function fakeHost(heights: { pinned: number; full: number }) {
  let frames = new Map<number, () => void>();
  const timers: Array<{ at: number; run: () => void; id: number }> = [];
  let nextId = 1;
  let now = 0;
  const state = { top: 0, height: heights.full, pinned: false, changes: [] as boolean[] };
  const host = {
    scrollTop: () => state.top,
    setScrollTop: (v: number) => {
      state.top = v;
    },
    headerHeight: () => state.height,
    onPinned: (p: boolean) => {
      state.pinned = p;
      state.changes.push(p);
    },
    frame: (run: () => void) => {
      const id = nextId++;
      frames.set(id, run);
      return id;
    },
    cancelFrame: (id: number) => void frames.delete(id),
    after: (ms: number, run: () => void) => {
      const id = nextId++;
      timers.push({ at: now + ms, run, id });
      return id;
    },
    cancelAfter: (id: number) => {
      const i = timers.findIndex((t) => t.id === id);
      if (i >= 0) timers.splice(i, 1);
    },
  };
  const tick = (ms = 16) => {
    now += ms;
    const due = frames;
    frames = new Map();
    due.forEach((run) => run());
    for (const t of [...timers]) if (t.at <= now) (timers.splice(timers.indexOf(t), 1), t.run());
  };
  return { host, state, tick, heights };
}

describe('pinning on scroll', () => {
  it('decides once per frame from the position read at the event', () => {
    const f = fakeHost({ pinned: 150, full: 400 });
    const p = createPinning(f.host);
    f.state.top = 330;
    p.onScroll();
    f.state.top = 0; // a later event in the same frame is not read
    p.onScroll();
    f.tick();
    expect(f.state.changes).toEqual([true]);
  });

  it('ignores scroll events during the 450 ms after a change, and takes the height change off the scroll position', () => {
    const f = fakeHost({ pinned: 150, full: 400 });
    const p = createPinning(f.host);
    f.state.top = 330;
    p.onScroll();
    f.tick();
    expect(p.pinned()).toBe(true);
    // the view takes the compact form: the header is 250 px shorter
    f.state.height = f.heights.pinned;
    f.tick();
    expect(f.state.top).toBe(330 + 250);
    // inside the window a scroll back to the top changes nothing
    for (let i = 0; i < 20; i += 1) {
      f.state.top = 100;
      p.onScroll();
      f.tick(20);
    }
    expect(f.state.changes).toEqual([true]);
    // after it closes, the same position unpins
    f.tick(100);
    f.state.top = 100;
    p.onScroll();
    f.tick();
    expect(f.state.changes).toEqual([true, false]);
    p.dispose();
  });

  it('a change inside an open window starts a new window', () => {
    const f = fakeHost({ pinned: 150, full: 400 });
    const p = createPinning(f.host);
    p.compensate();
    f.tick(400);
    p.compensate(); // reopened at 400 ms: still closed for events at 800 ms
    f.tick(400);
    f.state.top = 400;
    p.onScroll();
    f.tick();
    expect(f.state.changes).toEqual([]);
    f.tick(100);
    p.onScroll();
    f.tick();
    expect(f.state.changes).toEqual([true]);
  });
});
