import { useOptionsStore, useReactFlowStoreApi } from '@xyflow/react';
import { useLayoutEffect, useRef, type CSSProperties } from 'react';

interface CanvasDotsProps {
  /** Distance between two dots, in canvas units. */
  gap: number;
  /** Diameter of a dot, in canvas units. */
  size: number;
  color: string;
}

const fill: CSSProperties = { position: 'absolute', width: '100%', height: '100%', top: 0, left: 0 };

/**
 * The canvas's dotted background, drawn as the graph library draws its dots: one pattern of a dot
 * that moves and scales with the view. The library's own background renders again on every move of
 * the view, a render of the page in every frame of a pan; this one writes the few attributes that
 * move straight to the pattern, the way the library moves its view.
 */
export function CanvasDots({ gap, size, color }: CanvasDotsProps) {
  const { viewportStore } = useReactFlowStoreApi();
  const id = `pattern-${useOptionsStore((s) => s.rfId)}`;
  const pattern = useRef<SVGPatternElement>(null);
  const dot = useRef<SVGCircleElement>(null);

  useLayoutEffect(() => {
    let drawn: readonly number[] | null = null;
    const draw = () => {
      const { transform } = viewportStore.getState();
      if (drawn === transform) return;
      drawn = transform;
      const [x, y, zoom] = transform;
      const step = gap * zoom || 1;
      const radius = (size * zoom) / 2;
      const p = pattern.current;
      const c = dot.current;
      if (!p || !c) return;
      p.setAttribute('x', String(x % step));
      p.setAttribute('y', String(y % step));
      p.setAttribute('width', String(step));
      p.setAttribute('height', String(step));
      p.setAttribute('patternTransform', `translate(${-step / 2},${-step / 2})`);
      for (const name of ['cx', 'cy', 'r']) c.setAttribute(name, String(radius));
    };
    draw();
    return viewportStore.subscribe(draw);
  }, [viewportStore, gap, size]);

  return (
    <svg
      className="react-flow__background"
      style={{ ...fill, '--xy-background-pattern-color-props': color } as CSSProperties}
      data-testid="rf__background"
    >
      <pattern ref={pattern} id={id} patternUnits="userSpaceOnUse">
        <circle ref={dot} className="react-flow__background-pattern dots" />
      </pattern>
      <rect x="0" y="0" width="100%" height="100%" fill={`url(#${id})`} />
    </svg>
  );
}
