import type { KeyboardEvent } from 'react';

type Key = 'Enter' | ' ';

/**
 * Props that make an element a button for the mouse and the keyboard: the
 * button role, a tab stop, the click, and the given keys (their default
 * action prevented). Without an action the element is inert but keeps its role.
 */
export function pressable(action: (() => void) | undefined, keys: readonly Key[] = ['Enter', ' ']) {
  return {
    role: 'button' as const,
    tabIndex: 0,
    onClick: action,
    onKeyDown: (e: KeyboardEvent) => {
      if (!action || !keys.includes(e.key as Key)) return;
      e.preventDefault();
      action();
    },
  };
}

/** Click and Enter only (the side bar, chips, mode buttons, close). */
export const ENTER_ONLY: readonly Key[] = ['Enter'];
