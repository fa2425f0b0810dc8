import { BaseEdge, getBezierPath, type EdgeProps } from '@xyflow/react';
import { useInDetail } from './cardDetail';

/**
 * The soft glow under an edge's line, drawn as two wide translucent strokes.
 * A blur filter on every edge gives each its own offscreen surface, and a
 * canvas with many edges then spends most of every frame painting them.
 */
export function EdgeHalo({ path }: { path: string }) {
  return (
    <>
      <path d={path} className="edge-halo" />
      <path d={path} className="edge-halo edge-halo-core" />
    </>
  );
}

/** Every edge that is not the running one: the standard bezier line over its halo; its glow and moving dashes are drawn only where they can be seen. */
export function GlowEdge({
  id,
  sourceX,
  sourceY,
  sourcePosition,
  targetX,
  targetY,
  targetPosition,
  label,
  labelStyle,
  labelShowBg,
  labelBgStyle,
  labelBgPadding,
  labelBgBorderRadius,
  style,
  markerEnd,
  markerStart,
  interactionWidth,
}: EdgeProps) {
  const [path, labelX, labelY] = getBezierPath({ sourceX, sourceY, sourcePosition, targetX, targetY, targetPosition });
  // The bezier bulges sideways past its ends by about a quarter of their distance.
  const bulge = Math.max(40, Math.abs(targetX - sourceX) * 0.25);
  const detailed = useInDetail({
    x: Math.min(sourceX, targetX) - bulge,
    y: Math.min(sourceY, targetY),
    width: Math.abs(targetX - sourceX) + 2 * bulge,
    height: Math.abs(targetY - sourceY),
  });
  return (
    <>
      {/* Out of sight, or too far out for a few pixels of glow to show, the line is drawn alone. */}
      {detailed && <EdgeHalo path={path} />}
      <BaseEdge
        id={id}
        path={path}
        // A moving dash far from the view, or too small to see, would repaint the edge layer on every frame for nothing.
        className={detailed ? undefined : 'edge-still'}
        labelX={labelX}
        labelY={labelY}
        label={label}
        labelStyle={labelStyle}
        labelShowBg={labelShowBg}
        labelBgStyle={labelBgStyle}
        labelBgPadding={labelBgPadding}
        labelBgBorderRadius={labelBgBorderRadius}
        style={style}
        markerEnd={markerEnd}
        markerStart={markerStart}
        interactionWidth={interactionWidth}
      />
    </>
  );
}
