import { useRef, type MouseEvent } from 'react';
import { isSubmitEnter } from '../../kit/enterSubmit';
import { useCanvasStore, type NodeData } from '../engine';
import { composerPlaceholder } from './composerCatalogue';
import { useAutoHeight } from './autoHeight';
import { composerHeight } from './composerLogic';
import { NodeParamsBar, sendNode } from './NodeParamsBar';
import './composer.css';

export interface NodeComposerProps {
  id: string;
  data: NodeData;
  onAdvanced?: () => void;
}

/** The inline prompt box under a node's body, with the node's parameter bar as its bottom row. */
export function NodeComposer({ id, data, onAdvanced }: NodeComposerProps) {
  const field = useRef<HTMLTextAreaElement>(null);
  const prompt = typeof data.prompt === 'string' ? data.prompt : '';

  useAutoHeight(field, composerHeight.min, composerHeight.max, [prompt]);

  // Clicks stay inside; a double click reaches the card, which opens the edit drawer.
  const stop = (e: MouseEvent) => e.stopPropagation();
  return (
    <div className="nd-composer nodrag" onClick={stop}>
      <textarea
        ref={field}
        className="nd-composer-ta nodrag nowheel"
        rows={2}
        value={prompt}
        placeholder={composerPlaceholder(data.kind)}
        onChange={(e) => useCanvasStore.getState().updateNodeData(id, { prompt: e.target.value })}
        onKeyDown={(e) => {
          if (!isSubmitEnter(e)) return;
          // A plain Enter never breaks the line; it sends when sending is allowed.
          e.preventDefault();
          sendNode(id);
        }}
      />
      <NodeParamsBar id={id} data={data} onAdvanced={onAdvanced} />
    </div>
  );
}
