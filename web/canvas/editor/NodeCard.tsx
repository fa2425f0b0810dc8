import type { NodeProps } from '@xyflow/react';
import { CopyPlus, Link, Pencil, X } from 'lucide-react';
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type MouseEvent, type PointerEvent, type RefObject } from 'react';
import { kindEntry, useCanvasStore, type CanvasNode, type NodeData } from '../engine';
import { KindBody } from './bodies/KindBody';
import { AdvancedPanelSlot } from './AdvancedPanelSlot';
import { useCardShown } from './cardDetail';
import { recordCardHeight, useOutlineHeight } from './cardHeights';
import { cardHeadRoom, cardWidth, composerKinds, editorTexts, kindGlyph, resizableKinds } from './catalogue';
import { useRunCommand } from './commandContext';
import { OverviewThumb } from './OverviewThumb';
import { overviewAttributes, overviewThumb } from './cardOverview';
import { ComplianceBadge } from './ComplianceBadge';
import { regenerateNode, regenerateNodeCascade, runNode } from './engineActions';
import { kindGlyphs } from './glyphs';
import type { NodeBodyProps } from './nodeBodyProps';
import { NodeComposer } from './NodeComposer';
import { NodeHandles, type HandlesApi } from './NodeHandles';
import { ProgressOverlay } from './ProgressOverlay';
import { noteCardRender } from './renderProbe';
import { ResizeCorners } from './ResizeCorners';
import { StatusBadge } from './StatusBadge';
import { UploadButton } from './UploadButton';

const updateNodeData: NodeBodyProps['updateNodeData'] = (id, patch) => useCanvasStore.getState().updateNodeData(id, patch);

/** Presses on these do their own job (buttons, links, fields, players, the composer and panel, handles) and never select the card. */
const ownPress = 'button, a, input, textarea, select, label, video, audio, [contenteditable], .nodrag, .react-flow__handle';
/** A quick prompt fills this card's composer: the card is chosen for work as well. */
const quickPrompt = 'nd-sug';

/**
 * A press anywhere else on a card selects it: alone when it is not selected
 * yet; with Shift, Ctrl or Cmd held it joins the selection, or leaves it when
 * it is already in.
 */
function pressSelects(id: string, e: PointerEvent) {
  if (e.button !== 0 || !(e.target instanceof Element)) return;
  const own = e.target.closest(ownPress);
  if (own && !own.classList.contains(quickPrompt)) return;
  const s = useCanvasStore.getState();
  const selected = s.selectedNodeIds;
  const has = selected.includes(id);
  if (e.shiftKey || e.ctrlKey || e.metaKey) s.setSelectedNodes(has ? selected.filter((n) => n !== id) : [...selected, id]);
  else if (!has) s.setSelectedNodes([id]);
}

// The card has chosen its selection on the press; the graph's own click rule would choose again.
const keepClick = (e: MouseEvent) => e.stopPropagation();

interface CardContentProps {
  id: string;
  data: NodeData;
  selected: boolean;
  panelOpen: boolean;
  setPanelOpen: NodeBodyProps['setPanelOpen'];
  onAdvanced: () => void;
  cardRef: RefObject<HTMLDivElement | null>;
}

/**
 * What the frame holds when the card is drawn in full. Kept apart so that the
 * frame's own changes (hover, level of detail, measured size) do not render it again.
 */
const CardContent = memo(function CardContent({ id, data, selected, panelOpen, setPanelOpen, onAdvanced, cardRef }: CardContentProps) {
  const kind = data.kind;
  const bodyProps: NodeBodyProps = {
    id,
    data,
    selected,
    panelOpen,
    setPanelOpen,
    updateNodeData,
    regenerateNode,
    regenerateNodeCascade,
    simulateNodeGeneration: runNode,
  };
  return (
    <>
      <StatusBadge id={id} data={data} />
      {selected && resizableKinds.has(kind) && <ResizeCorners id={id} cardRef={cardRef} />}
      <KindBody {...bodyProps} />
      {composerKinds.has(kind) && !panelOpen && <NodeComposer id={id} data={data} onAdvanced={onAdvanced} />}
      {data.status === 'generating' && <ProgressOverlay id={id} data={data} />}
      {data.complianceResult !== undefined && data.complianceResult !== null && <ComplianceBadge value={String(data.complianceResult)} />}
    </>
  );
});

