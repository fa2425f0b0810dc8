import { Box, ExternalLink, Link, Play, RotateCw } from 'lucide-react';
import { useRef } from 'react';
import { bodyState } from '../bodyLogic';
import { editorTexts } from '../catalogue';
import type { NodeBodyProps } from '../nodeBodyProps';
import { BodyFrame } from './BodyFrame';
import { PromptPresetList } from './PromptPresetList';

export function VideoNodeBody(props: NodeBodyProps) {
  const { id, data } = props;
  const video = useRef<HTMLVideoElement>(null);
  if (bodyState(data) !== 'result') {
    return (
      <BodyFrame className="nd-body-video">
        <div className="nd-v-sq">
          <span className="nd-v-play">
            <Play size={20} />
          </span>
        </div>
        <div className="nd-v-try">
          <span>{editorTexts.videoTry}</span>
          <span className="nd-v-pill">{editorTexts.videoGuide}</span>
        </div>
        <span className="nd-v-ref is-active">
          <Link size={12} />
          {editorTexts.videoAllRef}
        </span>
        <span className="nd-v-label">
          <Box size={12} />
          {editorTexts.videoFirstLast}
        </span>
        <PromptPresetList {...props} />
      </BodyFrame>
    );
  }
  const result = String(data.result);
  const play = () => {
    void video.current?.play().catch(() => undefined);
  };
  const stop = () => {
    const v = video.current;
    if (!v) return;
    v.pause();
    v.currentTime = 0;
  };
  return (
    <BodyFrame className="nd-body-video nd-body-video-result">
      <div className="nd-vid-wrap" onPointerEnter={play} onPointerLeave={stop}>
        <video ref={video} className="nd-vid" src={result} preload="metadata" muted loop playsInline />
        <div className="nd-vid-overlay">
          <span className="nd-vid-play">
            <Play size={22} />
          </span>
          <div className="nd-vid-actions">
            <a className="nd-media-action nodrag" href={result} target="_blank" rel="noreferrer noopener" title={editorTexts.openInTab}>
              <ExternalLink size={14} />
            </a>
            <button type="button" className="nd-media-action nodrag" title={editorTexts.regenerate} onClick={() => props.regenerateNode(id)}>
              <RotateCw size={14} />
            </button>
          </div>
        </div>
      </div>
    </BodyFrame>
  );
}
