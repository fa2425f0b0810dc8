import { Handle, Position } from '@xyflow/react';
import { forwardRef, memo, useEffect, useImperativeHandle, useRef, type RefObject } from 'react';
import { magneticOffset, type Point } from './cardGeometry';
import { createSpring2D, type Spring2D } from './spring';

export interface HandlesApi {
  /** Pulls the handles toward the pointer; `box` is the shell's box on screen. */
  follow(pointer: Point, box: DOMRect): void;
  rest(): void;
}

/** Moves a handle by transform; at rest it has none, so a resting handle is no layer of its own. */
const translate = (handle: () => HTMLElement | null | undefined) => (x: number, y: number) => {
  const el = handle();
  if (!el) return;
  el.style.transform = x === 0 && y === 0 ? '' : `translate(${x}px, ${y}px)`;
};

/**
 * The two connection handles. They drift toward the pointer on springs that
 * exist only once the card has been hovered, and move by transform alone.
 */
const Handles = forwardRef<HandlesApi, { card: RefObject<HTMLElement | null> }>(function NodeHandles({ card }, ref) {
  const springs = useRef<{ l: Spring2D; r: Spring2D } | null>(null);
  useEffect(
    () => () => {
      springs.current?.l.stop();
      springs.current?.r.stop();
    },
    [],
  );
  useImperativeHandle(
    ref,
    () => ({
      follow(pointer, box) {
        if (!springs.current) {
          // Found once, not on every step of the springs; again only if the card drew it anew.
          const handle = (side: 'left' | 'right') => {
            let el: HTMLElement | null | undefined;
            return () => (el?.isConnected ? el : (el = card.current?.querySelector<HTMLElement>(`.react-flow__handle-${side}`)));
          };
          springs.current = { l: createSpring2D(translate(handle('left'))), r: createSpring2D(translate(handle('right'))) };
        }
        const midY = box.top + box.height / 2;
        const l = magneticOffset(pointer, { x: box.left, y: midY });
        const r = magneticOffset(pointer, { x: box.right, y: midY });
        springs.current.l.setTarget(l.x, l.y);
        springs.current.r.setTarget(r.x, r.y);
      },
      rest() {
        springs.current?.l.setTarget(0, 0);
        springs.current?.r.setTarget(0, 0);
      },
    }),
    [card],
  );
  return (
    <>
      <Handle id="left" type="target" position={Position.Left} className="custom-handle" />
      <Handle id="right" type="source" position={Position.Right} className="custom-handle" />
    </>
  );
});

/** Nothing the handles draw follows the card's renders: an edit of a thousand cards does not render two thousand handles. */
export const NodeHandles = memo(Handles);
