/**
 * The canvas's own pointer rules, seen before any element sees the event
 * (window listeners in the capture phase): a double press on empty canvas
 * opens the add-node list there, a right click on empty canvas opens the pane
 * menu. Kept apart from the view so they can be driven without one.
 */
import type { Viewport } from '@xyflow/react';
import type { CanvasState, XY } from '../engine';
import { emptyPress, isDoublePress, type PressRecord } from './canvasInput';
import { timing } from './windowTiming';

type StoreLike = { getState(): Pick<CanvasState, 'slashOpen' | 'contextMenu' | 'toggleSlash' | 'setContextMenu'> };

export interface PointerRulesDeps {
  store: StoreLike;
  screenToFlow(p: XY): XY;
  /** The element that counts as canvas (the view's wrapper). */
  canvasElement(): Element | null;
  now?(): number;
}

/** What the double-press detector is waiting for. */
export type PressState = 'idle' | 'pressed-once';

export interface PointerRules {
  onPointerDown(e: PointerEvent): void;
  onDoubleClick(e: MouseEvent): void;
  onContextMenu(e: MouseEvent): void;
  pressState(): PressState;
  dispose(): void;
}

/** Presses on these never count as presses on the canvas. */
export const notCanvasSelector =
  '.react-flow__node, .react-flow__handle, .react-flow__edge, .react-flow__minimap, .react-flow__controls, .cv-tools, .nfp-float, .mantine-Menu-dropdown, .cp-overlay, .slash-menu, .cv-corner, .tc-panel, .cr-panel, .cv-save-status';

/** Presses in text fields keep their own job even in pan mode. */
const keepsPress = 'textarea, input, select, [contenteditable]';

/**
 * Whether a press pans the view from a card or an edge: while Space is held, a left drag pans
 * wherever it starts, as it does on empty canvas. (The graph pans from empty canvas itself, and
 * with the middle button from cards and edges too; a left press on a card it keeps for dragging.)
 */
export function pansFromCard(e: Pick<PointerEvent, 'button' | 'target'>, spaceHeld: boolean): boolean {
  if (e.button !== 0 || !spaceHeld) return false;
  const t = e.target;
  if (!(t instanceof Element) || t.closest('.react-flow__pane') === null) return false;
  return t.closest('.nopan') !== null && t.closest(keepsPress) === null;
}

export interface CardPanDeps {
  spaceHeld(): boolean;
  viewport(): Viewport;
  setViewport(v: Viewport): void;
}

/**
 * Pans the view for presses on cards and edges in pan mode (see `pansFromCard`) until the button
 * is released. The press goes no further: the card is neither dragged nor selected, and the click
 * that ends the pan reaches nothing. Returns the clean-up.
 */
export function panFromCards(wrap: HTMLElement, deps: CardPanDeps): () => void {
  let pan: { id: number; x: number; y: number; from: Viewport; pane: Element } | null = null;
  // The click that follows the release of a pan.
  let swallowClick = false;
  const end = () => {
    pan?.pane.classList.remove('cv-panning');
    pan = null;
  };
  const onDown = (e: PointerEvent) => {
    if (pan || !pansFromCard(e, deps.spaceHeld())) return;
    const pane = (e.target as Element).closest('.react-flow__pane')!;
    // A cancelled press also keeps the browser from sending the mouse press that starts a card's drag.
    e.preventDefault();
    e.stopPropagation();
    pan = { id: e.pointerId, x: e.clientX, y: e.clientY, from: deps.viewport(), pane };
    swallowClick = true;
    pane.classList.add('cv-panning');
    try {
      pane.setPointerCapture(e.pointerId);
    } catch {
      // A pointer already gone: the moves still come to the window.
    }
  };
  const onMove = (e: PointerEvent) => {
    if (!pan || e.pointerId !== pan.id) return;
    deps.setViewport({ x: pan.from.x + e.clientX - pan.x, y: pan.from.y + e.clientY - pan.y, zoom: pan.from.zoom });
  };
  const onUp = (e: PointerEvent) => {
    if (pan && e.pointerId === pan.id) end();
  };
  const onClick = (e: MouseEvent) => {
    if (!swallowClick) return;
    swallowClick = false;
    e.preventDefault();
    e.stopPropagation();
  };
  // Any other press first forgets a click that never came.
  const onAnyDown = () => {
    if (!pan) swallowClick = false;
  };
  const listeners: Array<[EventTarget, string, (e: never) => void]> = [
    [window, 'pointerdown', onAnyDown],
    [wrap, 'pointerdown', onDown],
    [window, 'pointermove', onMove],
    [window, 'pointerup', onUp],
    [window, 'pointercancel', onUp],
    [window, 'click', onClick],
  ];
  for (const [target, type, fn] of listeners) target.addEventListener(type, fn as EventListener, true);
  return () => {
    end();
    for (const [target, type, fn] of listeners) target.removeEventListener(type, fn as EventListener, true);
  };
}

/** Presses on these move the view alone: the minimap (pannable) and the zoom buttons. */
const viewControls = '.react-flow__minimap, .react-flow__controls';

/**
 * Whether a press only moves the view, so that the keyboard focus stays where it was: the middle
 * button anywhere on the canvas (it pans, from a card as from empty canvas), the left button with
 * Space held (pan mode), and a press on the minimap or the zoom buttons. A press in a text field
 * keeps its own job (the middle button pastes there).
 */
export function pressMovesViewOnly(e: Pick<MouseEvent, 'button' | 'target'>, spaceHeld: boolean): boolean {
  const t = e.target;
  if (!(t instanceof Element) || t.closest(keepsPress) !== null) return false;
  if (e.button === 1) return true;
  if (e.button !== 0) return false;
  return spaceHeld || t.closest(viewControls) !== null;
}

