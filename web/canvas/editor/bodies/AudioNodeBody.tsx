import { Download, EighthNote } from 'lucide-react';
import { bodyState } from '../bodyLogic';
import { editorTexts } from '../catalogue';
import type { NodeBodyProps } from '../nodeBodyProps';
import { BodyFrame } from './BodyFrame';
import { PromptPresetList } from './PromptPresetList';

/** One swell of the waves (`nd-wave` in editor.css). */
const waveMs = 1100;

export function AudioNodeBody(props: NodeBodyProps) {
  const { id, data } = props;
  if (bodyState(data) !== 'result') {
    return (
      <BodyFrame className="nd-body-audio">
        <div className="nd-m-sq nd-m-sq-sm">
          <EighthNote size={36} />
        </div>
        <PromptPresetList {...props} />
      </BodyFrame>
    );
  }
  const result = String(data.result);
  return (
    <BodyFrame className="nd-body-audio nd-body-result">
      <div className="nd-audio-head">
        <div className="nd-audio-disc">
          <EighthNote size={18} />
        </div>
        <div className="nd-audio-waves">
          {/* Each bar 40 ms behind the one before it, and already under way when the waves start. */}
          {Array.from({ length: 24 }, (_, i) => (
            <span key={i} className="nd-audio-wave" style={{ animationDelay: `${40 * i - waveMs}ms` }} />
          ))}
        </div>
        <a className="nd-media-action nodrag" href={result} download={`audio-${id.slice(-6)}.mp3`} title={editorTexts.download}>
          <Download size={14} />
        </a>
      </div>
      <audio className="nd-audio-player nodrag" controls preload="metadata">
        <source src={result} type="audio/mpeg" />
      </audio>
    </BodyFrame>
  );
}
