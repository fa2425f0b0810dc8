import { ChevronDown, History, Maximize2, Minimize2, Plus, X } from 'lucide-react';
import { useRef, useState, type ChangeEvent, type MouseEvent } from 'react';
import { useCanvasStore, type NodeData } from '../engine';
import { advancedPlaceholder, composerTexts } from './composerCatalogue';
import { useAutoHeight } from './autoHeight';
import { acceptsUpload, advancedHeight, historyTime, thumbSlot, uploadPatch } from './composerLogic';
import { referenceFits } from './canvasInput';
import { NodeParamsBar } from './NodeParamsBar';
import { readDataUrl } from './readFile';
import './composer.css';

export interface NodeAdvancedPanelProps {
  id: string;
  data: NodeData;
  onClose: () => void;
  zoom?: number;
}

/** The larger floating panel under a card: reference upload, a tall prompt field, the parameter bar and the run history. */
export function NodeAdvancedPanel({ id, data, onClose, zoom = 1 }: NodeAdvancedPanelProps) {
  const [expanded, setExpanded] = useState(false);
  const [historyOpen, setHistoryOpen] = useState(false);
  const field = useRef<HTMLTextAreaElement>(null);
  const picker = useRef<HTMLInputElement>(null);
  const prompt = typeof data.prompt === 'string' ? data.prompt : '';
  const history = Array.isArray(data.history) ? data.history : [];
  const slot = thumbSlot(data);

  const bounds = expanded ? advancedHeight.expanded : advancedHeight.collapsed;
  useAutoHeight(field, bounds.min, bounds.max, [prompt]);

  const onFile = async (e: ChangeEvent<HTMLInputElement>) => {
    const input = e.currentTarget;
    const file = input.files?.[0];
    // A file of another type never becomes the node's picture or sound, whatever the chooser let through.
    if (file && referenceFits(data.kind, file.type)) {
      const patch = uploadPatch(data.kind, (await readDataUrl(file)) ?? '');
      if (patch) useCanvasStore.getState().updateNodeData(id, patch);
    }
    input.value = '';
  };

  // Clicks stay inside; a double click reaches the card, which opens the edit drawer.
  const stop = (e: MouseEvent) => e.stopPropagation();
  const scale = zoom > 0 ? 1 / zoom : 1;
  return (
    <div
      className={`nodrag nfp${expanded ? ' nfp-expanded' : ''}`}
      style={{ transform: `translateX(-50%) scale(${scale})` }}
      onClick={stop}
      data-testid="node-advanced-panel"
    >
      <input
        ref={picker}
        type="file"
        hidden
        accept={data.kind === 'audio' ? 'audio/*' : 'image/*'}
        onChange={(e) => void onFile(e)}
      />
      <div className="nfp-top">
        <div className="nfp-thumb">
          {slot.type === 'picture' && <img src={slot.src} alt={composerTexts.thumbnailAlt} />}
          {slot.type === 'prompt' && <div className="nfp-thumb-text">{slot.text}</div>}
          {slot.type === 'add' && (
            <button
              type="button"
              className={`nfp-thumb-add${slot.locked ? ' is-locked' : ''}`}
              title={slot.locked ? undefined : composerTexts.uploadReference}
              aria-label={slot.locked ? undefined : composerTexts.uploadReference}
              disabled={slot.locked}
              onClick={() => {
                if (acceptsUpload(data.kind)) picker.current?.click();
              }}
            >
              <Plus size={16} />
            </button>
          )}
        </div>
        <div className="nfp-top-btns">
          <button
            type="button"
            className="nfp-top-btn"
            title={expanded ? composerTexts.collapse : composerTexts.expand}
            aria-label={expanded ? composerTexts.collapse : composerTexts.expand}
            onClick={() => setExpanded((v) => !v)}
          >
            {expanded ? <Minimize2 size={14} /> : <Maximize2 size={14} />}
          </button>
          <button type="button" className="nfp-top-btn" title={composerTexts.closeAdvanced} aria-label={composerTexts.closeAdvanced} onClick={onClose}>
            <X size={14} />
          </button>
        </div>
      </div>
      <textarea
        ref={field}
        className="nfp-ta nodrag nowheel"
        value={prompt}
        placeholder={advancedPlaceholder(data.kind)}
        onChange={(e) => useCanvasStore.getState().updateNodeData(id, { prompt: e.target.value })}
      />
      <NodeParamsBar id={id} data={data} />
      {history.length > 0 && (
        <div className="nfp-history">
          <button type="button" className={`nfp-history-head${historyOpen ? ' is-open' : ''}`} onClick={() => setHistoryOpen((v) => !v)}>
            <History size={13} />
            <span>
              {composerTexts.history}
              {history.length}
            </span>
            <ChevronDown size={12} className="nfp-history-chevron" />
          </button>
          {historyOpen && (
            <div className="nfp-history-list nowheel">
              {history.map((entry, i) => (
                <div key={`${entry.at}-${i}`} className="nfp-history-row">
                  <div className="nfp-history-meta">
                    <div>{historyTime(entry.at)}</div>
                    {entry.model && <div>{entry.model}</div>}
                  </div>
                  <div className="nfp-history-prompt" title={entry.prompt}>
                    {entry.prompt || composerTexts.noPrompt}
                  </div>
                  <button
                    type="button"
                    className="nfp-history-restore"
                    onClick={() => useCanvasStore.getState().restoreNodeHistory(id, entry)}
                  >
                    {composerTexts.restore}
                  </button>
                </div>
              ))}
            </div>
          )}
        </div>
      )}
    </div>
  );
}
