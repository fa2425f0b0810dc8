import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createCanvasStore } from '../engine';
import { createPointerRules } from './canvasPointer';
import { timing } from './windowTiming';

// Rules made by a test; their timers end with the test, not after the page is gone.
const made: Array<{ dispose(): void }> = [];

/** A canvas with a node, an overlay outside it, and a sidebar; rules driven by a hand-set clock. */
function setup() {
  document.body.innerHTML = `
    <div class="canvas-wrapper"><div class="react-flow__pane" id="pane"></div><div class="react-flow__node"><span id="card"></span></div></div>
    <div class="cp-overlay" id="overlay"></div><nav id="sidebar"></nav>`;
  const store = createCanvasStore({});
  let now = 10_000;
  const rules = createPointerRules({
    store,
    screenToFlow: (p) => ({ x: p.x / 2, y: p.y / 2 }),
    canvasElement: () => document.querySelector('.canvas-wrapper'),
    now: () => now,
  });
  made.push(rules);
  const at = (id: string) => document.getElementById(id)!;
  const press = (id: string, x: number, y: number, after = 0) => {
    now += after;
    const e = new PointerEvent('pointerdown', { button: 0, clientX: x, clientY: y, bubbles: true, cancelable: true });
    at(id).addEventListener('pointerdown', rules.onPointerDown, { once: true });
    at(id).dispatchEvent(e);
    return e;
  };
  const rightClick = (id: string, x: number, y: number) => {
    const e = new MouseEvent('contextmenu', { clientX: x, clientY: y, bubbles: true, cancelable: true });
    at(id).addEventListener('contextmenu', rules.onContextMenu, { once: true });
    at(id).dispatchEvent(e);
    return e;
  };
  return { store, rules, press, rightClick };
}

describe('canvas pointer rules', () => {
  beforeEach(() => {
    delete timing().__slashOpenedAt;
    delete timing().__slashPos;
  });
  afterEach(() => {
    for (const rules of made.splice(0)) rules.dispose();
    document.body.innerHTML = '';
  });

  it.each([
    // where, gap in ms, second press offset, opens
    ['pane', 400, 5, true],
    ['pane', 600, 0, false],
    ['pane', 100, 8, false],
    ['card', 100, 0, false],
    ['sidebar', 100, 0, false],
  ] as const)('two presses on %s %i ms and %i px apart open the add-node list: %s', (where, gap, dx, opens) => {
    const { store, press, rules } = setup();
    press(where, 100, 100);
    expect(rules.pressState()).toBe(where === 'pane' ? 'pressed-once' : 'idle');
    const second = press(where, 100 + dx, 100, gap);
    expect(store.getState().slashOpen).toBe(opens);
    expect(second.defaultPrevented).toBe(opens);
    if (opens) expect(timing().__slashPos).toEqual({ x: 105, y: 100 });
    expect(rules.pressState()).toBe(opens || where !== 'pane' ? 'idle' : 'pressed-once');
  });

  it('a press within half a second of the opening leaves the list; a later one closes it', () => {
    vi.useFakeTimers();
    try {
      const { store, press } = setup();
      press('pane', 100, 100);
      press('pane', 100, 100, 50);
      expect(store.getState().slashOpen).toBe(true);
      press('pane', 300, 300, 100);
      expect(store.getState().slashOpen).toBe(true);
      vi.advanceTimersByTime(500);
      press('pane', 300, 300, 500);
      expect(store.getState().slashOpen).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });

  it('a right click on the pane opens the pane menu there; on a card or outside the canvas it does nothing', () => {
    const { store, rightClick } = setup();
    expect(rightClick('card', 5, 5).defaultPrevented).toBe(false);
    expect(rightClick('sidebar', 5, 5).defaultPrevented).toBe(false);
    // A menu's overlay counts only while a menu is shown.
    expect(rightClick('overlay', 5, 5).defaultPrevented).toBe(false);
    expect(store.getState().contextMenu).toBeNull();
    expect(rightClick('pane', 40, 60).defaultPrevented).toBe(true);
    expect(store.getState().contextMenu).toEqual({ type: 'pane', x: 40, y: 60, flowX: 20, flowY: 30 });
    expect(timing().__ctxMenuReopening).toBe(true);
    rightClick('overlay', 80, 90);
    expect(store.getState().contextMenu).toMatchObject({ type: 'pane', x: 80, y: 90 });
  });
});
