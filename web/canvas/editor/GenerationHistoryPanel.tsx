import { History, LocateFixed, Undo2 } from 'lucide-react';
import { useMemo } from 'react';
import { kindLabel, useCanvasStore } from '../engine';
import { historyTime } from './composerLogic';
import { panelTexts } from './panelCatalogue';
import { historyListItems, type HistoryListItem } from './panelLogic';

/** Every node's generation history of the live page on one time line, newest first. */
export function GenerationHistoryPanel() {
  const nodes = useCanvasStore((s) => s.nodes);
  const items = useMemo(() => historyListItems(nodes), [nodes]);
  return (
    <div className="gh-panel">
      <div className="gh-head">
        <History size={13} />
        <span>{panelTexts.historyTitle}</span>
        <span className="gh-count">{items.length}</span>
      </div>
      {items.length === 0 ? (
        <div className="gh-empty">{panelTexts.historyEmpty}</div>
      ) : (
        <div className="gh-list">
          {items.map((item) => (
            <HistoryRow key={item.key} item={item} />
          ))}
        </div>
      )}
    </div>
  );
}

function HistoryRow({ item }: { item: HistoryListItem }) {
  const { entry } = item;
  const s = () => useCanvasStore.getState();
  const locate = () => {
    s().setSelectedNodes([item.nodeId]);
    s().setPendingCenterNodeId(item.nodeId);
  };
  return (
    <div className="gh-item" data-node-id={item.nodeId}>
      {entry.thumbnailUrl ? (
        <img className="gh-thumb" src={entry.thumbnailUrl} alt="" />
      ) : (
        <span className="gh-thumb gh-thumb-kind">{kindLabel(item.kind)}</span>
      )}
      <div className="gh-main">
        <div className="gh-line">
          <span className="gh-node" title={item.label}>
            {item.label}
          </span>
          <span className="gh-time">{historyTime(entry.at)}</span>
        </div>
        <div className="gh-prompt" title={entry.prompt || undefined}>
          {entry.prompt || panelTexts.noPrompt}
        </div>
        <div className="gh-actions">
          <button type="button" className="gh-btn" title={panelTexts.locateTitle} onClick={locate}>
            <LocateFixed size={12} />
            {panelTexts.locate}
          </button>
          <button type="button" className="gh-btn is-primary" title={panelTexts.restoreTitle} onClick={() => s().restoreNodeHistory(item.nodeId, entry)}>
            <Undo2 size={12} />
            {panelTexts.restore}
          </button>
        </div>
      </div>
    </div>
  );
}
