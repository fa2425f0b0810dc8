import { Handle, Position } from '@xyflow/react';
import { motion, useSpring, type MotionValue } from 'motion/react';
import { Plus } from 'lucide-react';
import { forwardRef, useImperativeHandle, useMemo } from 'react';
import { magneticOffset, type Point } from './cardGeometry';

const spring = { damping: 28, stiffness: 450, mass: 0.4 };

export interface HandlesApi {
  /** Pulls the handles toward the pointer; `box` is the shell's box on screen. */
  follow(pointer: Point, box: DOMRect): void;
  rest(): void;
}

function HandleLayer({ x, y, side }: { x: MotionValue<number>; y: MotionValue<number>; side: 'left' | 'right' }) {
  return (
    <motion.div className="handle-wrap" style={{ x, y }}>
      <Handle
        id={side}
        type={side === 'left' ? 'target' : 'source'}
        position={side === 'left' ? Position.Left : Position.Right}
        className="custom-handle"
      >
        <span className="custom-handle-disc">
          <Plus size={12} strokeWidth={1.6} />
        </span>
      </Handle>
    </motion.div>
  );
}

/** The two connection handles, drifting toward the pointer on springs (no re-render while they move). */
export const NodeHandles = forwardRef<HandlesApi>(function NodeHandles(_props, ref) {
  const lx = useSpring(0, spring);
  const ly = useSpring(0, spring);
  const rx = useSpring(0, spring);
  const ry = useSpring(0, spring);
  const api = useMemo<HandlesApi>(
    () => ({
      follow(pointer, box) {
        const midY = box.top + box.height / 2;
        const l = magneticOffset(pointer, { x: box.left, y: midY });
        const r = magneticOffset(pointer, { x: box.right, y: midY });
        lx.set(l.x);
        ly.set(l.y);
        rx.set(r.x);
        ry.set(r.y);
      },
      rest() {
        lx.set(0);
        ly.set(0);
        rx.set(0);
        ry.set(0);
      },
    }),
    [lx, ly, rx, ry],
  );
  useImperativeHandle(ref, () => api, [api]);
  return (
    <>
      <HandleLayer x={lx} y={ly} side="left" />
      <HandleLayer x={rx} y={ry} side="right" />
    </>
  );
});
