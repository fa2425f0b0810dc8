import { Play, WandSparkles, X } from 'lucide-react';
import { useCallback, type ReactNode } from 'react';
import { kindEntry, ratioOptions, useCanvasStore, voiceOptions, type NodeDataPatch, type NodeKind } from '../engine';
import { useRunCommand } from './commandContext';
import { EditField, EditNumber, EditSlider, EditToggle, ModelSelectField, type EditorProps } from './editFields';
import { editCosts, numberOr, parseFps, parseShotDuration, parseVideoDuration } from './editPanelLogic';
import { kindGlyphs } from './glyphs';
import { editDefaults, editTexts, videoDurationChoices } from './panelCatalogue';
import { kindGlyph } from './catalogue';
import './editPanel.css';

const text = (v: unknown) => (typeof v === 'string' ? v : '');

/** The drawer at the right that shows every parameter of one node, with the editor of its kind. */
export function NodeEditPanel() {
  const nodeId = useCanvasStore((s) => s.editingNodeId);
  const data = useCanvasStore((s) => (nodeId ? s.nodes.find((n) => n.id === nodeId)?.data : undefined));
  const update = useCallback((patch: NodeDataPatch) => {
    if (nodeId) useCanvasStore.getState().updateNodeData(nodeId, patch);
  }, [nodeId]);
  if (!nodeId || !data) return null;
  const entry = kindEntry(data.kind);
  // Kinds without an editor of their own show the text glyph.
  const Glyph = kindGlyphs[editorGlyph(data.kind, entry.icon)];
  const Editor = editors[data.kind];
  return (
    <aside className="edit-panel" data-node-id={nodeId} data-kind={data.kind}>
      <div className="ep-header">
        <span className="cn-icon ep-node-icon" style={{ background: entry.bg, color: entry.color }}>
          <Glyph size={14} />
        </span>
        <span className="ep-title">
          {entry.label}
          {editTexts.titleSuffix}
        </span>
        <button type="button" className="ep-close" title={editTexts.close} aria-label={editTexts.close} onClick={() => useCanvasStore.getState().setEditingNode(null)}>
          <X size={16} />
        </button>
      </div>
      <div className="ep-body">{Editor && <Editor key={nodeId} nodeId={nodeId} data={data} update={update} />}</div>
    </aside>
  );
}

const ownGlyphs = new Set(['Type', 'Image', 'Video', 'Music', 'FileText', 'Film']);
const editorGlyph = (_kind: NodeKind, icon: string) => kindGlyph(ownGlyphs.has(icon) ? icon : 'Type');

function RatioField({ data, update }: Pick<EditorProps, 'data' | 'update'>) {
  return (
    <EditField label={editTexts.ratio}>
      <select value={text(data.ratio) || editDefaults.ratio} onChange={(e) => update({ ratio: e.target.value })}>
        {ratioOptions.map((r) => (
          <option key={r} value={r}>
            {r}
          </option>
        ))}
      </select>
    </EditField>
  );
}

function TextEditor({ data, update }: EditorProps) {
  return (
    <>
      <EditField label={editTexts.textContent}>
        <textarea className="ep-ta-tall" value={text(data.prompt)} placeholder={editTexts.textPlaceholder} onChange={(e) => update({ prompt: e.target.value })} />
      </EditField>
      <button type="button" className="ep-btn primary" onClick={() => update({ status: 'done' })}>
        <WandSparkles size={14} />
        {editTexts.confirmText}
      </button>
    </>
  );
}

function ImageEditor({ nodeId, data, update }: EditorProps) {
  const run = useRunCommand('panel');
  return (
    <>
      <ModelSelectField kind="image" data={data} update={update} />
      <EditField label={editTexts.positivePrompt}>
        <textarea value={text(data.prompt)} placeholder={editTexts.imagePlaceholder} onChange={(e) => update({ prompt: e.target.value })} />
      </EditField>
      <EditField label={editTexts.negativePrompt}>
        <textarea value={text(data.negativePrompt)} onChange={(e) => update({ negativePrompt: e.target.value })} />
      </EditField>
      <div className="ep-row">
        <RatioField data={data} update={update} />
        <EditField label={editTexts.sref}>
          <input type="text" value={text(data.sref)} placeholder={editTexts.srefPlaceholder} onChange={(e) => update({ sref: e.target.value })} />
        </EditField>
      </div>
      <div className="ep-actions">
        <button type="button" className="ep-btn secondary" onClick={() => run('open-add-menu')}>
          {editTexts.slashCommand}
        </button>
        <button type="button" className="ep-btn primary" onClick={() => run('regenerate', { nodeId })}>
          <WandSparkles size={14} />
          {editTexts.generateImage(editCosts.image())}
        </button>
      </div>
    </>
  );
}

