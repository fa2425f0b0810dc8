import type { NodeData } from '../engine';
import { editorTexts, shownProgress } from './catalogue';
import { cancelNode } from './engineActions';

/** Covers a running card: spinner, stage text with the progress, bar, and for video a cancel. */
export function ProgressOverlay({ id, data }: { id: string; data: NodeData }) {
  const p = shownProgress(data.progress);
  const width = typeof data.progress === 'number' && Number.isFinite(data.progress) ? Math.max(0, Math.min(100, data.progress)) : 0;
  return (
    <div className="node-generating-overlay">
      <div className="ngo-spinner" />
      <div className="ngo-line">
        <span className="ngo-stage">{data.stageText || editorTexts.generating}</span>
        {p !== null && <span className="ngo-pill">{p}%</span>}
      </div>
      <div className="ngo-bar">
        <div className="ngo-fill" style={{ width: `${width}%` }} />
      </div>
      {data.kind === 'video' && (
        <button
          type="button"
          className="ngo-cancel nodrag"
          onClick={(e) => {
            e.stopPropagation();
            cancelNode(id);
          }}
        >
          {editorTexts.cancelTask}
        </button>
      )}
    </div>
  );
}
