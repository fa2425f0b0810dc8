import { motion } from 'motion/react';
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type MouseEvent as ReactMouseEvent, type PointerEvent as ReactPointerEvent } from 'react';
import { createPortal } from 'react-dom';
import { useParams } from 'react-router';
import { useProjectEntries } from '../../core/projectSeam';
import { initCanvasStore, isCanvasStoreReady, useCanvasStore } from '../engine';
import { CanvasCornerRegistry } from './canvasCorner';
import { CanvasOnlyLayoutTrigger } from './CanvasOnlyLayoutTrigger';
import { CanvasWorkspace } from './CanvasWorkspace';
import { ChatCopilotPanel } from '../../chat/ChatCopilotPanel';
import {
  dragWidth,
  fallbackRootWidth,
  handleDelta,
  pageTitle,
  pendingNodePosition,
  sideDragStep,
  stageGeometry,
  widthAfterMeasure,
  type SideDragState,
} from './layoutLogic';
import { useCanvasLayoutStore } from './useCanvasLayoutStore';
import './canvasPage.css';

const spring = { type: 'spring', stiffness: 300, damping: 30, mass: 1 } as const;
const instant = { duration: 0 } as const;

/** Makes the page live and turns the requests other pages left for it into running nodes. */
function activateAndTakeTasks(pageId: string) {
  const store = useCanvasStore.getState();
  store.setActivePage(pageId);
  // Taking the list removes it, so a second mount (or a later visit) finds nothing.
  const tasks = useCanvasStore.getState().consumePendingTasks(pageId);
  const made: Array<{ nodeId: string; prompt: string }> = [];
  tasks.forEach((task, i) => {
    const at = pendingNodePosition(i);
    const s = useCanvasStore.getState();
    // A task that stands for a skill lays out and runs the skill's chain of steps.
    if (task.skillCmd) {
      void s.createNodesFromPrompt({ prompt: task.prompt, skillCmd: task.skillCmd, originX: at.x, originY: at.y });
      return;
    }
    const nodeId = s.addNode(task.kind ?? 'text', at);
    s.updateNodeData(nodeId, { prompt: task.prompt, model: task.modelId });
    made.push({ nodeId, prompt: task.prompt });
  });
  for (const { nodeId, prompt } of made) void useCanvasStore.getState().simulateNodeGeneration(nodeId, prompt);
}

/** Keeps the stored panel width within what the measured root allows. */
function settleWidth(rootWidth: number) {
  const s = useCanvasLayoutStore.getState();
  const next = widthAfterMeasure(s.panelWidth, rootWidth);
  if (next !== s.panelWidth) s.setPanelWidth(next);
}

