import { RotateCcw, Sparkles, X } from 'lucide-react';
import { useContext, useState } from 'react';
import { createPortal } from 'react-dom';
import { todaySpend, useCreditsStore } from '../engine';
import { CanvasCornerContext } from './canvasCorner';
import { creditRowsShown, creditTexts as t } from './taskCatalogue';
import { clockTime, formatCredits } from './taskCenterLogic';

/** The local credit estimate: the balance on a toggle, and a panel of today's spending, holds and records. */
export function CreditsPanel() {
  const balance = useCreditsStore((s) => s.balance);
  const records = useCreditsStore((s) => s.records);
  const pending = useCreditsStore((s) => s.pending);
  const [open, setOpen] = useState(false);
  const held = pending.reduce((sum, h) => sum + h.cost, 0);

  const corner = useContext(CanvasCornerContext);
  const toggle = (
    <button type="button" className="cr-toggle" title={t.toggleTitle} aria-expanded={open} onClick={() => setOpen((v) => !v)}>
      <Sparkles size={14} />
      <span>{formatCredits(balance)}</span>
    </button>
  );

  return (
    <>
      {corner ? createPortal(toggle, corner) : toggle}
      {open && (
        <div className="cr-panel" role="dialog" aria-label={t.title}>
          <div className="cr-head">
            <span className="cr-title">
              <Sparkles size={13} />
              {` ${t.title}`}
            </span>
            <button type="button" className="cr-close" title={t.close} onClick={() => setOpen(false)}>
              <X size={13} />
            </button>
          </div>
          <div className="cr-balance">
            <span className="cr-num">{formatCredits(balance)}</span>
            <span className="cr-unit">{t.unit}</span>
          </div>
          <div className="cr-today">{t.today(formatCredits(todaySpend(records)))}</div>
          {pending.length > 0 && (
            <div className="cr-today cr-pending" title={t.pendingTitle}>
              {t.pending(formatCredits(held), pending.length)}
            </div>
          )}
          <div className="cr-list">
            {records.length === 0 ? (
              <div className="cr-empty">{t.empty}</div>
            ) : (
              records.slice(0, creditRowsShown).map((r, i) => (
                <div key={`${r.at}-${i}`} className="cr-row">
                  <span className="cr-time">{clockTime(r.at)}</span>
                  <span className="cr-label">{r.label}</span>
                  <span className="cr-cost">-{formatCredits(r.cost)}</span>
                </div>
              ))
            )}
          </div>
          <div className="cr-note">{t.note}</div>
          <button type="button" className="cr-reset" onClick={() => useCreditsStore.getState().reset()}>
            <RotateCcw size={12} />
            {t.reset}
          </button>
        </div>
      )}
    </>
  );
}
