import { useViewport } from '@xyflow/react';
import { AnimatePresence, motion } from 'motion/react';
import type { NodeData } from '../engine';
import { NodeAdvancedPanel } from './NodeAdvancedPanel';

const ease = [0.4, 0, 0.2, 1] as const;
const hidden = { opacity: 0, y: 8, scale: 0.96 };

/** Where a card's advanced panel appears: under the card, keeping its on-screen size at every zoom. */
function ZoomedPanel(props: { id: string; data: NodeData; onClose: () => void }) {
  const { zoom } = useViewport();
  return <NodeAdvancedPanel {...props} zoom={zoom} />;
}

export function AdvancedPanelSlot({ open, ...props }: { open: boolean; id: string; data: NodeData; onClose: () => void }) {
  return (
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
          <ZoomedPanel {...props} />
        </motion.div>
      )}
    </AnimatePresence>
  );
}
