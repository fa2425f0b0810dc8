import { Columns2, GripVertical } from 'lucide-react';
import { forwardRef, type HTMLAttributes, type PointerEvent } from 'react';
import { pageTexts } from './layoutCatalogue';
import { LayoutModeMenu } from './LayoutModeMenu';
import { useCanvasLayoutStore } from './useCanvasLayoutStore';

const LayoutButton = forwardRef<HTMLButtonElement, HTMLAttributes<HTMLButtonElement>>(function LayoutButton(props, ref) {
  return (
    <button {...props} ref={ref} type="button" className="cp-icon-btn" title={pageTexts.layoutMenuTitle} aria-label={pageTexts.layoutMenuTitle}>
      <Columns2 size={14} />
    </button>
  );
});

export interface ChatPanelSlotProps {
  title?: string;
  onDragStart?: (e: PointerEvent) => void;
}

/**
 * The chat side of the canvas page: the panel's frame with its header (drag
 * handle, title, layout button) and an empty body that the chat copilot fills.
 */
export function ChatPanelSlot({ title, onDragStart }: ChatPanelSlotProps) {
  const mode = useCanvasLayoutStore((s) => s.layoutMode);
  if (mode === 'canvas-only') return null;
  return (
    <div className="cp-panel" data-testid="chat-panel">
      <div className="cp-header">
        <span className="cp-drag-handle" title={pageTexts.chatDragHandle} onPointerDown={onDragStart}>
          <GripVertical size={14} />
        </span>
        <span className="cp-conv-title">{title || pageTexts.chatNewConversation}</span>
        <LayoutModeMenu trigger={<LayoutButton />} />
      </div>
      <div className="cp-body" />
    </div>
  );
}
