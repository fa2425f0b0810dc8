import { Search } from 'lucide-react';
import { useMemo } from 'react';
import { texts } from './catalogue';
import { isSubmitEnter } from '../kit/enterSubmit';
import { listProjectEntries } from '../core/projectSeam';
import { searchResults } from './searchResults';

interface Props {
  query: string;
  onQueryChange(query: string): void;
  onClose(): void;
  onOpen(path: string): void;
}

/** Quick search over the pages and the project tree's entries. */
export function SearchPalette({ query, onQueryChange, onClose, onOpen }: Props) {
  const results = useMemo(() => searchResults(query, listProjectEntries()), [query]);

  return (
    <div
      className="sp-mask"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div
        className="sp-dialog"
        role="dialog"
        aria-label={texts.paletteTitle}
        // A press on the dialog's blank parts keeps the focus in the query field, so Escape and Enter still reach it.
        onMouseDown={(e) => {
          if (!(e.target instanceof Element) || !e.target.closest('input, button')) e.preventDefault();
        }}
        onKeyDown={(e) => {
          if (e.key === 'Escape') {
            e.preventDefault();
            onClose();
          } else if (isSubmitEnter(e)) {
            e.preventDefault();
            if (results[0]) onOpen(results[0].path);
          }
        }}
      >
        <div className="sp-head">
          <Search size={16} className="sp-head-icon" />
          <input
            className="sp-input"
            autoFocus
            value={query}
            placeholder={texts.palettePlaceholder}
            onChange={(e) => onQueryChange(e.target.value)}
          />
        </div>
        <div className="sp-body">
          {results.length === 0 ? (
            <div className="sp-empty">{texts.paletteEmpty}</div>
          ) : (
            results.map((r) => (
              <button key={r.key} type="button" className="sp-row" onClick={() => onOpen(r.path)}>
                <span className="sp-label">{r.label}</span>
                <span className="sp-hint">{r.hint}</span>
              </button>
            ))
          )}
        </div>
      </div>
    </div>
  );
}
