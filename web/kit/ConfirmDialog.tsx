import { useId, useLayoutEffect, useRef } from 'react';
import { kitTexts } from './catalogue';
import { useModalFocus } from './modalFocus';

export interface ConfirmDialogProps {
  title: string;
  message: string;
  confirmLabel?: string;
  cancelLabel?: string;
  danger?: boolean;
  onConfirm(): void;
  onCancel(): void;
}

/**
 * The one yes-or-no question of the interface. The owner shows it by
 * mounting it and hides it by unmounting it. The cancel button holds the
 * focus, so an Enter or a Space right after opening cancels; the focus stays
 * in the dialog while it is open and goes back to its opener after.
 */
export function ConfirmDialog({
  title,
  message,
  confirmLabel = kitTexts.confirm,
  cancelLabel = kitTexts.cancel,
  danger = false,
  onConfirm,
  onCancel,
}: ConfirmDialogProps) {
  const cancelRef = useRef<HTMLButtonElement>(null);
  const titleId = useId();
  const panelRef = useRef<HTMLDivElement>(null);
  const handBack = useModalFocus(panelRef, () => cancelRef.current);
  // The focus goes back to the opener before the owner hears the answer.
  const cancel = () => {
    handBack();
    onCancel();
  };
  const confirm = () => {
    handBack();
    onConfirm();
  };
  const onCancelRef = useRef(cancel);
  onCancelRef.current = cancel;

  // Listening from the commit that draws the dialog: an Escape pressed as soon as it shows cancels it.
  useLayoutEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      onCancelRef.current();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);

  return (
    <div
      className="cd-overlay"
      onMouseDown={(e) => {
        if (e.target !== e.currentTarget) return;
        // The press does not take the focus that goes back to the opener.
        e.preventDefault();
        cancel();
      }}
      // Keys pressed in the dialog stay in it: the page behind (a canvas's Space, its Delete) does not see them.
      onKeyDown={(e) => e.stopPropagation()}
    >
      <div ref={panelRef} className="cd-panel" tabIndex={-1} role="dialog" aria-modal="true" aria-labelledby={titleId}>
        <div className="cd-title" id={titleId}>
          {title}
        </div>
        <div className="cd-msg">{message}</div>
        <div className="cd-actions">
          <button ref={cancelRef} type="button" className="cd-btn" onClick={cancel}>
            {cancelLabel}
          </button>
          <button type="button" className={`cd-btn ${danger ? 'cd-btn-danger' : 'cd-btn-primary'}`} onClick={confirm}>
            {confirmLabel}
          </button>
        </div>
      </div>
    </div>
  );
}
