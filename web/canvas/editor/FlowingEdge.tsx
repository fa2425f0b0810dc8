import { BaseEdge, getBezierPath, type EdgeProps } from '@xyflow/react';
import { EdgeHalo } from './GlowEdge';

/** The edge that feeds the running node: the edge itself and a dot travelling along it. */
export function FlowingEdge({
  id,
  sourceX,
  sourceY,
  sourcePosition,
  targetX,
  targetY,
  targetPosition,
  style,
  markerEnd,
  markerStart,
  interactionWidth,
}: EdgeProps) {
  const [path] = getBezierPath({ sourceX, sourceY, sourcePosition, targetX, targetY, targetPosition });
  const pathId = `flowing-path-${id}`;
  return (
    <>
      <defs>
        <path id={pathId} d={path} />
      </defs>
      <EdgeHalo path={path} />
      <BaseEdge id={id} path={path} style={style} markerEnd={markerEnd} markerStart={markerStart} interactionWidth={interactionWidth} />
      <circle r={5} fill="#ff4fa3" className="fde-dot">
        <animateMotion dur="1.4s" repeatCount="indefinite" rotate="auto">
          <mpath href={`#${pathId}`} />
        </animateMotion>
      </circle>
    </>
  );
}
