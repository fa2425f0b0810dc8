import {
  Controls,
  MiniMap,
  ReactFlow,
  SelectionMode,
  useReactFlow,
  useReactFlowStoreApi,
  type Connection,
  type EdgeTypes,
  type FinalConnectionState,
  type NodeTypes,
  type OnConnectStartParams,
  type Viewport,
} from '@xyflow/react';
import { useCallback, useContext, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore, type DragEvent, type MouseEvent as ReactMouseEvent } from 'react';
import { defaultPageKey, isCanvasStoreReady, nodeKinds, onCanvasClose, sameButMeasured, toChangeList, useCanvasStore, type CanvasEdge, type CanvasNode, type FlowNodeChange, type NodeGroup } from '../engine';
import { resetArrowMoveWindow } from './arrowMove';
import { holdAsideForFit, holdForQueuedFit, showOverviewStep } from './cardDetail';
import { droppedKind, isEditableTarget, isMenuKeyEvent, isSpaceForControl } from './canvasInput';
import { CanvasCornerContext, CanvasCornerRegistry } from './canvasCorner';
import { createPointerRules, holdPointerWhilePanning, keepFocusOnViewPress, panFromCards } from './canvasPointer';
import { CanvasDots } from './CanvasDots';
import { CanvasToolbar } from './CanvasToolbar';
import { CreditsPanel } from './CreditsPanel';
import { HelpOverlay } from './HelpOverlay';
import { canvasZoom, connectionLineStyle, fitMargin, fitShare, gridSize, newEdgeStyle, nodeDragType } from './catalogue';
import { fitPaddingNow } from './fitRoom';
import { useCommandContext, useEditorFlagsRegistration } from './commandContext';
import { dispatchCanvasKey } from './commands';
import { ConnectionDropMenu } from './ConnectionDropMenu';
import type { ConnectionDropState } from './menuLogic';
import { EmptyCanvasHint } from './EmptyCanvasHint';
import { FlowingEdge } from './FlowingEdge';
import { GlowEdge } from './GlowEdge';
import { NodeCard } from './NodeCard';
import { PanelLayerContext } from './panelLayer';
import { SaveStatusBadge } from './SaveStatusBadge';
import { TaskCenter } from './TaskCenter';
import { viewEdges } from './runningEdges';
import './taskCenter.css';

export const canvasNodeTypes: NodeTypes = Object.fromEntries(nodeKinds.map((k) => [k, NodeCard])) as NodeTypes;
export const canvasEdgeTypes: EdgeTypes = { default: GlowEdge, flowing: FlowingEdge } as EdgeTypes;

const firstFit = { padding: fitMargin, maxZoom: 1 };
// The fit button fits the whole graph as F does, clear of what stands over the canvas (read when pressed).
const controlsFit = {
  get padding() {
    return fitPaddingNow(fitShare) ?? fitMargin;
  },
  duration: 200,
  maxZoom: canvasZoom.max,
};
const proOptions = { hideAttribution: true };
const deleteKeys = ['Backspace', 'Delete'];
const multiKeys = ['Meta', 'Control', 'Shift'];
const defaultEdgeOptions = { style: { ...newEdgeStyle } };
const pageKeyOf = (id: string) => id || defaultPageKey;
const originView: Viewport = { x: 0, y: 0, zoom: 1 };

/**
 * The page's nodes as the view is handed them. Sizes the view measured itself reach it at once
 * (`onNodesChange`), so a change of measured sizes alone does not render the editor again: that
 * render walks every card and edge of the graph, and a card drawn in full for the first time
 * changes its height.
 */
function useNodesForView(): CanvasNode[] {
  const handed = useRef<CanvasNode[] | null>(null);
  const snapshot = () => {
    const nodes = useCanvasStore.getState().nodes;
    if (handed.current === null || !sameButMeasured(handed.current, nodes)) handed.current = nodes;
    return handed.current;
  };
  return useSyncExternalStore(useCanvasStore.subscribe, snapshot);
}

