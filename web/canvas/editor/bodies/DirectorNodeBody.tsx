import { Camera, Clapperboard, Layers, Pencil, RotateCw } from 'lucide-react';
import { bodyState, shotCells } from '../bodyLogic';
import { editorTexts } from '../catalogue';
import type { NodeBodyProps } from '../nodeBodyProps';
import { BodyFrame } from './BodyFrame';
import { PromptPresetList } from './PromptPresetList';

export function DirectorNodeBody(props: NodeBodyProps) {
  const { id, data } = props;
  if (bodyState(data) !== 'result') {
    return (
      <BodyFrame className="nd-body-tool">
        <Layers size={36} className="nd-tool-glyph" />
        <p className="nd-tool-note">{editorTexts.directorNote}</p>
        <button
          type="button"
          className="nd-open nodrag"
          onClick={() => props.simulateNodeGeneration(id, editorTexts.directorOpen)}
        >
          <Pencil size={13} />
          {editorTexts.directorOpen}
        </button>
        <PromptPresetList {...props} />
      </BodyFrame>
    );
  }
  return (
    <BodyFrame className="nd-body-tool nd-body-result">
      <div className="nd-tool-head">
        <span className="nd-tool-title">
          <Clapperboard size={12.5} />
          {editorTexts.directorTitle}
        </span>
        <button type="button" className="nd-retry nd-retry-secondary nodrag" onClick={() => props.regenerateNode(id)}>
          <RotateCw size={12} />
          {editorTexts.regenerate}
        </button>
      </div>
      <div className="nd-shot-grid">
        {shotCells(String(data.result)).map((cell, i) => (
          <div key={i} className="nd-shot">
            <div className="nd-shot-thumb">
              <span className="nd-shot-badge">{cell.badge}</span>
              <Camera size={18} />
            </div>
            <div className="nd-shot-desc">{cell.description}</div>
          </div>
        ))}
      </div>
    </BodyFrame>
  );
}
