import { useReactFlowStoreApi } from '@xyflow/react';
import { AnimatePresence, motion } from 'motion/react';
import { useContext, useEffect, useLayoutEffect, useRef, type RefObject } from 'react';
import { createPortal } from 'react-dom';
import type { NodeData } from '../engine';
import { NodeAdvancedPanel } from './NodeAdvancedPanel';
import { PanelLayerContext } from './panelLayer';

const ease = [0.4, 0, 0.2, 1] as const;
const hidden = { opacity: 0, y: 8, scale: 0.96 };
/** Space between the card's bottom and its panel, in canvas units. */
const below = 12;

interface SlotProps {
  open: boolean;
  id: string;
  data: NodeData;
  onClose: () => void;
  /** The card's shell and its position on the canvas: the panel hangs under it, centred. */
  shell: RefObject<HTMLDivElement | null>;
  x: number;
  y: number;
}

/**
 * Where a card's advanced panel appears: 12 px (canvas units) under the card and centred on it,
 * drawn in the panel layer over the view in screen pixels, so it keeps its size at every zoom. It
 * follows the view and the card while open.
 */
export function AdvancedPanelSlot({ open, id, data, onClose, shell, x, y }: SlotProps) {
  const layer = useContext(PanelLayerContext);
  const view = useReactFlowStoreApi().viewportStore;
  const float = useRef<HTMLDivElement>(null);
  const where = useRef({ x, y });
  where.current = { x, y };

  const place = useRef(() => {});
  place.current = () => {
    const el = float.current;
    const card = shell.current;
    if (!el || !card) return;
    const [tx, ty, zoom] = view.getState().transform;
    const left = tx + (where.current.x + card.offsetWidth / 2) * zoom;
    const top = ty + (where.current.y + card.offsetHeight + below) * zoom;
    el.style.transform = `translate(${left}px, ${top}px)`;
  };
  useLayoutEffect(() => {
    if (open) place.current();
  });
  useEffect(() => {
    if (!open) return;
    const stop = view.subscribe(() => place.current());
    const card = shell.current;
    const ro = card && typeof ResizeObserver !== 'undefined' ? new ResizeObserver(() => place.current()) : null;
    if (card) ro?.observe(card);
    return () => {
      stop();
      ro?.disconnect();
    };
  }, [open, view, shell]);

  if (!layer) return null;
  return createPortal(
    <div ref={float} className="nfp-float" data-node-id={id}>
      <AnimatePresence>
        {open && (
          <motion.div
            key="nfp"
            className="nfp-anchor"
            initial={hidden}
            animate={{ opacity: 1, y: 0, scale: 1 }}
            exit={hidden}
            transition={{ duration: 0.18, ease }}
          >
            <NodeAdvancedPanel id={id} data={data} onClose={onClose} />
          </motion.div>
        )}
      </AnimatePresence>
    </div>,
    layer,
  );
}
