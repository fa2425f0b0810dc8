import { Keyboard, LayoutGrid, Magnet, Spline, Crosshair } from 'lucide-react';
import { useCanvasStore } from '../engine';
import { runningStatuses, toolbarTexts } from './catalogue';

export interface CanvasToolbarProps {
  onLayout(): void;
  onLocateRunning(): void;
  onHelp(): void;
}

/** The small toolbar at the bottom right of the canvas. */
export function CanvasToolbar({ onLayout, onLocateRunning, onHelp }: CanvasToolbarProps) {
  const few = useCanvasStore((s) => s.nodes.length < 2);
  const hideEdges = useCanvasStore((s) => s.hideEdges);
  const gridSnap = useCanvasStore((s) => s.gridSnap);
  const running = useCanvasStore((s) => s.nodes.some((n) => runningStatuses.has(n.data.status)));
  const t = toolbarTexts;
  return (
    <div className="cv-tools">
      <button type="button" className="cv-tool" title={t.layoutTitle} disabled={few} onClick={onLayout}>
        <LayoutGrid size={14} />
        {t.layout}
      </button>
      <button
        type="button"
        className={`cv-tool${hideEdges ? ' is-active' : ''}`}
        title={hideEdges ? t.showEdgesTitle : t.hideEdgesTitle}
        aria-pressed={hideEdges}
        onClick={() => useCanvasStore.getState().toggleHideEdges()}
      >
        <Spline size={14} />
        {hideEdges ? t.showEdges : t.hideEdges}
      </button>
      <button
        type="button"
        className={`cv-tool${gridSnap ? ' is-active' : ''}`}
        title={gridSnap ? t.gridSnapOffTitle : t.gridSnapOnTitle}
        aria-pressed={gridSnap}
        onClick={() => useCanvasStore.getState().toggleGridSnap()}
      >
        <Magnet size={14} />
        {t.gridSnap}
      </button>
      {running && (
        <button type="button" className="cv-tool cv-tool-running" title={t.runningTitle} onClick={onLocateRunning}>
          <Crosshair size={14} />
          {t.running}
        </button>
      )}
      <button type="button" className="cv-tool" title={t.helpTitle} onClick={onHelp}>
        <Keyboard size={14} />
        {t.help}
      </button>
    </div>
  );
}
