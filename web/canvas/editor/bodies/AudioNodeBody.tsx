import { Download, EighthNote } from 'lucide-react';
import { bodyState } from '../bodyLogic';
import { editorTexts } from '../catalogue';
import type { NodeBodyProps } from '../nodeBodyProps';
import { BodyFrame } from './BodyFrame';
import { PromptPresetList } from './PromptPresetList';
import { WAVE_FRAMES, WAVE_MS, WAVE_ROW, WAVE_WIDTH, waveSprite } from './audioWave';

// The waves' picture is loaded with the canvas's code, before any audio result is drawn.
waveSprite();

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
          {/* The 24 bars, every frame of their swell in one picture that steps through its frames. */}
          <span
            className="nd-audio-wave"
            style={{
              width: WAVE_WIDTH,
              height: WAVE_FRAMES * WAVE_ROW,
              backgroundImage: `url("${waveSprite()}")`,
              animationDuration: `${WAVE_MS}ms`,
              animationTimingFunction: `steps(${WAVE_FRAMES})`,
            }}
          />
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
