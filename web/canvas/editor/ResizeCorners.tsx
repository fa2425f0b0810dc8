import { useReactFlow } from '@xyflow/react';
import { useEffect, useRef, type PointerEvent as ReactPointerEvent, type RefObject } from 'react';
import { useCanvasStore } from '../engine';
import { resizedBox, type Box, type Corner } from './cardGeometry';

const corners: Corner[] = ['tl', 'tr', 'bl', 'br'];

/** The four corner controls of a resizable card; one gesture is one undo step. */
export function ResizeCorners({ id, cardRef }: { id: string; cardRef: RefObject<HTMLDivElement | null> }) {
  const flow = useReactFlow();
  const stopGesture = useRef<(() => void) | null>(null);
  useEffect(() => () => stopGesture.current?.(), []);

  const start = (corner: Corner) => (e: ReactPointerEvent) => {
    if (e.button !== 0) return;
    e.stopPropagation();
    e.preventDefault();
    stopGesture.current?.();
    const store = useCanvasStore.getState();
    const node = store.nodes.find((n) => n.id === id);
    const live = flow.getNode(id);
    const zoom = flow.getZoom();
    const rect = cardRef.current?.getBoundingClientRect();
    const z = zoom > 0 ? zoom : 1;
    const from: Box = {
      x: live?.position.x ?? node?.position.x ?? 0,
      y: live?.position.y ?? node?.position.y ?? 0,
      width: node?.data.width ?? (rect ? rect.width / z : 340),
      height: node?.data.height ?? (rect ? rect.height / z : 240),
    };
    const x0 = e.clientX;
    const y0 = e.clientY;
    const move = (ev: PointerEvent) => {
      const box = resizedBox(corner, from, ev.clientX - x0, ev.clientY - y0, flow.getZoom());
      useCanvasStore.getState().resizeNode(id, { position: { x: box.x, y: box.y }, width: box.width, height: box.height }, false);
    };
    const end = () => {
      window.removeEventListener('pointermove', move, true);
      window.removeEventListener('pointerup', end, true);
      window.removeEventListener('pointercancel', end, true);
      window.removeEventListener('blur', end);
      stopGesture.current = null;
      useCanvasStore.getState().resizeNode(id, {}, true);
    };
    window.addEventListener('pointermove', move, true);
    window.addEventListener('pointerup', end, true);
    // A gesture the system takes away or a window that loses focus also ends the resize.
    window.addEventListener('pointercancel', end, true);
    window.addEventListener('blur', end);
    stopGesture.current = end;
  };

  return (
    <>
      {corners.map((c) => (
        <div key={c} className={`nd-ctl ${c} nodrag`} data-corner={c} onPointerDownCapture={start(c)} />
      ))}
    </>
  );
}
