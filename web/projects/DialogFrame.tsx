import { X } from 'lucide-react';
import { useId, useLayoutEffect, useRef, type KeyboardEvent, type ReactNode, type RefObject } from 'react';
import { isSubmitEnter } from '../kit/enterSubmit';
import { useModalFocus } from '../kit/modalFocus';

interface Props {
  /** Class family of the dialog ("npj" or "npm"). */
  family: string;
  title: string;
  closeLabel: string;
  onClose(): void;
  /** Called for Enter anywhere in the dialog but on a button, never while an input method composes. */
  onEnter(): void;
  /** What takes the keyboard focus when the dialog opens (the panel itself without one). */
  initialFocus?: RefObject<HTMLElement | null>;
  children: ReactNode;
  footer: ReactNode;
}

/**
 * The frame both project dialogs share: a dimmed, blurred mask over the
 * window with a centred panel, a header with the title and a close button,
 * and a footer. Escape, the close button and a press on the mask close it.
 * While it is open Tab and Shift+Tab go round its own controls; when it
 * closes the focus goes back to what opened it.
 */
export function DialogFrame({ family, title, closeLabel, onClose, onEnter, initialFocus, children, footer }: Props) {
  const titleId = useId();
  const panelRef = useRef<HTMLDivElement>(null);
  useModalFocus(panelRef, () => initialFocus?.current);
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;

  // Listening from the commit that draws the dialog: an Escape pressed as soon as it shows closes it.
  useLayoutEffect(() => {
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.key !== 'Escape' || e.isComposing) return;
      e.preventDefault();
      onCloseRef.current();
    };
    // Heard before anything on the page: a tooltip still open on the opener (the
    // pointer has not moved since the press) would otherwise take the Escape.
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (!isSubmitEnter(e, { allowShift: true })) return;
    // A focused button (cancel, close, a drop-down entry, the switch) does its own thing only.
    if ((e.target as HTMLElement).closest('button')) return;
    e.preventDefault();
    onEnter();
  };

  return (
    <div
      className={`${family}-mask`}
      onMouseDown={(e) => {
        if (e.target !== e.currentTarget) return;
        // The press does not take the focus that goes back to the opener.
        e.preventDefault();
        onClose();
      }}
    >
      <div ref={panelRef} className={`${family}-panel`} tabIndex={-1} role="dialog" aria-modal="true" aria-labelledby={titleId} onKeyDown={onKeyDown}>
        <div className={`${family}-header`}>
          <span className={`${family}-title`} id={titleId}>
            {title}
          </span>
          <button type="button" className="npm-close-btn" aria-label={closeLabel} onClick={onClose}>
            <X size={16} />
          </button>
        </div>
        {children}
        <div className={`${family}-footer`}>{footer}</div>
      </div>
    </div>
  );
}
