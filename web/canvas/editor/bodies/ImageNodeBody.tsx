import { Download, Image as ImageGlyph, PenLine, RotateCw } from 'lucide-react';
import { bodyState } from '../bodyLogic';
import { editorTexts } from '../catalogue';
import type { NodeBodyProps } from '../nodeBodyProps';
import { BodyFrame } from './BodyFrame';
import { PromptPresetList } from './PromptPresetList';

export function ImageNodeBody(props: NodeBodyProps) {
  const { id, data } = props;
  if (bodyState(data) !== 'result') {
    return (
      <BodyFrame className="nd-body-media">
        <div className="nd-m-sq">
          <ImageGlyph size={40} />
        </div>
        <PromptPresetList {...props} />
      </BodyFrame>
    );
  }
  const result = String(data.result);
  const candidates = Array.isArray(data.candidates) ? data.candidates : [];
  return (
    <BodyFrame className="nd-body-media nd-body-result">
      <div className="nd-media-img-wrap">
        <img src={result} alt={editorTexts.imageAlt} loading="lazy" draggable={false} />
        <div className="nd-media-actions">
          <a className="nd-media-action nodrag" href={result} target="_blank" rel="noreferrer noopener" title={editorTexts.downloadOrOpen}>
            <Download size={14} />
          </a>
          <button type="button" className="nd-media-action nodrag" title={editorTexts.regenerate} onClick={() => props.regenerateNode(id)}>
            <RotateCw size={14} />
          </button>
          <button
            type="button"
            className="nd-media-action nodrag"
            title={editorTexts.advanced}
            // Open unless it is open and showing: a panel left open on a card that lost its selection is hidden.
            onClick={() => props.setPanelOpen(!(props.panelOpen && props.selected))}
          >
            <PenLine size={14} />
          </button>
        </div>
      </div>
      {candidates.length > 1 && (
        <div className="nd-cands nodrag nowheel">
          {candidates.map((c, i) => (
            <button
              key={`${i}-${c.slice(-16)}`}
              type="button"
              className={`nd-cand${c === result ? ' is-active' : ''}`}
              title={editorTexts.pickCandidate(i + 1)}
              onClick={() => props.updateNodeData(id, { result: c, thumbnailUrl: c })}
            >
              <img src={c} alt={editorTexts.candidateAlt(i + 1)} loading="lazy" draggable={false} />
            </button>
          ))}
        </div>
      )}
    </BodyFrame>
  );
}