/** The node-graph view of the active page, with its keyboard map, pointer rules and toolbar. */
export function CanvasEditor() {
  const flow = useReactFlow<CanvasNode, CanvasEdge>();
  const flowStores = useReactFlowStoreApi();
  const nodes = useNodesForView();
  const edges = useCanvasStore((s) => s.edges);
  const runningEdgeId = useCanvasStore((s) => s.activeRunningEdgeId);
  const hideEdges = useCanvasStore((s) => s.hideEdges);
  const showMinimap = useCanvasStore((s) => s.showMinimap);
  const gridSnap = useCanvasStore((s) => s.gridSnap);
  const activePageId = useCanvasStore((s) => s.activePageId);
  const hydratedAt = useCanvasStore((s) => s.hydratedAt);
  const pendingCenterNodeId = useCanvasStore((s) => s.pendingCenterNodeId);
  const shownEdges = useMemo(() => viewEdges(edges, runningEdgeId, hideEdges), [edges, runningEdgeId, hideEdges]);

  const [spaceHeld, setSpaceHeld] = useState(false);
  const [corner, setCorner] = useState<HTMLDivElement | null>(null);
  const registerCorner = useContext(CanvasCornerRegistry);
  const cornerRef = useCallback(
    (el: HTMLDivElement | null) => {
      setCorner(el);
      registerCorner(el);
    },
    [registerCorner],
  );
  const [helpOpen, setHelpOpen] = useState(false);
  const [drop, setDrop] = useState<ConnectionDropState | null>(null);
  const [panelLayer, setPanelLayer] = useState<HTMLDivElement | null>(null);
  const dropRef = useRef(drop);
  dropRef.current = drop;
  const wrapper = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => (wrapper.current ? showOverviewStep(flowStores, wrapper.current) : undefined), [flowStores]);
  const connectStart = useRef<ConnectionDropState['from'] | null>(null);
  // A page with a view of its own is drawn at that view from its first frame; one without is fitted
  // once its nodes are measured, before they are shown.
  const [firstView] = useState<Viewport | null>(() => {
    const s = useCanvasStore.getState();
    return s.pageViewports[pageKeyOf(s.activePageId)] ?? null;
  });

  // The editor's flags, as the commands see them.
  const flags = useEditorFlagsRegistration();
  flags.current = {
    toggleHelp: () => setHelpOpen((v) => !v),
    closeHelp: () => setHelpOpen(false),
    dropOpen: () => dropRef.current !== null,
    closeDrop: () => setDrop(null),
    focusCanvas: () => wrapper.current?.focus({ preventScroll: true }),
  };
  const commandContext = useCommandContext();

  // Keyboard map.
  useEffect(() => {
    // Which element the keyboard (not a pointer press) last brought the focus to.
    let lastInputKey = false;
    let keyFocused: EventTarget | null = null;
    const onAnyKey = () => (lastInputKey = true);
    const onAnyPointer = () => (lastInputKey = false);
    const onFocusIn = (e: FocusEvent) => (keyFocused = lastInputKey ? e.target : null);
    const onKeyDown = (e: KeyboardEvent) => {
      if (isEditableTarget(e.target) || isMenuKeyEvent(e)) return;
      if (e.code === 'Space') {
        // Space presses a focused button and stays in a dialog.
        if (isSpaceForControl(e.target, e.target === keyFocused)) return;
        e.preventDefault();
        setSpaceHeld(true);
      }
      if (dispatchCanvasKey(e, commandContext()).stop) e.preventDefault();
    };
    const onKeyUp = (e: KeyboardEvent) => {
      if (e.code === 'Space') setSpaceHeld(false);
    };
    // A Space released while another window had focus never arrives here.
    const onBlur = () => setSpaceHeld(false);
    window.addEventListener('keydown', onKeyDown);
    window.addEventListener('keyup', onKeyUp);
    window.addEventListener('blur', onBlur);
    document.addEventListener('keydown', onAnyKey, true);
    document.addEventListener('pointerdown', onAnyPointer, true);
    document.addEventListener('focusin', onFocusIn);
    return () => {
      document.removeEventListener('keydown', onAnyKey, true);
      document.removeEventListener('pointerdown', onAnyPointer, true);
      document.removeEventListener('focusin', onFocusIn);
      window.removeEventListener('keydown', onKeyDown);
      window.removeEventListener('keyup', onKeyUp);
      window.removeEventListener('blur', onBlur);
    };
  }, [commandContext]);

  // Pans that start on a card or an edge.
  const spaceForPan = useRef(spaceHeld);
  spaceForPan.current = spaceHeld;
  useEffect(() => {
    const el = wrapper.current;
    if (!el) return;
    return panFromCards(el, {
      spaceHeld: () => spaceForPan.current,
      viewport: () => flow.getViewport(),
      setViewport: (vp) => {
        viewTaken.current = true;
        void flow.setViewport(vp);
      },
    });
  }, [flow]);

  // A pan or a zoom by the view's own controls leaves the focus where it was.
  useEffect(() => {
    const el = wrapper.current;
    return el ? keepFocusOnViewPress(el, () => spaceForPan.current) : undefined;
  }, []);

  // Double presses and right clicks on empty canvas.
  useEffect(() => {
    const rules = createPointerRules({
      store: useCanvasStore,
      screenToFlow: (p) => flow.screenToFlowPosition(p),
      canvasElement: () => wrapper.current,
    });
    window.addEventListener('pointerdown', rules.onPointerDown, true);
    window.addEventListener('dblclick', rules.onDoubleClick, true);
    window.addEventListener('contextmenu', rules.onContextMenu, true);
    return () => {
      window.removeEventListener('pointerdown', rules.onPointerDown, true);
      window.removeEventListener('dblclick', rules.onDoubleClick, true);
      window.removeEventListener('contextmenu', rules.onContextMenu, true);
      rules.dispose();
    };
  }, [flow]);

  const viewportWrite = useRef<{ vp: Viewport; key: string; timer: ReturnType<typeof setTimeout> | null }>({
    vp: { x: 0, y: 0, zoom: 1 },
    key: defaultPageKey,
    timer: null,
  });
  /** Forgets a pending view write; answers whether there was one. */
  const dropViewportWrite = useCallback(() => {
    const w = viewportWrite.current;
    if (w.timer === null) return false;
    clearTimeout(w.timer);
    w.timer = null;
    return true;
  }, []);
  // Whether the user has panned or zoomed, or a new card was centred, since the page was shown: the
  // delayed restore below then leaves the view where it was taken.
  const viewTaken = useRef(false);
  // The page's first fit while it is asked for or gliding; set back once it has arrived.
  const fitting = useRef<Promise<unknown> | null>(null);
  /**
   * On leaving a page: its pending view is written at once, also when it moved less than a write's
   * wait before. A view its first fit was still gliding through is not the page's: the page is
   * fitted again when it next shows.
   */
  const keepLeftView = useCallback(() => {
    const w = viewportWrite.current;
    const gliding = fitting.current !== null && !viewTaken.current;
    if (dropViewportWrite() && !gliding && isCanvasStoreReady()) useCanvasStore.getState().setPageViewport(w.vp, w.key);
  }, [dropViewportWrite]);
  // The last view of the page is kept when the editor goes away.
  useEffect(() => keepLeftView, [keepLeftView]);
  // ... and when the window closes, before the canvas is written out.
  useEffect(() => onCanvasClose(keepLeftView), [keepLeftView]);

  // Another page, or the canvas replaced, with a view of its own: its first frame is drawn at that
  // view rather than at the view of what was shown before. (On mount the first view does this.)
  const shown = useRef({ activePageId, hydratedAt });
  useLayoutEffect(() => {
    const before = shown.current;
    if (before.activePageId === activePageId && before.hydratedAt === hydratedAt) return;
    shown.current = { activePageId, hydratedAt };
    // A replaced canvas drops the pending view instead, below, and any card still waiting to be
    // centred: its views are the stored ones.
    if (before.hydratedAt === hydratedAt) keepLeftView();
    else useCanvasStore.getState().consumeCenterNodeId();
    viewTaken.current = false;
    fitting.current = null;
    holdForQueuedFit(flowStores, false);
    // A fit asked for on the page just left runs once nodes are measured or in the next frame; it
    // must not run on this page's nodes. Cancelled here, in the commit that shows the page: the graph
    // library takes the new nodes in its own effects, which run before the effects below.
    flowStores.optionsStore.setState({ fitViewQueued: false });
    const s = useCanvasStore.getState();
    const saved = s.pageViewports[pageKeyOf(s.activePageId)];
    if (saved) void flow.setViewport({ x: saved.x, y: saved.y, zoom: saved.zoom });
  }, [activePageId, hydratedAt, flow, flowStores, keepLeftView]);

  // Per-page viewports: restore (or fit) shortly after the page shows; a switch closes the arrow-move window.
  const seenHydration = useRef(hydratedAt);
  useEffect(() => {
    resetArrowMoveWindow();
    if (seenHydration.current !== hydratedAt) {
      // The canvas was replaced: a pending write of the old view must not overwrite the restored viewports.
      seenHydration.current = hydratedAt;
      dropViewportWrite();
    }
    // On mount the graph library's own queued fit gives way to the restore or fit below.
    flowStores.optionsStore.setState({ fitViewQueued: false });
    holdForQueuedFit(flowStores, false);
    // Until the page's view is restored or fitted, the view its cards are first drawn at is no view
    // of the user's: no card goes aside by it.
    holdAsideForFit(flowStores, true);
    const t = setTimeout(() => {
      if (viewTaken.current) {
        holdAsideForFit(flowStores, false);
        return;
      }
      const s = useCanvasStore.getState();
      const saved = s.pageViewports[pageKeyOf(s.activePageId)];
      if (saved) {
        void flow.setViewport({ x: saved.x, y: saved.y, zoom: saved.zoom }).finally(() => holdAsideForFit(flowStores, false));
        return;
      }
      // The fit glides from the view the cards are drawn at. Cards not drawn yet (or none yet) are
      // fitted when they are measured, in the same frame: they first show where the fit puts them.
      const shown = flow.getNodes();
      const drawn = shown.length > 0 && shown.every((n) => n.measured?.width && n.measured?.height);
      const fit = flow.fitView({ ...firstFit, padding: fitPaddingNow(fitShare) ?? firstFit.padding, duration: drawn ? 200 : 0 });
      fitting.current = fit;
      // Until then, cards that the fit will show as the overview are drawn as frames from the start.
      if (!drawn) holdForQueuedFit(flowStores, true);
      void fit.finally(() => {
        if (fitting.current !== fit) return;
        fitting.current = null;
        holdForQueuedFit(flowStores, false);
        holdAsideForFit(flowStores, false);
      });
    }, 60);
    return () => clearTimeout(t);
  }, [activePageId, hydratedAt, flow, flowStores, dropViewportWrite]);

  // Sizes the view has just measured go back to it in the same pass that shows the cards, not one
  // render later through the nodes prop: a canvas of a thousand cards otherwise draws every card's
  // wrapper twice on opening. The prop then brings the same nodes, which the view keeps as they are.
  const onNodesChange = useCallback(
    (input: unknown) => {
      const changes = toChangeList(input as Iterable<FlowNodeChange>);
      const store = useCanvasStore.getState();
      store.onNodesChange(changes);
      const nodes = useCanvasStore.getState().nodes;
      if (nodes !== store.nodes && changes.every((c) => c.type === 'dimensions')) flowStores.optionsStore.getState().setNodes(nodes);
    },
    [flowStores],
  );

  // The graph's own pans by drag hold the pointer on the pane.
  const panHold = useRef<ReturnType<typeof holdPointerWhilePanning> | null>(null);
  useEffect(() => {
    const el = wrapper.current;
    if (!el) return;
    const hold = holdPointerWhilePanning(el);
    panHold.current = hold;
    return () => {
      hold.dispose();
      panHold.current = null;
    };
  }, []);

  // Viewport memory: at most one store write per 250 ms, carrying the latest viewport.
  const onMove = useCallback((e: MouseEvent | TouchEvent | null, vp: Viewport) => {
    // A move with an input event behind it is the user's; the view's own moves come without one.
    if (e) viewTaken.current = true;
    panHold.current?.moved(e);
    const w = viewportWrite.current;
    w.vp = { x: vp.x, y: vp.y, zoom: vp.zoom };
    w.key = pageKeyOf(useCanvasStore.getState().activePageId);
    if (w.timer === null) {
      w.timer = setTimeout(() => {
        w.timer = null;
        useCanvasStore.getState().setPageViewport(w.vp, w.key);
      }, 250);
    }
  }, []);

  // A new node is centred once the view has measured it.
  useEffect(() => {
    const id = pendingCenterNodeId;
    if (!id) return;
    let tries = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const attempt = () => {
      const s = useCanvasStore.getState();
      // Dropped while waiting for the card's size (the canvas was replaced).
      if (s.pendingCenterNodeId !== id) return;
      const node = s.nodes.find((n) => n.id === id);
      if (!node) {
        s.consumeCenterNodeId();
        return;
      }
      const internal = flow.getInternalNode(id);
      const w = internal?.measured?.width;
      const h = internal?.measured?.height;
      const zoom = flow.getZoom() || 1;
      if (w && h) {
        const p = internal!.internals.positionAbsolute;
        viewTaken.current = true;
        void flow.setCenter(p.x + w / 2, p.y + h / 2, { zoom, duration: 400 });
        s.consumeCenterNodeId();
      } else if (tries >= 12) {
        viewTaken.current = true;
        void flow.setCenter(node.position.x + 200, node.position.y + 120, { zoom, duration: 400 });
        s.consumeCenterNodeId();
      } else {
        tries += 1;
        timer = setTimeout(attempt, 40);
      }
    };
    attempt();
    return () => clearTimeout(timer);
  }, [pendingCenterNodeId, flow]);

  // Group members follow a dragged member, one store write per animation frame.
  const dragAnchor = useRef<{ id: string; x: number; y: number } | null>(null);
  const follow = useRef<{ moves: Map<string, { dx: number; dy: number }>; frame: number | null }>({ moves: new Map(), frame: null });
  useEffect(() => () => {
    if (follow.current.frame !== null) cancelAnimationFrame(follow.current.frame);
  }, []);
  const onNodeDragStart = useCallback((_e: unknown, node: CanvasNode) => {
    dragAnchor.current = { id: node.id, x: node.position.x, y: node.position.y };
  }, []);
  const onNodeDrag = useCallback((_e: unknown, node: CanvasNode) => {
    const a = dragAnchor.current;
    if (!a || a.id !== node.id) return;
    const dx = node.position.x - a.x;
    const dy = node.position.y - a.y;
    if (dx === 0 && dy === 0) return;
    a.x = node.position.x;
    a.y = node.position.y;
    const group: NodeGroup | undefined = useCanvasStore.getState().groups.find((g) => g.nodeIds.includes(node.id));
    const others = group ? group.nodeIds.filter((id) => id !== node.id) : [];
    if (others.length === 0) return;
    const f = follow.current;
    for (const id of others) {
      const m = f.moves.get(id) ?? { dx: 0, dy: 0 };
      f.moves.set(id, { dx: m.dx + dx, dy: m.dy + dy });
    }
    if (f.frame === null) {
      f.frame = requestAnimationFrame(() => {
        f.frame = null;
        const moves = f.moves;
        f.moves = new Map();
        const s = useCanvasStore.getState();
        useCanvasStore.setState({
          nodes: s.nodes.map((n) => {
            const m = moves.get(n.id);
            return m ? { ...n, position: { x: n.position.x + m.dx, y: n.position.y + m.dy } } : n;
          }),
        });
      });
    }
  }, []);
  const onNodeDragStop = useCallback(() => {
    dragAnchor.current = null;
  }, []);

  // Connections.
  const onConnect = useCallback((c: Connection) => {
    useCanvasStore.getState().onConnect({ ...c, sourceHandle: null, targetHandle: null, style: { ...newEdgeStyle } });
  }, []);
  const onConnectStart = useCallback((_e: unknown, p: OnConnectStartParams) => {
    setDrop(null);
    connectStart.current = p.nodeId && p.handleType ? { nodeId: p.nodeId, handleId: p.handleId ?? null, handleType: p.handleType } : null;
  }, []);
  const onConnectEnd = useCallback((e: MouseEvent | TouchEvent, state: FinalConnectionState) => {
    const from = connectStart.current;
    connectStart.current = null;
    if (!from) return;
    // A release that made a connection (within reach of a handle) needs no menu.
    if (state.isValid) return;
    const point = 'changedTouches' in e ? e.changedTouches[0] : e;
    if (!point) return;
    const target = 'changedTouches' in e ? document.elementFromPoint(point.clientX, point.clientY) : e.target;
    if (target instanceof Element && target.closest('.react-flow__node, .react-flow__handle')) return;
    // Only a release over the canvas itself asks what to add; one over the chat or a panel does not.
    if (!(target instanceof Element) || !wrapper.current?.contains(target)) return;
    const { clientX: x, clientY: y } = point;
    setTimeout(() => setDrop({ x, y, from }), 0);
  }, []);

  // The delete keys remove the selection only while the user sees some of it: a key never removes
  // cards or edges a pan or a zoom has taken out of sight.
  const onBeforeDelete = useCallback(
    async ({ nodes: cards, edges: lines }: { nodes: CanvasNode[]; edges: CanvasEdge[] }) => commandContext().view.seesAny(cards.map((n) => n.id), lines),
    [commandContext],
  );

  // Selection and clicks.
  const onSelectionChange = useCallback(({ nodes: sel }: { nodes: CanvasNode[] }) => {
    const s = useCanvasStore.getState();
    const ids = sel.map((n) => n.id);
    if (ids.length === s.selectedNodeIds.length && ids.every((id, i) => s.selectedNodeIds[i] === id)) return;
    s.setSelectedNodes(ids);
  }, []);
  const closeDrop = useCallback(() => setDrop(null), []);
  const onPaneClick = useCallback(() => {
    const s = useCanvasStore.getState();
    s.setSelectedNodes([]);
    s.setContextMenu(null);
    setDrop(null);
  }, []);
  const onNodeContextMenu = useCallback((e: ReactMouseEvent, node: CanvasNode) => {
    e.preventDefault();
    useCanvasStore.getState().setContextMenu({ type: 'node', x: e.clientX, y: e.clientY, nodeId: node.id });
  }, []);
  const onEdgeContextMenu = useCallback((e: ReactMouseEvent, edge: CanvasEdge) => {
    e.preventDefault();
    useCanvasStore.getState().setContextMenu({ type: 'edge', x: e.clientX, y: e.clientY, edgeId: edge.id });
  }, []);
  const onNodeDoubleClick = useCallback((_e: ReactMouseEvent, node: CanvasNode) => {
    useCanvasStore.getState().setEditingNode(node.id);
  }, []);

  // New nodes dragged in from the add-node panel.
  const onDragOver = useCallback((e: DragEvent) => {
    e.preventDefault();
    e.dataTransfer.dropEffect = 'move';
  }, []);
  const onDrop = useCallback(
    (e: DragEvent) => {
      e.preventDefault();
      const kind = droppedKind(e.dataTransfer.getData(nodeDragType));
      if (!kind) return;
      useCanvasStore.getState().addNode(kind, flow.screenToFlowPosition({ x: e.clientX, y: e.clientY }));
    },
    [flow],
  );

  return (
    // The canvas takes the keyboard focus (a press on it, a menu closing), out of the Tab order.
    <div ref={wrapper} className="canvas-wrapper" tabIndex={-1} data-help-open={helpOpen ? 'true' : undefined}>
      {nodes.length === 0 && <EmptyCanvasHint />}
      <PanelLayerContext.Provider value={panelLayer}>
        <ReactFlow<CanvasNode, CanvasEdge>
          className={spaceHeld ? 'space-pan-active' : undefined}
          nodes={nodes}
          edges={shownEdges}
          nodeTypes={canvasNodeTypes}
          edgeTypes={canvasEdgeTypes}
          onNodesChange={onNodesChange}
          onEdgesChange={(c) => useCanvasStore.getState().onEdgesChange(c as never)}
          onConnect={onConnect}
          onConnectStart={onConnectStart}
          onConnectEnd={onConnectEnd}
          onSelectionChange={onSelectionChange}
          onPaneClick={onPaneClick}
          onNodeContextMenu={onNodeContextMenu}
          onEdgeContextMenu={onEdgeContextMenu}
          onNodeDoubleClick={onNodeDoubleClick}
          onNodeDragStart={onNodeDragStart}
          onNodeDrag={onNodeDrag}
          onNodeDragStop={onNodeDragStop}
          onDragOver={onDragOver}
          onDrop={onDrop}
          onMove={onMove}
          minZoom={canvasZoom.min}
          maxZoom={canvasZoom.max}
          defaultViewport={firstView ?? originView}
          fitView={!firstView}
          fitViewOptions={firstFit}
          zoomOnScroll
          zoomOnPinch
          zoomOnDoubleClick={false}
          panOnScroll={false}
          panOnDrag={spaceHeld ? [0, 1] : [1]}
          selectionOnDrag={!spaceHeld}
          selectionMode={SelectionMode.Partial}
          selectionKeyCode={null}
          multiSelectionKeyCode={multiKeys}
          deleteKeyCode={deleteKeys}
          onBeforeDelete={onBeforeDelete}
          snapToGrid={gridSnap}
          snapGrid={[gridSize, gridSize]}
          elevateNodesOnSelect
          nodesFocusable={false}
          disableKeyboardA11y
          connectOnClick={false}
          connectionRadius={50}
          defaultEdgeOptions={defaultEdgeOptions}
          connectionLineStyle={connectionLineStyle}
          proOptions={proOptions}
        >
          <CanvasDots gap={22} size={2} color="#333333" />
          {showMinimap && (
            <MiniMap
              position="bottom-left"
              bgColor="var(--bg-card)"
              nodeColor="var(--text-4)"
              nodeStrokeColor="#888888"
              maskColor="var(--hover-bg)"
              pannable
              zoomable
            />
          )}
          {/* Bottom left, where the help's answer on zooming points; the toolbar holds the bottom right. */}
          <Controls position="bottom-left" showInteractive={false} fitViewOptions={controlsFit} />
        </ReactFlow>
      </PanelLayerContext.Provider>
      <div ref={setPanelLayer} className="cv-panel-layer" />
      <ConnectionDropMenu state={drop} onClose={closeDrop} />
      <SaveStatusBadge />
      <div ref={cornerRef} className="cv-corner" />
      <CanvasCornerContext.Provider value={corner}>
        <TaskCenter />
        {/* After the task centre: with both panels open, the credit panel lies over it. */}
        <CreditsPanel />
      </CanvasCornerContext.Provider>
      <CanvasToolbar />
      {helpOpen && <HelpOverlay onClose={() => setHelpOpen(false)} />}
    </div>
  );
}