/**
 * Keeps the keyboard focus where it is through the presses that only move the view
 * (`pressMovesViewOnly`): the browser's own press would take it out of the card's composer the user
 * is typing in, onto whatever lies under the pointer or onto the page, and the next keys would act
 * on the canvas instead (F fits, Backspace deletes the selected cards). The press still reaches the
 * graph, which pans or zooms as before. Returns the clean-up.
 */
export function keepFocusOnViewPress(wrap: HTMLElement, spaceHeld: () => boolean): () => void {
  const onDown = (e: MouseEvent) => {
    if (pressMovesViewOnly(e, spaceHeld())) e.preventDefault();
  };
  wrap.addEventListener('mousedown', onDown, true);
  return () => wrap.removeEventListener('mousedown', onDown, true);
}

/**
 * While the graph pans the view by a drag (from empty canvas, or with the middle button from
 * anywhere), the mouse is held by the pane: the browser then looks for what lies under the pointer
 * on none of the drag's moves. On a canvas of a thousand cards and edges each such look took
 * milliseconds, on every move. `moved` takes each move of the view with the event behind it;
 * `dispose` is the clean-up.
 */
export function holdPointerWhilePanning(wrap: HTMLElement): { moved(e: Event | null): void; dispose(): void } {
  let mouse: number | null = null;
  const onDown = (e: PointerEvent) => {
    mouse = e.pointerType === 'mouse' ? e.pointerId : null;
  };
  wrap.addEventListener('pointerdown', onDown, true);
  return {
    moved(e) {
      if (mouse === null || !(e instanceof MouseEvent) || e.type !== 'mousemove' || e.buttons === 0) return;
      const pane = wrap.querySelector('.react-flow__pane');
      if (!pane || pane.hasPointerCapture(mouse)) return;
      try {
        pane.setPointerCapture(mouse);
      } catch {
        // The button was let go meanwhile.
      }
    },
    dispose() {
      wrap.removeEventListener('pointerdown', onDown, true);
    },
  };
}

/** The add-node list does not open again within this many ms of its last opening. */
export const reopenGuardMs = 100;
/** After the detector opened the list, presses leave it open for this long. */
export const justOpenedMs = 500;
/** A right click on the pane marks the menu as reopening for this long. */
export const ctxReopeningMs = 300;

function eventElement(e: Event): Element | null {
  const first = e.composedPath?.()[0];
  if (first instanceof Element) return first;
  return e.target instanceof Element ? e.target : null;
}

export function createPointerRules({ store, screenToFlow, canvasElement, now = Date.now }: PointerRulesDeps): PointerRules {
  let press: PressRecord = emptyPress;
  let justOpened = false;
  let justOpenedTimer: ReturnType<typeof setTimeout> | undefined;
  let reopenTimer: ReturnType<typeof setTimeout> | undefined;

  const menuShown = () => {
    const s = store.getState();
    return s.slashOpen || s.contextMenu !== null;
  };
  const ignored = (e: Event) => {
    const el = eventElement(e);
    const wrap = canvasElement();
    if (!el || !wrap) return true;
    // Outside the canvas only a menu's overlay counts, while a menu is shown.
    if (!wrap.contains(el)) return !(el.closest('.cp-overlay') && menuShown());
    return el.closest(notCanvasSelector) !== null;
  };
  const closeMenus = () => {
    const s = store.getState();
    if (s.slashOpen) s.toggleSlash(false);
    if (s.contextMenu) s.setContextMenu(null);
  };
  const openSlashAt = (x: number, y: number, at: number) => {
    closeMenus();
    timing().__slashOpenedAt = at;
    timing().__slashPos = { x, y };
    store.getState().toggleSlash(true);
  };
  const sinceSlashOpened = (at: number) => at - (timing().__slashOpenedAt ?? 0);

  return {
    onPointerDown(e) {
      if (e.button !== 0) return;
      if (ignored(e)) {
        press = emptyPress;
        return;
      }
      const at = now();
      if (isDoublePress(press, at, e.clientX, e.clientY)) {
        if (sinceSlashOpened(at) > reopenGuardMs) {
          openSlashAt(e.clientX, e.clientY, at);
          justOpened = true;
          clearTimeout(justOpenedTimer);
          justOpenedTimer = setTimeout(() => {
            justOpened = false;
          }, justOpenedMs);
        }
        e.preventDefault();
        e.stopPropagation();
        press = emptyPress;
        return;
      }
      const s = store.getState();
      if (s.slashOpen && !justOpened) s.toggleSlash(false);
      press = { time: at, x: e.clientX, y: e.clientY };
    },
    onDoubleClick(e) {
      if (ignored(e)) return;
      const at = now();
      e.preventDefault();
      if (sinceSlashOpened(at) < reopenGuardMs) return;
      e.stopPropagation();
      openSlashAt(e.clientX, e.clientY, at);
    },
    onContextMenu(e) {
      if (ignored(e)) return;
      e.preventDefault();
      e.stopPropagation();
      const t = timing();
      t.__ctxMenuOpenedAt = now();
      t.__ctxMenuReopening = true;
      clearTimeout(reopenTimer);
      reopenTimer = setTimeout(() => {
        timing().__ctxMenuReopening = false;
      }, ctxReopeningMs);
      closeMenus();
      const p = screenToFlow({ x: e.clientX, y: e.clientY });
      store.getState().setContextMenu({ type: 'pane', x: e.clientX, y: e.clientY, flowX: p.x, flowY: p.y });
    },
    pressState: () => (press.time > 0 ? 'pressed-once' : 'idle'),
    dispose() {
      clearTimeout(justOpenedTimer);
      clearTimeout(reopenTimer);
    },
  };
}
