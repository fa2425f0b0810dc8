import { Search } from 'lucide-react';
import { editorTexts } from './catalogue';

/** Shown while the page has no nodes. */
export function EmptyCanvasHint() {
  return (
    <div className="canvas-empty-hint">
      <div className="ceh-row">
        <svg width="28" height="28" viewBox="0 0 28 28" aria-hidden="true">
          <path d="M7 4 L7 22 L11.5 17.5 L14.5 24 L17.5 22.6 L14.6 16.3 L21 16.3 Z" fill="#6366f1" stroke="#fff" strokeWidth="1.5" strokeLinejoin="round" />
        </svg>
        <span className="ceh-title">{editorTexts.emptyHintTitle}</span>
        <span className="ceh-sub">{editorTexts.emptyHintSub}</span>
      </div>
      <div className="ceh-row ceh-keys">
        <span>{editorTexts.emptyHintHold}</span>
        <span className="ceh-key">Space</span>
        <span>{editorTexts.emptyHintPan}</span>
        <span className="ceh-div" />
        <span>{editorTexts.emptyHintScroll}</span>
        <Search size={13} />
        <span>{editorTexts.emptyHintZoom}</span>
      </div>
    </div>
  );
}
