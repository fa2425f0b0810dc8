import { Layers, RotateCw, Scissors } from 'lucide-react';
import { useMemo } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { useCanvasStore, type CanvasNode } from '../../engine';
import { bodyState } from '../bodyLogic';
import type { NodeBodyProps } from '../nodeBodyProps';
import { runNodeFilm, useFilmProgressStore } from '../outputState';
import { videoEditTexts, type TrackTag } from '../taskCatalogue';
import { moveClip, rulerTicks, timelineOf, videoEditInputs, type TimelineClip } from '../videoEditLogic';
import { BodyFrame } from './BodyFrame';
import { PromptPresetList } from './PromptPresetList';

const labelOf = (n: CanvasNode) => (typeof n.data.label === 'string' ? n.data.label : '');

function TimelineTrack({ tag, clips }: { tag: TrackTag; clips: TimelineClip[] }) {
  return (
    <div className="nd-tl-track" data-track={tag}>
      <span className="nd-track-label">{tag}</span>
      <div className="nd-tl-clips">
        {clips.length === 0 ? (
          <span className="nd-track-empty">{videoEditTexts.trackNone(tag)}</span>
        ) : (
          clips.map((c, i) => (
            <span key={i} className="nd-clip" style={{ width: `${c.widthPct}%`, background: c.color }} title={c.label}>
              {c.label}
            </span>
          ))
        )}
      </div>
    </div>
  );
}

/** Sorting the connected finished videos and assembling them into one film. */
function AssemblySection({ id, clipOrder }: { id: string; clipOrder: string[] | undefined }) {
  // The music node first, then the clips: a change of any of them (and nothing else) draws again.
  const [music, ...clips] = useCanvasStore(
    useShallow((s) => {
      const inputs = videoEditInputs(id, s.nodes, s.edges, clipOrder);
      return [inputs.music, ...inputs.clips];
    }),
  ) as [CanvasNode | null, ...CanvasNode[]];
  const progress = useFilmProgressStore((s) => s.byNode[id]);
  const busy = progress !== undefined;

  const move = (b: number) => {
    useCanvasStore.getState().updateNodeData(id, { clipOrder: moveClip(clips.map((c) => c.id), b) });
  };
  const start = () => {
    if (busy || clips.length === 0) return;
    void runNodeFilm(
      id,
      clips.map((c) => String(c.data.result)),
      music ? String(music.data.result) : null,
    );
  };

  return (
    <div className="nd-assembly">
      <div className="nd-tool-head">
        <span className="nd-tool-title">
          <Scissors size={13} />
          {videoEditTexts.assemblyTitle}
        </span>
        <span className="nd-tool-meta">
          {videoEditTexts.clips(clips.length)}
          {music ? videoEditTexts.withMusic : ''}
        </span>
        <button type="button" className="nd-retry nodrag" disabled={busy || clips.length === 0} onClick={start}>
          {busy ? `${progress.pct}%` : videoEditTexts.export}
        </button>
      </div>
      <div className="nd-tl-track" data-track="V1">
        <span className="nd-track-label">V1</span>
        <div className="nd-tl-clips">
          {clips.length === 0 ? (
            <span className="nd-track-empty">{videoEditTexts.trackEmpty}</span>
          ) : (
            clips.map((c, i) => (
              <button
                key={c.id}
                type="button"
                className="nd-clip nd-clip-solid nodrag"
                data-clip-id={c.id}
                style={{ width: `${Math.max(14, 100 / clips.length)}%` }}
                title={videoEditTexts.clipTitle(labelOf(c))}
                onClick={() => move(i)}
              >
                {videoEditTexts.clipText(i + 1, labelOf(c))}
              </button>
            ))
          )}
        </div>
      </div>
      {busy && <div className="nd-tool-meta nd-film-progress">{progress.text}</div>}
    </div>
  );
}

/** The video-edit card: assembly of upstream clips, and the generated edit plan as a timeline. */
export function VideoEditNodeBody(props: NodeBodyProps) {
  const { id, data } = props;
  const done = bodyState(data) === 'result';
  const clipOrder = Array.isArray(data.clipOrder) ? data.clipOrder : undefined;
  const timeline = useMemo(() => (done ? timelineOf(String(data.result)) : null), [done, data.result]);
  if (!timeline) {
    return (
      <BodyFrame className="nd-body-tool">
        <AssemblySection id={id} clipOrder={clipOrder} />
        <Layers size={36} className="nd-ico-stack" />
        <p className="nd-desc">{videoEditTexts.desc}</p>
        <PromptPresetList {...props} />
      </BodyFrame>
    );
  }
  return (
    <BodyFrame className="nd-body-tool nd-body-result">
      <AssemblySection id={id} clipOrder={clipOrder} />
      <div className="nd-tool-head">
        <span className="nd-tool-title">
          <Scissors size={13} />
          {videoEditTexts.timelineTitle}
        </span>
        <span className="nd-tool-meta">{videoEditTexts.totalLength(timeline.seconds)}</span>
        <button type="button" className="nd-retry nd-retry-secondary nodrag" onClick={() => props.regenerateNode(id)}>
          <RotateCw size={12} />
          {videoEditTexts.regenerate}
        </button>
      </div>
      <div className="nd-timeline">
        <div className="nd-tl-ruler">
          {rulerTicks.map((t) => (
            <span key={t}>{t}</span>
          ))}
        </div>
        {timeline.tracks.map((t) => (
          <TimelineTrack key={t.tag} tag={t.tag} clips={t.clips} />
        ))}
      </div>
    </BodyFrame>
  );
}
