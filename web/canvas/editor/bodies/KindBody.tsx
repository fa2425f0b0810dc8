import type { ComponentType } from 'react';
import type { NodeKind } from '../../engine';
import { bodyState } from '../bodyLogic';
import type { NodeBodyProps } from '../nodeBodyProps';
import { AudioNodeBody } from './AudioNodeBody';
import { BodyFrame } from './BodyFrame';
import { DirectorNodeBody } from './DirectorNodeBody';
import { ImageNodeBody } from './ImageNodeBody';
import { NodeErrorArea } from './NodeErrorArea';
import { NodeSkeleton } from './NodeSkeleton';
import { TableNodeBody } from './TableNodeBody';
import { ScriptNodeBody, TextNodeBody } from './TextNodeBody';
import { VideoEditNodeBody } from './VideoEditNodeBody';
import { VideoNodeBody } from './VideoNodeBody';

const bodies: Record<NodeKind, ComponentType<NodeBodyProps>> = {
  text: TextNodeBody,
  script: ScriptNodeBody,
  image: ImageNodeBody,
  audio: AudioNodeBody,
  video: VideoNodeBody,
  director: DirectorNodeBody,
  table: TableNodeBody,
  'video-edit': VideoEditNodeBody,
};

const errorFrame: Partial<Record<NodeKind, string>> = {
  text: 'nd-body-text',
  script: 'nd-body-text',
  image: 'nd-body-media',
  audio: 'nd-body-audio',
  video: 'nd-body-video',
  table: 'nd-body-table',
};

/** The kind's body in its current state: error block, skeleton, or the kind's own result or empty state. */
export function KindBody(props: NodeBodyProps) {
  const { data } = props;
  const state = bodyState(data);
  if (state === 'running') return <NodeSkeleton kind={data.kind} />;
  if (state === 'error') {
    return (
      <BodyFrame className={errorFrame[data.kind] ?? 'nd-body-tool'}>
        <NodeErrorArea data={data} onRetry={() => props.regenerateNodeCascade(props.id)} />
      </BodyFrame>
    );
  }
  const Body = bodies[data.kind] ?? TextNodeBody;
  return <Body {...props} />;
}
