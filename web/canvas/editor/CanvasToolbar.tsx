import { Keyboard, LayoutGrid, Magnet, Spline, Crosshair } from 'lucide-react';
import { useCanvasStore } from '../engine';
import { runningStatuses, toolbarTexts, withShortcut } from './catalogue';
import { useRunCommand } from './commandContext';
import { shortcutText } from './commands';

/** The small toolbar at the bottom right of the canvas. */
export function CanvasToolbar() {
  const few = useCanvasStore((s) => s.nodes.length < 2);
  const hideEdges = useCanvasStore((s) => s.hideEdges);
  const gridSnap = useCanvasStore((s) => s.gridSnap);
  const running = useCanvasStore((s) => s.nodes.some((n) => runningStatuses.has(n.data.status)));
  const run = useRunCommand('toolbar');
  const t = toolbarTexts;
  return (
    <div className="cv-tools">
      <button type="button" className="cv-tool" title={t.layoutTitle(shortcutText('undo') ?? '')} disabled={few} onClick={() => run('auto-layout')}>
        <LayoutGrid size={14} />
        {t.layout}
      </button>
      <button
        type="button"
        className={`cv-tool${hideEdges ? ' is-active' : ''}`}
        title={withShortcut(hideEdges ? t.showEdgesTitle : t.hideEdgesTitle, shortcutText('toggle-edges'))}
        aria-pressed={hideEdges}
        onClick={() => run('toggle-edges')}
      >
        <Spline size={14} />
        {hideEdges ? t.showEdges : t.hideEdges}
      </button>
      <button
        type="button"
        className={`cv-tool${gridSnap ? ' is-active' : ''}`}
        title={withShortcut(gridSnap ? t.gridSnapOffTitle : t.gridSnapOnTitle, shortcutText('toggle-grid-snap'))}
        aria-pressed={gridSnap}
        onClick={() => run('toggle-grid-snap')}
      >
        <Magnet size={14} />
        {t.gridSnap}
      </button>
      {running && (
        <button type="button" className="cv-tool cv-tool-running" title={t.runningTitle} onClick={() => run('locate-running')}>
          <Crosshair size={14} />
          {t.running}
        </button>
      )}
      <button type="button" className="cv-tool" title={withShortcut(t.helpTitle, shortcutText('help'))} onClick={() => run('help')}>
        <Keyboard size={14} />
        {t.help}
      </button>
    </div>
  );
}
