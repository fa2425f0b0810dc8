import { X } from 'lucide-react';
import { useState } from 'react';
import { helpFaqEntries, helpShortcutRows, helpTabs, pageTexts, type HelpTab } from './layoutCatalogue';
import './canvasPage.css';

/** The canvas's help dialog: its shortcut table and its questions and answers. */
export function HelpOverlay({ onClose }: { onClose: () => void }) {
  // Every opening starts on the shortcut tab: the component mounts anew each time.
  const [tab, setTab] = useState<HelpTab>('keys');
  return (
    <div className="sc-overlay" role="dialog" aria-modal="true" aria-label={pageTexts.helpTitle} onClick={onClose}>
      <div className="sc-panel" onClick={(e) => e.stopPropagation()}>
        <div className="sc-head">
          <span className="sc-title">{pageTexts.helpTitle}</span>
          <button type="button" className="sc-close" title={pageTexts.helpClose} aria-label={pageTexts.helpClose} onClick={onClose}>
            <X size={14} />
          </button>
        </div>
        <div className="sc-tabs" role="tablist">
          {helpTabs.map((t) => (
            <button
              key={t.key}
              type="button"
              role="tab"
              aria-selected={tab === t.key}
              className={`sc-tab${tab === t.key ? ' is-active' : ''}`}
              onClick={() => setTab(t.key)}
            >
              {t.label}
            </button>
          ))}
        </div>
        {tab === 'keys' ? (
          <div className="sc-list">
            {helpShortcutRows.map((r) => (
              <div key={r.keys} className="sc-row">
                <span className="sc-keys">{r.keys}</span>
                <span className="sc-desc">{r.desc}</span>
              </div>
            ))}
          </div>
        ) : (
          <div className="sc-list">
            {helpFaqEntries.map((f) => (
              <div key={f.q} className="sc-faq">
                <div className="sc-faq-q">{f.q}</div>
                <div className="sc-faq-a">{f.a}</div>
              </div>
            ))}
          </div>
        )}
      </div>
    </div>
  );
}
