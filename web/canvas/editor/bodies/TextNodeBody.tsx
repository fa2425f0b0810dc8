import { FileText } from 'lucide-react';
import { bodyState } from '../bodyLogic';
import type { NodeBodyProps } from '../nodeBodyProps';
import { BodyFrame } from './BodyFrame';
import { PromptPresetList } from './PromptPresetList';
import { TextResultArea } from './TextResultArea';

/** A page outline with three lines. */
function PageGlyph() {
  return (
    <svg width="36" height="36" viewBox="0 0 36 36" fill="none" stroke="#8a8a92" strokeWidth="1.8" strokeLinecap="round">
      <path d="M10 4h11l7 7v21H10z" strokeLinejoin="round" />
      <path d="M21 4v7h7" strokeLinejoin="round" />
      <path d="M14 17h10M14 22h10M14 27h6" />
    </svg>
  );
}

/** Body of text and script nodes: the result text, or the glyph and quick prompts. */
export function TextNodeBody(props: NodeBodyProps) {
  const { id, data } = props;
  if (bodyState(data) === 'result') {
    return (
      <BodyFrame className="nd-body-text nd-body-result">
        <TextResultArea data={data} onRegenerate={() => props.regenerateNode(id)} />
      </BodyFrame>
    );
  }
  return (
    <BodyFrame className="nd-body-text">
      <div className="nd-empty-glyph">{data.kind === 'script' ? <FileText size={36} color="#8a8a92" /> : <PageGlyph />}</div>
      <PromptPresetList {...props} />
    </BodyFrame>
  );
}

export const ScriptNodeBody = TextNodeBody;