/** Draws every canvas node, whatever its kind: the shared frame around the kind's body. */
function NodeCardView({ id, data, selected, positionAbsoluteX, positionAbsoluteY }: NodeProps<CanvasNode>) {
  noteCardRender(id);
  const run = useRunCommand('card');
  const [hovered, setHovered] = useState(false);
  const [panelOpen, setPanelOpen] = useState(false);
  // Focus inside the card or its media playing keeps its content drawn wherever the view goes.
  const [focused, setFocused] = useState(false);
  const [playing, setPlaying] = useState(false);
  const shell = useRef<HTMLDivElement>(null);
  const card = useRef<HTMLDivElement>(null);
  const handles = useRef<HandlesApi>(null);
  const kind = data.kind;
  const entry = kindEntry(kind);
  const KindGlyph = kindGlyphs[kindGlyph(entry.icon)];
  const label = kind === 'table' ? editorTexts.untitledTable : entry.label;
  const isSelected = Boolean(selected);

  const onPointerMove = useCallback((e: PointerEvent) => {
    // While a button is held (a pan, a drag, a box selection) the handles stay put: reading the
    // card's box then would force a layout of the whole moving canvas on every pointer move.
    if (e.buttons !== 0) return;
    const box = shell.current?.getBoundingClientRect();
    if (box) handles.current?.follow({ x: e.clientX, y: e.clientY }, box);
  }, []);
  const onAdvanced = useCallback(() => {
    useCanvasStore.getState().setSelectedNodes([id]);
    setPanelOpen(true);
  }, [id]);
  const onCloseAdvanced = useCallback(() => setPanelOpen(false), []);
  // A body opens the panel the way the composer's button does: the card is selected with it, or the panel would not show.
  const setBodyPanel = useCallback((open: boolean) => (open ? onAdvanced() : setPanelOpen(false)), [onAdvanced]);
  const onPointerDown = useCallback((e: PointerEvent) => pressSelects(id, e), [id]);
  const onPointerLeave = useCallback(() => {
    setHovered(false);
    handles.current?.rest();
  }, []);

  const classes = ['node-shell', `nsk-${kind}`];
  if (isSelected) classes.push('node-selected');
  if (hovered) classes.push('node-hovered');
  if (data.status) classes.push(`node-state-${data.status}`);

  const width = typeof data.width === 'number' ? data.width : cardWidth;
  const setHeight = typeof data.height === 'number' ? data.height : undefined;
  const frameHeight = useOutlineHeight(id, kind);
  // The card's box with its head: a card whose head alone is in sight is in sight.
  // Whether the card was drawn in full when last shown: it keeps its content off the view.
  const wasFull = useRef(false);
  // In sight the card is drawn in full in the frame that shows it; one coming near the view is drawn
  // between frames, a few at a time, so that it is ready when it comes into sight. Far off it drops
  // its content once the page has time for it.
  const look = useCardShown(
    { x: positionAbsoluteX, y: positionAbsoluteY, width, height: cardHeadRoom + (setHeight ?? frameHeight) },
    shell,
    { id, keep: focused || playing || panelOpen, drawn: wasFull },
  );
  const full = look === 'full' || focused || playing || panelOpen;
  // The content is in the page while the card is drawn in full, and also, hidden under its frame
  // (the stylesheet's overview rules), while a zoom into the reading zoom is likely to show it next.
  const content = full || look === 'ready';
  useLayoutEffect(() => {
    wasFull.current = full;
  });
  if (!full) classes.push('node-outline');

  useEffect(() => {
    const el = card.current;
    return el && full ? recordCardHeight(id, el) : undefined;
  }, [id, full]);
  useEffect(() => {
    const el = shell.current;
    // Only a drawn card holds players.
    if (!el || !full) return;
    // Media events do not bubble; listen in the capture phase for every player in the card.
    const onPlay = () => setPlaying(true);
    const onStop = (e: Event) => {
      const media = [...el.querySelectorAll('audio, video')] as HTMLMediaElement[];
      if (!media.some((m) => m !== e.target && !m.paused)) setPlaying(false);
    };
    el.addEventListener('play', onPlay, true);
    el.addEventListener('pause', onStop, true);
    el.addEventListener('ended', onStop, true);
    return () => {
      el.removeEventListener('play', onPlay, true);
      el.removeEventListener('pause', onStop, true);
      el.removeEventListener('ended', onStop, true);
    };
  }, [full]);

  // What the frame shows of the card's kind and status, worked out again only when they change.
  const overview = useMemo(() => (full ? null : overviewAttributes(data, entry.label, kindGlyph(entry.icon), width)), [full, data, entry, width]);

  // The frame with what it holds, and the handles, made again only when what they show changes: a
  // frame selected or deselected along with a thousand others changes its class and no more.
  const setWidth = typeof data.width === 'number' ? data.width : undefined;
  const contentSelected = content && isSelected;
  const frame = useMemo(
    () => (
      <div
        ref={card}
        className={!full && overviewThumb(data) ? 'nd-card has-thumb' : 'nd-card'}
        style={{
          ...(setWidth !== undefined ? { width: setWidth } : {}),
          ...(setHeight !== undefined ? { height: setHeight } : full ? {} : { height: frameHeight }),
        }}
      >
        {!full && <OverviewThumb data={data} />}
        {/* The frame's glyph, label and badge, drawn from these attributes (see the stylesheet). */}
        {!full && <div className="nd-ov" {...overview} />}
        {content && (
          <CardContent id={id} data={data} selected={contentSelected} panelOpen={panelOpen} setPanelOpen={setBodyPanel} onAdvanced={onAdvanced} cardRef={card} />
        )}
      </div>
    ),
    [id, data, full, content, contentSelected, overview, setWidth, setHeight, frameHeight, panelOpen, setBodyPanel, onAdvanced],
  );
  const handleLayer = useMemo(() => <NodeHandles ref={handles} card={shell} />, []);
  const shellStyle = useMemo(() => ({ width }), [width]);

  return (
    <div
      ref={shell}
      className={classes.join(' ')}
      style={shellStyle}
      data-node-id={id}
      onPointerDown={onPointerDown}
      onClick={keepClick}
      onPointerEnter={() => setHovered(true)}
      onPointerLeave={onPointerLeave}
      onPointerMove={hovered ? onPointerMove : undefined}
      onFocus={() => setFocused(true)}
      onBlur={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setFocused(false);
      }}
    >
      {content && (
        <div className="nd-head">
          <KindGlyph size={12} className="nd-head-glyph" />
          <span>{label}</span>
        </div>
      )}

      {content && isSelected && (
        <div className="nd-ftb nodrag">
          <span className="nd-ftb-label">
            <Link size={12} />
            {entry.label}
            {editorTexts.editSuffix}
          </span>
          <span className="nd-ftb-sep" />
          <button
            type="button"
            className="nd-ftb-btn"
            title={editorTexts.duplicate}
            aria-label={editorTexts.duplicate}
            onClick={(e) => {
              e.stopPropagation();
              run('duplicate', { nodeId: id });
            }}
          >
            <CopyPlus size={14} />
          </button>
          <button
            type="button"
            className="nd-ftb-btn"
            title={editorTexts.editNode}
            aria-label={editorTexts.editNode}
            onClick={(e) => {
              e.stopPropagation();
              run('edit-node', { nodeId: id });
            }}
          >
            <Pencil size={14} />
          </button>
        </div>
      )}

      {content && (kind === 'image' || kind === 'audio') && <UploadButton id={id} kind={kind} />}

      {handleLayer}

      {frame}

      {content && composerKinds.has(kind) && (
        <AdvancedPanelSlot
          open={isSelected && panelOpen}
          id={id}
          data={data}
          onClose={onCloseAdvanced}
          shell={shell}
          x={positionAbsoluteX}
          y={positionAbsoluteY}
        />
      )}

      {content && isSelected && (
        <button
          type="button"
          className="node-close-btn nodrag"
          title={editorTexts.deleteNode}
          aria-label={editorTexts.deleteNode}
          onClick={(e) => {
            e.stopPropagation();
            run('delete-node', { nodeId: id });
          }}
        >
          <X size={13} />
        </button>
      )}
    </div>
  );
}

/**
 * The card reads only these of the component's props. Its measured size, handed
 * over again once every card has been measured, would otherwise render every card twice.
 */
const sameCardProps = (a: NodeProps<CanvasNode>, b: NodeProps<CanvasNode>) =>
  a.id === b.id &&
  a.data === b.data &&
  a.selected === b.selected &&
  a.positionAbsoluteX === b.positionAbsoluteX &&
  a.positionAbsoluteY === b.positionAbsoluteY;

export const NodeCard = memo(NodeCardView, sameCardProps);
