import { CircleX, RotateCw } from 'lucide-react';
import type { NodeData } from '../../engine';
import { editorTexts } from '../catalogue';

/** The error block of a failed node, with its retry. The error text is shown as text. */
export function NodeErrorArea({ data, onRetry }: { data: NodeData; onRetry(): void }) {
  return (
    <div className="nd-result-area nd-result-error">
      <div className="nd-result-label is-danger">
        <CircleX size={12} />
        {editorTexts.failed}
      </div>
      <div className="nd-result-error-text">{String(data.error ?? '')}</div>
      <button type="button" className="nd-retry nodrag" onClick={onRetry}>
        <RotateCw size={12} />
        {editorTexts.retry}
      </button>
    </div>
  );
}