function VideoEditor({ nodeId, data, update }: EditorProps) {
  const run = useRunCommand('panel');
  const duration = numberOr(data.duration, editDefaults.duration);
  return (
    <>
      <ModelSelectField kind="video" data={data} update={update} />
      <EditField label={editTexts.prompt}>
        <textarea value={text(data.prompt)} placeholder={editTexts.videoPlaceholder} onChange={(e) => update({ prompt: e.target.value })} />
      </EditField>
      <div className="ep-row">
        <EditField label={editTexts.duration}>
          <select value={String(duration)} onChange={(e) => update({ duration: parseVideoDuration(e.target.value) })}>
            {videoDurationChoices.map((c) => (
              <option key={c.value} value={String(c.value)}>
                {c.label}
              </option>
            ))}
          </select>
        </EditField>
        <EditNumber label={editTexts.fps} stored={data.fps} shown={editDefaults.fps} parse={parseFps} onStore={(fps) => update({ fps })} />
      </div>
      <EditSlider
        label={editTexts.motion}
        value={numberOr(data.motionScale, editDefaults.motionScale)}
        min={0}
        max={1}
        step={0.05}
        onChange={(motionScale) => update({ motionScale })}
      />
      <EditSlider
        label={editTexts.refSimilarity}
        value={numberOr(data.refSimilarity, editDefaults.refSimilarity)}
        min={0}
        max={1}
        step={0.05}
        onChange={(refSimilarity) => update({ refSimilarity })}
      />
      <EditToggle label={editTexts.stabilize} value={data.stabilize === true} onChange={(stabilize) => update({ stabilize })} />
      <EditToggle label={editTexts.camera} value={data.cameraOn === true} onChange={(cameraOn) => update({ cameraOn })} />
      <button type="button" className="ep-btn primary" onClick={() => run('regenerate', { nodeId })}>
        <Play size={14} />
        {editTexts.generateVideo(editCosts.video(data))}
      </button>
    </>
  );
}

function AudioEditor({ nodeId, data, update }: EditorProps) {
  const run = useRunCommand('panel');
  const shownVoice = text(data.voice) || voiceOptions[0];
  return (
    <>
      <EditField label={editTexts.audioPrompt}>
        <textarea value={text(data.prompt)} placeholder={editTexts.audioPlaceholder} onChange={(e) => update({ prompt: e.target.value })} />
      </EditField>
      <EditField label={editTexts.voice}>
        {/* With no voice stored the first one shows, and choosing it stores nothing. */}
        <select value={shownVoice} onChange={(e) => e.target.value !== shownVoice && update({ voice: e.target.value })}>
          {voiceOptions.map((v) => (
            <option key={v} value={v}>
              {v}
            </option>
          ))}
        </select>
      </EditField>
      <EditSlider
        label={editTexts.speechRate}
        value={numberOr(data.speechRate, editDefaults.speechRate)}
        min={0.5}
        max={1.5}
        step={0.1}
        onChange={(speechRate) => update({ speechRate })}
      />
      <button type="button" className="ep-btn primary" onClick={() => run('regenerate', { nodeId })}>
        <WandSparkles size={14} />
        {editTexts.generateAudio(editCosts.audio())}
      </button>
    </>
  );
}

function ScriptEditor({ nodeId, data, update }: EditorProps) {
  const shots = Array.isArray(data.shots) ? data.shots : [];
  return (
    <>
      <EditField label={editTexts.scriptText}>
        <textarea className="ep-ta-short" value={text(data.scriptText)} placeholder={editTexts.scriptPlaceholder} onChange={(e) => update({ scriptText: e.target.value })} />
      </EditField>
      <div className="ep-row">
        <EditNumber label={editTexts.shotDuration} stored={data.duration} shown={editDefaults.shotDuration} parse={parseShotDuration} onStore={(duration) => update({ duration })} />
        <RatioField data={data} update={update} />
      </div>
      <EditField label={editTexts.styleTag}>
        <input type="text" value={text(data.styleTag)} onChange={(e) => update({ styleTag: e.target.value })} />
      </EditField>
      <button type="button" className="ep-btn primary" onClick={() => useCanvasStore.getState().generateShots(nodeId)}>
        <WandSparkles size={14} />
        {editTexts.makeShots}
      </button>
      {shots.length > 0 && (
        <div className="shot-table">
          <div className="st-row st-head">
            {editTexts.shotHead.map((h, i) => (
              <span key={h} className={i === 0 ? 'st-index' : undefined}>
                {h}
              </span>
            ))}
          </div>
          {shots.map((shot) => (
            <div key={shot.id} className="st-row">
              <span className="st-index">{shot.index}</span>
              <span>{shot.shotType}</span>
              <span>{shot.description}</span>
              <span>{shot.cameraMovement}</span>
            </div>
          ))}
        </div>
      )}
    </>
  );
}

const editors: Partial<Record<NodeKind, (p: EditorProps) => ReactNode>> = {
  text: TextEditor,
  image: ImageEditor,
  video: VideoEditor,
  audio: AudioEditor,
  script: ScriptEditor,
};
