import { Handle, Position } from '@xyflow/react';
import { forwardRef, useEffect, useImperativeHandle, useRef } from 'react';
import { magneticOffset, type Point } from './cardGeometry';
import { createSpring2D, type Spring2D } from './spring';

export interface HandlesApi {
  /** Pulls the handles toward the pointer; `box` is the shell's box on screen. */
  follow(pointer: Point, box: DOMRect): void;
  rest(): void;
}

function HandleLayer({ side, layerRef }: { side: 'left' | 'right'; layerRef: React.RefObject<HTMLDivElement | null> }) {
  return (
    <div ref={layerRef} className="handle-wrap">
      <Handle
        id={side}
        type={side === 'left' ? 'target' : 'source'}
        position={side === 'left' ? Position.Left : Position.Right}
        className="custom-handle"
      />
    </div>
  );
}

/** Moves a handle layer; at rest the layer is no box of its own (see the stylesheet). */
const translate = (el: HTMLElement | null) => (x: number, y: number) => {
  if (!el) return;
  const rest = x === 0 && y === 0;
  el.classList.toggle('handle-moved', !rest);
  el.style.transform = rest ? '' : `translate(${x}px, ${y}px)`;
};

/**
 * The two connection handles. They drift toward the pointer on springs that
 * exist only once the card has been hovered, and move by transform alone.
 */
export const NodeHandles = forwardRef<HandlesApi>(function NodeHandles(_props, ref) {
  const left = useRef<HTMLDivElement>(null);
  const right = useRef<HTMLDivElement>(null);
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
        springs.current ??= { l: createSpring2D(translate(left.current)), r: createSpring2D(translate(right.current)) };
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
    [],
  );
  return (
    <>
      <HandleLayer side="left" layerRef={left} />
      <HandleLayer side="right" layerRef={right} />
    </>
  );
});
