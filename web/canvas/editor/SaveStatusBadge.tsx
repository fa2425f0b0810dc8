import { Check, CircleAlert, LoaderCircle } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { useSaveStatusStore } from '../persistence/saveStatusStore';
import { savedBadgeMs } from './taskCatalogue';
import { saveBadge } from './taskCenterLogic';

/** Where the canvas autosave stands, at the top left of the canvas. */
export function SaveStatusBadge() {
  const s = useSaveStatusStore(
    useShallow((x) => ({ status: x.status, lastSavedAt: x.lastSavedAt, lastError: x.lastError, failing: x.failing })),
  );
  const [hidden, setHidden] = useState(false);
  // The reason of the last failure, kept until a save succeeds.
  const [reason, setReason] = useState<string | undefined>(undefined);

  useEffect(() => {
    setHidden(false);
    if (s.status !== 'saved') return;
    const timer = setTimeout(() => setHidden(true), savedBadgeMs);
    return () => clearTimeout(timer);
  }, [s.status, s.lastSavedAt]);

  useEffect(() => {
    if (s.status === 'failed') setReason(s.lastError);
    else if (!s.failing) setReason(undefined);
  }, [s.status, s.lastError, s.failing]);

  const look = saveBadge({ ...s, reason: s.status === 'failed' ? s.lastError : reason }, hidden);
  if (!look) return null;
  const Glyph = look.glyph === 'check' ? Check : look.glyph === 'alert' ? CircleAlert : LoaderCircle;
  const glyph = <Glyph size={12} />;
  return (
    <div className={look.className} title={look.title} role="status">
      {look.glyph === 'spinner' ? <span className="cv-save-spin">{glyph}</span> : glyph}
      <span>{look.text}</span>
    </div>
  );
}
