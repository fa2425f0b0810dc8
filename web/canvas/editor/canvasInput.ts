/** Small rules about outside input reaching the canvas: editable targets, dropped kinds, uploads, double presses. */
import { nodeKinds, type NodeKind } from '../engine';

/** True for a content-editable element or an INPUT, TEXTAREA or SELECT element. */
export function isEditableTarget(target: unknown): boolean {
  if (!target || typeof target !== 'object' || !('tagName' in target)) return false;
  const el = target as HTMLElement;
  if (el.isContentEditable) return true;
  const tag = String(el.tagName).toUpperCase();
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT';
}

const pressableSelector =
  'button, a[href], summary, [role="button"], [role="switch"], [role="checkbox"], [role="radio"], [role="tab"], [role="menuitem"], [role="option"], [role="link"]';

/**
 * True when a Space belongs to the focused control rather than to the canvas:
 * the focus is inside a modal dialog, or on a button-like control that the
 * keyboard brought it to (`byKeyboard`). A control that merely kept the focus
 * after a pointer press does not hold on to Space, so Space still pans after
 * a toolbar click. Cards and edges of the canvas are never such controls.
 */
export function isSpaceForControl(target: unknown, byKeyboard: boolean): boolean {
  if (!target || typeof target !== 'object' || !('closest' in target) || !('matches' in target)) return false;
  const el = target as Element;
  if (el.closest('[aria-modal="true"]')) return true;
  return byKeyboard && !el.matches('.react-flow__node, .react-flow__edge') && el.matches(pressableSelector);
}

/** Keys the canvas menus use to move through and choose their entries. */
export const menuKeys: ReadonlySet<string> = new Set(['ArrowDown', 'ArrowUp', 'ArrowLeft', 'ArrowRight', 'Home', 'End', 'Enter', ' ', 'Escape', 'Tab']);
const menuSelector = '.slash-menu, .mantine-Menu-dropdown';

/**
 * True for a key a menu uses, typed while a menu has the focus: it belongs to
 * the menu, even when the menu has already closed on it by the time the
 * canvas would see it.
 */
export function isMenuKeyEvent(e: { key: string; target: unknown }): boolean {
  if (!menuKeys.has(e.key)) return false;
  const el = e.target;
  return typeof el === 'object' && el !== null && 'closest' in el && (el as Element).closest(menuSelector) !== null;
}

const knownKinds: ReadonlySet<string> = new Set(nodeKinds);

/** The node kind a drop carries, or null: only the known kinds are accepted. */
export function droppedKind(raw: string | null | undefined): NodeKind | null {
  const kind = (raw ?? '').trim();
  return knownKinds.has(kind) ? (kind as NodeKind) : null;
}

/** Whether an uploaded file of `mimeType` may become the result of a node of `kind`. */
export function uploadFits(kind: NodeKind, mimeType: string): boolean {
  if (kind === 'image') return mimeType.startsWith('image/');
  if (kind === 'audio') return mimeType.startsWith('audio/');
  return false;
}

/**
 * Whether a file of `mimeType` may be the reference or result a node's
 * advanced panel takes: a sound for an audio node, a picture for any other.
 */
export function referenceFits(kind: NodeKind, mimeType: string): boolean {
  return mimeType.startsWith(kind === 'audio' ? 'audio/' : 'image/');
}

export interface PressRecord {
  time: number;
  x: number;
  y: number;
}

export const emptyPress: PressRecord = { time: 0, x: 0, y: 0 };
export const doublePressMs = 500;
export const doublePressPx = 8;

/** Whether a press at (x, y) at `now` completes a double press with the recorded one. */
export function isDoublePress(prev: PressRecord, now: number, x: number, y: number): boolean {
  return (
    prev.time > 0 &&
    now - prev.time < doublePressMs &&
    Math.abs(x - prev.x) < doublePressPx &&
    Math.abs(y - prev.y) < doublePressPx
  );
}
