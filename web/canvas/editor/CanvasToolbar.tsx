import { Keyboard, LayoutGrid, Magnet, Spline, Crosshair } from 'lucide-react';
import { useEffect, useLayoutEffect, useRef } from 'react';
import { useCanvasStore } from '../engine';
import { runningStatuses, toolbarTexts, withShortcut } from './catalogue';
import { useRunCommand } from './commandContext';
import { shortcutText } from './commands';

/** How the toolbar is laid out: a row with labels, a row of icons, or a column of icons at the right edge. */
export type ToolbarFit = 'full' | 'icons' | 'column';
const fits: readonly ToolbarFit[] = ['full', 'icons', 'column'];

/** The toolbar's distance from the canvas's right edge, and the least space it keeps from what stands at the bottom left. */
const edge = 14;
const gap = 12;

/** What stands at the bottom left of the canvas, beside the toolbar: the zoom buttons and the minimap. */
const bottomLeft = '.react-flow__controls, .react-flow__minimap';

/**
 * Lays the toolbar out in the first of its fits that leaves room between it and the zoom buttons and
 * minimap at the bottom left: a narrow canvas (a small window with the sidebar and the chat shown)
 * has it drop its labels (each button keeps its name and title), and then stand as a column at the
 * right edge.
 */
function fitToolbar(bar: HTMLElement) {
  const canvas = bar.parentElement;
  if (!canvas) return;
  const box = canvas.getBoundingClientRect();
  let reserved = 0;
  for (const el of canvas.querySelectorAll(bottomLeft)) {
    const r = el.getBoundingClientRect();
    if (r.width > 0) reserved = Math.max(reserved, r.right - box.left + gap);
  }
  const room = box.width - edge - reserved;
  for (const fit of fits) {
    bar.dataset.fit = fit;
    if (bar.offsetWidth <= room) return;
  }
}

/** The small toolbar at the bottom right of the canvas. */
export function CanvasToolbar() {
  const few = useCanvasStore((s) => s.nodes.length < 2);
  const hideEdges = useCanvasStore((s) => s.hideEdges);
  const gridSnap = useCanvasStore((s) => s.gridSnap);
  const running = useCanvasStore((s) => s.nodes.some((n) => runningStatuses.has(n.data.status)));
  const minimap = useCanvasStore((s) => s.showMinimap);
  const run = useRunCommand('toolbar');
  const t = toolbarTexts;
  const bar = useRef<HTMLDivElement>(null);
  // Again whenever what the toolbar holds, or what stands beside it, changes ...
  useLayoutEffect(() => {
    if (bar.current) fitToolbar(bar.current);
  }, [hideEdges, running, minimap]);
  // ... and whenever the canvas changes size.
  useEffect(() => {
    const el = bar.current;
    const canvas = el?.parentElement;
    if (!el || !canvas || typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(() => fitToolbar(el));
    ro.observe(canvas);
    return () => ro.disconnect();
  }, []);
  return (
    <div ref={bar} className="cv-tools">
      <button type="button" className="cv-tool" aria-label={t.layout} title={t.layoutTitle(shortcutText('undo') ?? '')} disabled={few} onClick={() => run('auto-layout')}>
        <LayoutGrid size={14} />
        <span className="cv-tool-label">{t.layout}</span>
      </button>
      <button
        type="button"
        className={`cv-tool${hideEdges ? ' is-active' : ''}`}
        aria-label={hideEdges ? t.showEdges : t.hideEdges}
        title={withShortcut(hideEdges ? t.showEdgesTitle : t.hideEdgesTitle, shortcutText('toggle-edges'))}
        aria-pressed={hideEdges}
        onClick={() => run('toggle-edges')}
      >
        <Spline size={14} />
        <span className="cv-tool-label">{hideEdges ? t.showEdges : t.hideEdges}</span>
      </button>
      <button
        type="button"
        className={`cv-tool${gridSnap ? ' is-active' : ''}`}
        aria-label={t.gridSnap}
        title={withShortcut(gridSnap ? t.gridSnapOffTitle : t.gridSnapOnTitle, shortcutText('toggle-grid-snap'))}
        aria-pressed={gridSnap}
        onClick={() => run('toggle-grid-snap')}
      >
        <Magnet size={14} />
        <span className="cv-tool-label">{t.gridSnap}</span>
      </button>
      {running && (
        <button type="button" className="cv-tool cv-tool-running" aria-label={t.running} title={t.runningTitle} onClick={() => run('locate-running')}>
          <Crosshair size={14} />
          <span className="cv-tool-label">{t.running}</span>
        </button>
      )}
      <button type="button" className="cv-tool" aria-label={t.help} title={withShortcut(t.helpTitle, shortcutText('help'))} onClick={() => run('help')}>
        <Keyboard size={14} />
        <span className="cv-tool-label">{t.help}</span>
      </button>
    </div>
  );
}
