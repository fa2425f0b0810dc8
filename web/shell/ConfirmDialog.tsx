import { useEffect, useId, useRef } from 'react';
import { texts } from './catalogue';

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
 * focus, so an Enter right after opening cancels.
 */
export function ConfirmDialog({
  title,
  message,
  confirmLabel = texts.confirm,
  cancelLabel = texts.cancel,
  danger = false,
  onConfirm,
  onCancel,
}: ConfirmDialogProps) {
  const cancelRef = useRef<HTMLButtonElement>(null);
  const titleId = useId();
  const onCancelRef = useRef(onCancel);
  onCancelRef.current = onCancel;

  useEffect(() => {
    cancelRef.current?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      onCancelRef.current();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  return (
    <div
      className="cd-overlay"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onCancel();
      }}
    >
      <div className="cd-panel" role="dialog" aria-modal="true" aria-labelledby={titleId}>
        <div className="cd-title" id={titleId}>
          {title}
        </div>
        <div className="cd-msg">{message}</div>
        <div className="cd-actions">
          <button ref={cancelRef} type="button" className="cd-btn" onClick={onCancel}>
            {cancelLabel}
          </button>
          <button type="button" className={`cd-btn ${danger ? 'cd-btn-danger' : 'cd-btn-primary'}`} onClick={onConfirm}>
            {confirmLabel}
          </button>
        </div>
      </div>
    </div>
  );
}
