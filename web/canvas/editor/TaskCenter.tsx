import { useReactFlow } from '@xyflow/react';
import {
  CircleCheck,
  Clock,
  Download,
  Film,
  ListChecks,
  LoaderCircle,
  LocateFixed,
  Play,
  RotateCcw,
  Square,
  TriangleAlert,
  X,
} from 'lucide-react';
import { useCallback, useContext, useMemo, useState, type ReactElement } from 'react';
import { createPortal } from 'react-dom';
import { useShallow } from 'zustand/react/shallow';
import { useCanvasStore, type CanvasNode } from '../engine';
import { CanvasCornerContext } from './canvasCorner';
import { runningStatuses } from './catalogue';
import { runExport, runPageFilm, useTaskOpsStore } from './outputState';
import { locateMargin, taskCenterTexts as t } from './taskCatalogue';
import { taskKindLabel, taskLists, taskStatus, taskText, type TaskGlyph } from './taskCenterLogic';

const glyphs: Record<TaskGlyph, (p: { size: number; className?: string }) => ReactElement> = {
  clock: (p) => <Clock {...p} />,
  retry: (p) => <RotateCcw {...p} />,
  spinner: (p) => <LoaderCircle {...p} className="tc-spin" />,
  warning: (p) => <TriangleAlert {...p} />,
  check: (p) => <CircleCheck {...p} />,
};

const percent = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? Math.max(0, Math.min(100, Math.round(v))) : 0);

function TaskRow({ node, onLocate }: { node: CanvasNode; onLocate(id: string): void }) {
  const d = node.data;
  const running = runningStatuses.has(d.status);
  const status = taskStatus(d.status, d.progress);
  const Glyph = glyphs[status.glyph];
  return (
    <div className="tc-row" data-node-id={node.id}>
      <div className="tc-row-main" onClick={() => onLocate(node.id)}>
        <div className="tc-row-top">
          <span className="tc-kind">{taskKindLabel(String(d.kind))}</span>
          <span className={`tc-status tc-status-${d.status || 'idle'}`}>
            <Glyph size={12} />
            {status.text}
          </span>
        </div>
        <div className="tc-prompt">{taskText(d)}</div>
        {running && (
          <div className="tc-bar">
            <div className="tc-fill" style={{ width: `${percent(d.progress)}%` }} />
          </div>
        )}
        {d.status === 'error' && typeof d.error === 'string' && d.error !== '' && <div className="tc-error">{d.error}</div>}
      </div>
      <div className="tc-actions">
        <button type="button" className="tc-icon-btn" title={t.locate} onClick={() => onLocate(node.id)}>
          <LocateFixed size={13} />
        </button>
        {running && d.kind === 'video' && (
          <button type="button" className="tc-icon-btn" title={t.cancel} onClick={() => useCanvasStore.getState().cancelNodeGeneration(node.id)}>
            <Square size={12} />
          </button>
        )}
        {d.status === 'error' && (
          <button type="button" className="tc-icon-btn" title={t.retry} onClick={() => void useCanvasStore.getState().regenerateNodeCascade(node.id)}>
            <RotateCcw size={13} />
          </button>
        )}
      </div>
    </div>
  );
}

/** The task centre at the top right of the canvas: what runs, failed and finished on the page. */
export function TaskCenter() {
  const flow = useReactFlow();
  const nodes = useCanvasStore((s) => s.nodes);
  const lists = useMemo(() => taskLists(nodes), [nodes]);
  const [open, setOpen] = useState(false);
  const ops = useTaskOpsStore(useShallow((s) => ({ exporting: s.exporting, composing: s.composing, hint: s.hint })));

  const locate = useCallback(
    (id: string) => {
      useCanvasStore.getState().setSelectedNodes([id]);
      void flow.fitView({ nodes: [{ id }], padding: locateMargin, maxZoom: 1, duration: 400 });
    },
    [flow],
  );

  const corner = useContext(CanvasCornerContext);
  const toggle = (
    <button
      type="button"
      className={`tc-toggle${lists.active > 0 ? ' tc-toggle-active' : ''}`}
      title={t.toggleTitle}
      aria-expanded={open}
      onClick={() => setOpen((v) => !v)}
    >
      <ListChecks size={15} />
      <span>{t.toggle}</span>
      {lists.active > 0 && <span className="tc-badge">{lists.active}</span>}
    </button>
  );

  return (
    <>
      {corner ? createPortal(toggle, corner) : toggle}
      {open && (
        <div className="tc-panel" role="dialog" aria-label={t.title}>
          <div className="tc-head">
            <span className="tc-title">
              <ListChecks size={14} />
              {t.title}
            </span>
            <div className="tc-head-btns">
              <button type="button" className="tc-icon-btn" title={t.runAll} onClick={() => void useCanvasStore.getState().runAllNodes()}>
                <Play size={13} />
              </button>
              <button
                type="button"
                className="tc-icon-btn"
                title={t.film(lists.clips.length)}
                disabled={ops.composing || lists.clips.length === 0}
                onClick={() => void runPageFilm(lists.clips, lists.music)}
              >
                {ops.composing ? <LoaderCircle size={13} className="tc-spin" /> : <Film size={13} />}
              </button>
              <button
                type="button"
                className="tc-icon-btn"
                title={t.exportAll}
                disabled={ops.exporting}
                onClick={() => void runExport(useCanvasStore.getState().nodes)}
              >
                <Download size={13} />
              </button>
              <button type="button" className="tc-icon-btn" title={t.close} onClick={() => setOpen(false)}>
                <X size={13} />
              </button>
            </div>
          </div>
          {ops.hint && <div className="tc-hint">{ops.hint}</div>}
          <div className="tc-list">
            {lists.shown.length === 0 ? (
              <div className="tc-empty">
                <div>{t.empty}</div>
                <div className="tc-empty-sub">{t.emptySub}</div>
              </div>
            ) : (
              lists.shown.map((n) => <TaskRow key={n.id} node={n} onLocate={locate} />)
            )}
          </div>
          <div className="tc-foot">
            <span>{t.footRunning(lists.running.length)}</span>
            <span>{t.footFailed(lists.failed.length)}</span>
            <span>{t.footDone(lists.done.length)}</span>
          </div>
        </div>
      )}
    </>
  );
}
