import { BaseEdge, getBezierPath, type EdgeProps } from '@xyflow/react';
import { memo, useRef } from 'react';
import { useInDetail } from './cardDetail';
import { testFlag } from '../../core/testHooks';
import { capPath, edgePieces, type EdgePieces } from './edgePieces';

/** Tests compare the pieces with the edge drawn whole (`wholeEdges` on the test hooks). */
const drawWhole = testFlag('wholeEdges');

/** The widths of an edge's two glow strokes, outer and core. */
const haloWidths = [12, 6] as const;

/**
 * The soft glow under an edge's line, drawn as two wide translucent strokes.
 * A blur filter on every edge gives each its own offscreen surface, and a
 * canvas with many edges then spends most of every frame painting them.
 * A long edge (`pieces`) has its glow drawn in pieces meeting end to end, and
 * the round ends of each stroke filled on their own, so nothing is drawn twice.
 */
export function EdgeHalo({ path, pieces }: { path: string; pieces?: EdgePieces | null }) {
  return (
    <>
      {haloWidths.map((width, layer) => {
        const className = layer === 0 ? 'edge-halo' : 'edge-halo edge-halo-core';
        if (!pieces) return <path key={layer} d={path} className={className} strokeWidth={width} />;
        const cap = layer === 0 ? 'edge-halo-cap' : 'edge-halo-cap edge-halo-cap-core';
        return (
          <g key={layer}>
            <path d={capPath(pieces.ends[0], width / 2, true)} className={cap} />
            {pieces.bare.map((d, i) => (
              <path key={i} d={d} className={`${className} edge-halo-piece`} strokeWidth={width} />
            ))}
            <path d={capPath(pieces.ends[1], width / 2, false)} className={cap} />
          </g>
        );
      })}
    </>
  );
}

/** Every edge that is not the running one: the standard bezier line over its halo; its glow and moving dashes are drawn only where they can be seen. */
function GlowEdgeView({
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
  const drawing = useRef<SVGGElement>(null);
  const detailed = useInDetail(
    {
      x: Math.min(sourceX, targetX) - bulge,
      y: Math.min(sourceY, targetY),
      width: Math.abs(targetX - sourceX) + 2 * bulge,
      height: Math.abs(targetY - sourceY),
    },
    drawing,
  );
  const className = detailed ? undefined : 'edge-still';
  // A long edge is drawn in pieces (`edgePieces`); the first goes through the graph library's own edge, with the label.
  const pieces = drawWhole() ? null : edgePieces(path, style?.strokeDasharray);
  const first = pieces?.line[0];
  const last = pieces ? pieces.line.length - 1 : 0;
  return (
    <g ref={drawing}>
      {/* Out of sight, or too far out for a few pixels of glow to show, the line is drawn alone. */}
      {detailed && <EdgeHalo path={path} pieces={pieces} />}
      <BaseEdge
        id={id}
        path={first?.d ?? path}
        // A moving dash far from the view, or too small to see, would repaint the edge layer on every frame for nothing.
        className={className}
        labelX={labelX}
        labelY={labelY}
        label={label}
        labelStyle={labelStyle}
        labelShowBg={labelShowBg}
        labelBgStyle={labelBgStyle}
        labelBgPadding={labelBgPadding}
        labelBgBorderRadius={labelBgBorderRadius}
        style={first?.dash ? { ...style, strokeDasharray: first.dash } : style}
        markerEnd={pieces ? undefined : markerEnd}
        markerStart={markerStart}
        interactionWidth={pieces ? 0 : interactionWidth}
      />
      {pieces?.line.slice(1).map((piece, i) => (
        <path
          key={i}
          d={piece.d}
          fill="none"
          className={className ? `react-flow__edge-path ${className}` : 'react-flow__edge-path'}
          style={piece.dash ? { ...style, strokeDasharray: piece.dash } : style}
          markerEnd={i + 1 === last ? markerEnd : undefined}
        />
      ))}
      {pieces?.bare.map((d, i) => (
        <path key={`hit-${i}`} d={d} fill="none" strokeOpacity={0} strokeWidth={interactionWidth ?? 20} className="react-flow__edge-interaction" />
      ))}
    </g>
  );
}

/**
 * An edge draws again only when what it is handed changes: selecting or deselecting the cards at its
 * ends, which the graph hands its edges on to, does not draw a thousand edges again.
 */
export const GlowEdge = memo(GlowEdgeView);
