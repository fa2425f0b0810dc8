import type { CSSProperties } from 'react';
import type { NodeKind } from '../../engine';

const bar = (width: string, style: CSSProperties = {}, key?: string | number) => (
  <div key={key} className="nd-skel" style={{ width, ...style }} />
);

const frameOf: Record<string, string> = {
  text: 'nd-body-text',
  script: 'nd-body-text',
  image: 'nd-body-media',
  audio: 'nd-body-audio',
  video: 'nd-body-video',
  table: 'nd-body-table',
};

function shapes(kind: NodeKind) {
  switch (kind) {
    case 'text':
    case 'script':
      return (
        <>
          {bar('55%', { height: 14, borderRadius: 4 })}
          {['100%', '92%', '78%', '96%', '60%'].map((w, i) => bar(w, {}, i))}
        </>
      );
    case 'image':
      return (
        <>
          <div className="nd-skel nd-skel-block" style={{ aspectRatio: '1 / 1' }} />
          {bar('40%')}
          {bar('70%', { height: 9 })}
        </>
      );
    case 'video':
      return (
        <>
          <div className="nd-skel nd-skel-block" style={{ aspectRatio: '16 / 9' }} />
          {bar('35%')}
          {bar('80%', { height: 9 })}
        </>
      );
    case 'audio':
      return (
        <>
          <div className="nsk-audio-row">
            <div className="nd-skel" style={{ width: 36, height: 36, borderRadius: '50%' }} />
            {Array.from({ length: 20 }, (_, n) => (
              <div key={n} className="nd-skel nsk-wave" style={{ height: 14 + ((7 * n) % 20) }} />
            ))}
          </div>
          <div className="nsk-row-split">
            {bar('30%', { height: 28, borderRadius: 8 })}
            {bar('55%', { height: 28, borderRadius: 8 })}
          </div>
        </>
      );
    case 'table':
      return Array.from({ length: 4 }, (_, n) => (
        <div key={n} className="nsk-table-row">
          {Array.from({ length: 3 }, (_, i) => (
            <div key={i} className="nsk-table-cell">
              {bar(`${80 - ((7 * (n + i)) % 25)}%`, { height: 22, borderRadius: 4 })}
            </div>
          ))}
        </div>
      ));
    case 'director':
      return (
        <div className="nsk-director-grid">
          {Array.from({ length: 6 }, (_, i) => (
            <div key={i} className="nsk-director-cell">
              <div className="nd-skel" style={{ aspectRatio: '16 / 10', height: 'auto', borderRadius: 8 }} />
              <div className="nsk-row-split">
                {bar('50%', { height: 9, borderRadius: 3 })}
                {bar('25%', { height: 9, borderRadius: 3 })}
              </div>
            </div>
          ))}
        </div>
      );
    default:
      return (
        <div className="nsk-timeline">
          <div className="nsk-ruler">
            {Array.from({ length: 10 }, (_, d) => (
              <span key={d}>{`00:0${d}`}</span>
            ))}
          </div>
          <div className="nsk-track">
            <span className="nsk-track-name">V1</span>
            {['30%', '25%', '35%'].map((w, i) => bar(w, { height: 26, borderRadius: 6 }, i))}
          </div>
          <div className="nsk-track">
            <span className="nsk-track-name">A1</span>
            {['60%', '30%'].map((w, i) => bar(w, { height: 26, borderRadius: 6 }, i))}
          </div>
        </div>
      );
  }
}

/** Shimmering placeholder shapes in the kind's body frame while the node runs. */
export function NodeSkeleton({ kind }: { kind: NodeKind }) {
  return (
    <div className={`nd-body ${frameOf[kind] ?? 'nd-body-tool'} nd-skeleton`} data-skeleton={kind}>
      {shapes(kind)}
    </div>
  );
}
