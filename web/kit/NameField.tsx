import { useEffect, useRef, useState, type KeyboardEvent, type SyntheticEvent } from 'react';
import { isComposing, isSubmitEnter } from './enterSubmit';

const stop = (e: SyntheticEvent) => e.stopPropagation();

export interface NameFieldProps {
  /** The text the field starts with. */
  initial: string;
  className: string;
  ariaLabel: string;
  placeholder?: string;
  /** Select the starting text when the field appears. */
  selectAll?: boolean;
  /** When the field is taken away without Enter, Escape or a blur, a changed name typed so far is committed. */
  keepOnUnmount?: boolean;
  /** Called with the typed text when the edit commits with something other than blanks. */
  onCommit(text: string): void;
  /** Called once when the edit ends, committed or not. */
  onEnd(): void;
}

/**
 * A one-line field for a name: focused when it appears; Enter or leaving it
 * commits, Escape cancels, and the edit ends exactly once (the blur of the
 * field that goes away after Enter commits nothing more). Enter while an
 * input method composes never commits. Pointer presses stay in the field.
 */
export function NameField({ initial, className, ariaLabel, placeholder, selectAll = true, keepOnUnmount = false, onCommit, onEnd }: NameFieldProps) {
  const [text, setText] = useState(initial);
  const done = useRef(false);
  const field = useRef<HTMLInputElement>(null);
  const latest = useRef({ text, initial, keepOnUnmount, onCommit });
  latest.current = { text, initial, keepOnUnmount, onCommit };
  useEffect(() => {
    done.current = false;
    field.current?.focus();
    if (latest.current.keepOnUnmount || selectAll) field.current?.select();
    return () => {
      const l = latest.current;
      if (l.keepOnUnmount && !done.current && l.text.trim() && l.text !== l.initial) l.onCommit(l.text);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  const finish = (commit: boolean) => {
    if (done.current) return;
    done.current = true;
    if (commit && text.trim()) onCommit(text);
    onEnd();
  };
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    e.stopPropagation();
    if (isSubmitEnter(e)) {
      e.preventDefault();
      finish(true);
    } else if (e.key === 'Escape' && !isComposing(e)) {
      e.preventDefault();
      finish(false);
    }
  };
  return (
    <input
      ref={field}
      className={className}
      value={text}
      placeholder={placeholder}
      aria-label={ariaLabel}
      autoComplete="off"
      onChange={(e) => setText(e.target.value)}
      onKeyDown={onKeyDown}
      onBlur={() => finish(true)}
      onClick={stop}
      onDoubleClick={stop}
      onMouseDown={stop}
      onPointerDown={stop}
      onContextMenu={stop}
    />
  );
}
