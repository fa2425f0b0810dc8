import type { KeyboardEvent as ReactKeyboardEvent } from 'react';

type AnyKeyEvent = KeyboardEvent | ReactKeyboardEvent;

/** True while an input method (pinyin and the like) is composing text. */
export function isComposing(event: AnyKeyEvent): boolean {
  const native = 'nativeEvent' in event ? event.nativeEvent : event;
  return native.isComposing || native.keyCode === 229;
}

/**
 * True for an Enter that should submit: not while composing, not with Shift
 * (a newline), and never for key repeat when `ignoreRepeat` is set.
 */
export function isSubmitEnter(event: AnyKeyEvent, opts: { allowShift?: boolean; ignoreRepeat?: boolean } = {}): boolean {
  if (event.key !== 'Enter') return false;
  if (isComposing(event)) return false;
  if (event.shiftKey && !opts.allowShift) return false;
  if (opts.ignoreRepeat && event.repeat) return false;
  return true;
}

/** onKeyDown handler for fields that submit on Enter. */
export function onEnterSubmit(submit: () => void, opts: { allowShift?: boolean } = {}) {
  return (event: ReactKeyboardEvent) => {
    if (!isSubmitEnter(event, opts)) return;
    event.preventDefault();
    submit();
  };
}
