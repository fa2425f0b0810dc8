import { useCallback, useEffect, useRef, type RefObject } from 'react';

const tabbableSelector = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]',
  '[contenteditable="true"]',
].join(', ');

/** The elements of `root` that Tab visits, in document order. */
export function tabbablesIn(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(tabbableSelector)].filter(
    (el) => el.tabIndex >= 0 && el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden',
  );
}

/**
 * What opened a modal, given the element that had the focus when it appeared:
 * an entry of a drop-down menu stands for the menu's trigger (the menu itself
 * is gone by the time the modal closes); the page body stands for nothing.
 */
function openerOf(active: Element | null): HTMLElement | null {
  if (!(active instanceof HTMLElement) || active === document.body || active === document.documentElement) return null;
  const menu = active.closest('[role="menu"]');
  if (menu) {
    const label = menu.getAttribute('aria-labelledby');
    const trigger =
      (label ? document.getElementById(label) : null) ?? (menu.id ? document.querySelector(`[aria-controls="${CSS.escape(menu.id)}"]`) : null);
    if (trigger instanceof HTMLElement) return trigger;
  }
  return active;
}

/**
 * The keyboard focus of a modal: it moves inside when the modal mounts (onto
 * `initial`, else the root itself), Tab and Shift+Tab cycle through the
 * modal's own controls, focus that wanders outside (a menu handing the focus
 * back to its trigger after the modal opened) is brought back, and on unmount
 * the focus returns to what opened the modal.
 *
 * The returned function hands the focus back at once; a modal whose owner
 * redraws the opener's surroundings as it closes calls it before telling the
 * owner, while the opener still stands.
 */
export function useModalFocus(root: RefObject<HTMLElement | null>, initial?: () => HTMLElement | null | undefined): () => void {
  const handBack = useRef<() => void>(() => {});
  useEffect(() => {
    const el = root.current;
    if (!el) return;
    const opener = openerOf(document.activeElement);
    let released = false;
    const focusStart = () => {
      const target = initial?.() ?? el;
      target.focus({ preventScroll: true });
    };
    if (!el.contains(document.activeElement)) focusStart();

    const onKeyDown = (e: KeyboardEvent) => {
      // The desktop web view reports Shift+Tab with no key name ("Unidentified"), by its code only.
      const tab = e.key === 'Tab' || e.code === 'Tab';
      if (!tab || e.defaultPrevented || e.ctrlKey || e.altKey || e.metaKey) return;
      const list = tabbablesIn(el);
      const at = document.activeElement;
      e.preventDefault();
      if (list.length === 0) return focusStart();
      const i = at instanceof HTMLElement ? list.indexOf(at) : -1;
      const next = e.shiftKey ? (i <= 0 ? list.length - 1 : i - 1) : i < 0 || i === list.length - 1 ? 0 : i + 1;
      list[next]!.focus();
    };
    const onFocusIn = (e: FocusEvent) => {
      if (e.target instanceof Node && !el.contains(e.target)) focusStart();
    };
    const release = () => {
      if (released) return;
      released = true;
      document.removeEventListener('keydown', onKeyDown, true);
      document.removeEventListener('focusin', onFocusIn);
      // Give the focus back unless the user has already put it somewhere else.
      const now = document.activeElement;
      const stray = !now || now === document.body || el.contains(now);
      if (stray && opener?.isConnected) opener.focus({ preventScroll: true });
    };
    document.addEventListener('keydown', onKeyDown, true);
    document.addEventListener('focusin', onFocusIn);
    handBack.current = release;
    return release;
    // The modal's root and start are fixed for its life.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return useCallback(() => handBack.current(), []);
}
