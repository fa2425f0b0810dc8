import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createCanvasStore } from '../engine';
import { createPointerRules, panFromCards, pansFromCard, pressMovesViewOnly } from './canvasPointer';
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

describe('pans from cards in pan mode', () => {
  const canvas = () => {
    document.body.innerHTML = `
      <div class="canvas-wrapper" id="wrap">
        <div class="react-flow__pane" id="pane"><div class="react-flow__viewport" id="viewport">
          <div class="react-flow__node nopan"><span id="card"></span><textarea id="field"></textarea></div>
          <svg><g class="react-flow__edge nopan"><path id="edge"></path></g></svg>
        </div></div>
        <div class="cv-tools"><button id="toolbar"></button></div>
      </div>`;
    return (id: string) => document.getElementById(id)!;
  };
  afterEach(() => {
    document.body.innerHTML = '';
  });

  it.each([
    // button, Space held, pressed on, pans from there
    [0, true, 'card', true],
    [0, true, 'edge', true],
    [0, false, 'card', false],
    [1, true, 'card', false],
    [2, true, 'card', false],
    [0, true, 'field', false],
    [0, true, 'pane', false],
    [0, true, 'viewport', false],
    [0, true, 'toolbar', false],
  ] as const)('button %i (Space held: %s) on the %s: %s', (button, space, where, pans) => {
    const at = canvas();
    expect(pansFromCard({ button, target: at(where) }, space)).toBe(pans);
  });

  it('moves the view with the pointer until released; the card never sees the press, nothing sees the click that ends it', () => {
    const at = canvas();
    const views: unknown[] = [];
    const stop = panFromCards(at('wrap'), { spaceHeld: () => true, viewport: () => ({ x: 10, y: 20, zoom: 0.5 }), setViewport: (v) => views.push(v) });
    const seen = { press: 0, click: 0 };
    at('card').addEventListener('pointerdown', () => (seen.press += 1));
    at('pane').addEventListener('click', () => (seen.click += 1));
    const pointer = (type: string, el: Element | Window, x: number, y: number) =>
      el.dispatchEvent(new PointerEvent(type, { button: 0, pointerId: 7, clientX: x, clientY: y, bubbles: true, cancelable: true }));
    const down = new PointerEvent('pointerdown', { button: 0, pointerId: 7, clientX: 100, clientY: 100, bubbles: true, cancelable: true });
    at('card').dispatchEvent(down);
    expect([down.defaultPrevented, seen.press, at('pane').classList.contains('cv-panning')]).toEqual([true, 0, true]);
    pointer('pointermove', window, 130, 90);
    pointer('pointermove', window, 160, 80);
    pointer('pointerup', window, 160, 80);
    pointer('pointermove', window, 200, 80);
    expect(views).toEqual([
      { x: 40, y: 10, zoom: 0.5 },
      { x: 70, y: 0, zoom: 0.5 },
    ]);
    expect(at('pane').classList.contains('cv-panning')).toBe(false);
    at('pane').dispatchEvent(new MouseEvent('click', { bubbles: true }));
    at('pane').dispatchEvent(new MouseEvent('click', { bubbles: true }));
    expect(seen.click).toBe(1);
    stop();
  });
});

describe('presses that only move the view', () => {
  afterEach(() => {
    document.body.innerHTML = '';
  });

  it.each([
    // where, button, Space held, keeps the focus
    ['pane', 1, false, true],
    ['head', 1, false, true],
    ['sug', 1, false, true],
    ['ta', 1, false, false],
    ['pane', 0, false, false],
    ['head', 0, false, false],
    ['pane', 0, true, true],
    ['ta', 0, true, false],
    ['mini', 0, false, true],
    ['zoom', 0, false, true],
    ['pane', 2, false, false],
  ] as const)('a press on %s with button %i (Space held: %s) keeps the focus: %s', (where, button, space, keeps) => {
    document.body.innerHTML = `
      <div class="react-flow__pane"><div class="react-flow__node"><div id="head"></div><button id="sug"></button><textarea id="ta"></textarea></div></div>
      <div class="react-flow__minimap"><svg><rect id="mini"></rect></svg></div><div class="react-flow__controls"><button id="zoom"><svg></svg></button></div>
      <div id="pane"></div>`;
    expect(pressMovesViewOnly({ button, target: document.getElementById(where) }, space)).toBe(keeps);
  });
});