/** The canvas page: the canvas workspace and the chat panel, arranged as the layout store says. */
export function CanvasPage() {
  const { id = '' } = useParams();
  const pageId = id || 'default';
  // Start-up creates the canvas store; a page opened before that still gets one.
  if (!isCanvasStoreReady()) initCanvasStore();

  useLayoutEffect(() => activateAndTakeTasks(pageId), [pageId]);

  const mode = useCanvasLayoutStore((s) => s.layoutMode);
  const position = useCanvasLayoutStore((s) => s.panelPosition);
  const panelWidth = useCanvasLayoutStore((s) => s.panelWidth);

  const root = useRef<HTMLDivElement>(null);
  const [rootWidth, setRootWidth] = useState(fallbackRootWidth);
  // The layers appear once the root is measured (before the first paint), so they never slide in.
  const [measured, setMeasured] = useState(false);
  const rootWidthRef = useRef<number | null>(null);
  const [widthDragging, setWidthDragging] = useState(false);
  const [side, setSide] = useState<SideDragState>({ startX: 0, active: false, offset: 0 });
  const cleanup = useRef<(() => void) | null>(null);
  // The canvas's corner row, where the "布局" trigger stands left of the editor's toggles.
  const [corner, setCorner] = useState<HTMLElement | null>(null);

  useLayoutEffect(() => {
    const el = root.current;
    if (!el) return;
    const measure = () => {
      const w = el.getBoundingClientRect().width;
      rootWidthRef.current = w;
      setRootWidth(w);
      setMeasured(true);
      settleWidth(w);
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, [mode]);

  // A drag cut short by leaving the page leaves no listener or body style behind.
  useEffect(() => () => cleanup.current?.(), []);

  const onWidthHandleDown = useCallback((e: ReactMouseEvent) => {
    e.preventDefault();
    e.stopPropagation();
    const edge: 'left' | 'right' = useCanvasLayoutStore.getState().panelPosition === 'right' ? 'left' : 'right';
    const startX = e.clientX;
    const startWidth = useCanvasLayoutStore.getState().panelWidth;
    setWidthDragging(true);
    document.body.style.cursor = 'col-resize';
    document.body.style.userSelect = 'none';
    const onMove = (ev: MouseEvent) => {
      const width = dragWidth(startWidth, handleDelta(edge, startX, ev.clientX), rootWidthRef.current);
      useCanvasLayoutStore.getState().setPanelWidth(width);
    };
    const onUp = () => {
      setWidthDragging(false);
      document.removeEventListener('mousemove', onMove);
      document.removeEventListener('mouseup', onUp);
      document.body.style.cursor = '';
      document.body.style.userSelect = '';
      cleanup.current = null;
    };
    document.addEventListener('mousemove', onMove);
    document.addEventListener('mouseup', onUp);
    cleanup.current = onUp;
  }, []);

  const onSideDragStart = useCallback((e: ReactPointerEvent) => {
    e.preventDefault();
    let state: SideDragState = { startX: e.clientX, active: false, offset: 0 };
    setSide(state);
    const onMove = (ev: PointerEvent) => {
      const layout = useCanvasLayoutStore.getState();
      const step = sideDragStep(state, ev.clientX, layout.panelPosition);
      if (step.switchTo) {
        layout.setPanelPosition(step.switchTo);
        layout.setLayoutMode('chat-canvas');
      }
      state = step.state;
      setSide(state);
    };
    const onUp = () => {
      state = { startX: 0, active: false, offset: 0 };
      setSide(state);
      document.removeEventListener('pointermove', onMove);
      document.removeEventListener('pointerup', onUp);
      cleanup.current = null;
    };
    document.addEventListener('pointermove', onMove);
    document.addEventListener('pointerup', onUp);
    cleanup.current = onUp;
  }, []);

  const title = pageTitle(useProjectEntries(), id);

  if (mode === 'chat-only') {
    return (
      <div ref={root} className="cvp-root">
        <ChatCopilotPanel title={title} onDragStart={onSideDragStart} />
      </div>
    );
  }
  if (mode === 'canvas-only') {
    return (
      <div ref={root} className="cvp-root is-canvas-only">
        <CanvasCornerRegistry.Provider value={setCorner}>
          <CanvasWorkspace />
        </CanvasCornerRegistry.Provider>
        {corner ? createPortal(<CanvasOnlyLayoutTrigger />, corner) : <CanvasOnlyLayoutTrigger />}
      </div>
    );
  }

  const g = stageGeometry({ rootWidth, panelWidth, position, sideDragActive: side.active, sideDragOffset: side.offset });
  const transition = widthDragging ? instant : spring;
  const handleEdge = position === 'right' ? 'left' : 'right';
  return (
    <div ref={root} className="cvp-root is-stage">
      {measured && (
        <>
      <motion.div
        className={`cvp-canvas-layer${side.active ? ' is-lifted' : ''}`}
        initial={false}
        animate={{ left: g.canvas.left, right: g.canvas.right }}
        transition={transition}
      >
        <CanvasWorkspace />
      </motion.div>
      <motion.div
        className={`cvp-chat-layer${side.active ? ' is-lifted' : ''}`}
        style={{ width: g.chat.width, minWidth: g.chat.minWidth }}
        initial={false}
        animate={{ x: g.chat.x }}
        transition={transition}
        data-side={position}
      >
        <ChatCopilotPanel title={title} onDragStart={onSideDragStart} />
        <div
          className={`cp-resize-handle ${handleEdge}${widthDragging ? ' dragging' : ''}`}
          onMouseDown={onWidthHandleDown}
          data-testid="chat-width-handle"
        />
      </motion.div>
        </>
      )}
    </div>
  );
}
