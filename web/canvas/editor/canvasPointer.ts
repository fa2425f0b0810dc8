/**
 * The canvas's own pointer rules, seen before any element sees the event
 * (window listeners in the capture phase): a double press on empty canvas
 * opens the add-node list there, a right click on empty canvas opens the pane
 * menu. Kept apart from the view so they can be driven without one.
 */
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
