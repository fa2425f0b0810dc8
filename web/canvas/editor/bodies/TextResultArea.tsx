import { RotateCw } from 'lucide-react';
import type { NodeData } from '../../engine';
import { editorTexts } from '../catalogue';

/** A text result: caption, the text as preformatted text, and a regenerate button. */
export function TextResultArea({ data, onRegenerate }: { data: NodeData; onRegenerate(): void }) {
  return (
    <div className="nd-result-area">
      <div className="nd-result-label">{data.kind === 'script' ? editorTexts.scriptCaption : editorTexts.resultCaption}</div>
      <pre className="nd-result-content nowheel">{String(data.result ?? '')}</pre>
      <button type="button" className="nd-retry nd-retry-secondary nodrag" onClick={onRegenerate}>
        <RotateCw size={12} />
        {editorTexts.regenerate}
      </button>
    </div>
  );
}
