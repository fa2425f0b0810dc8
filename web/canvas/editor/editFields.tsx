/** The fields of the node edit drawer. */
import { useMemo, useState, type ReactNode } from 'react';
import { useSettingsStore } from '../../settings/settingsStore';
import { listCategoryModelsIn } from '../../gateway/resolve';
import type { NodeData, NodeDataPatch, NodeKind } from '../engine';
import { modelChoice, modelSelect } from './editPanelLogic';
import { editTexts } from './panelCatalogue';

export function EditField({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="ep-field">
      <span className="ep-label">{label}</span>
      {children}
    </label>
  );
}

export function EditToggle({ label, value, onChange }: { label: string; value: boolean; onChange(v: boolean): void }) {
  return (
    <div className="ep-toggle">
      <span className="ep-label">{label}</span>
      <button type="button" role="switch" aria-checked={value} aria-label={label} className={`toggle${value ? ' on' : ''}`} onClick={() => onChange(!value)}>
        <span className="toggle-knob" />
      </button>
    </div>
  );
}

export interface EditSliderProps {
  label: string;
  value: number;
  min: number;
  max: number;
  step: number;
  onChange(v: number): void;
}

export function EditSlider({ label, value, min, max, step, onChange }: EditSliderProps) {
  return (
    <label className="ep-slider">
      <span className="ep-slider-top">
        <span className="ep-label">{label}</span>
        <span className="ep-slider-value">{value}</span>
      </span>
      <input type="range" min={min} max={max} step={step} value={value} aria-label={label} onChange={(e) => onChange(parseFloat(e.target.value))} />
    </label>
  );
}

/**
 * A number field that stores each change at once through `parse`, but keeps
 * what is typed on screen until the field is left (so it can be cleared and
 * typed again); then it shows the stored value.
 */
export interface EditNumberProps {
  label: string;
  /** What the node holds (absent when unset). */
  stored: unknown;
  /** What the field shows when the node holds nothing. */
  shown: number;
  parse(text: string): number;
  onStore(v: number): void;
}

export function EditNumber({ label, stored, shown, parse, onStore }: EditNumberProps) {
  const [draft, setDraft] = useState<string | null>(null);
  return (
    <EditField label={label}>
      <input
        type="number"
        min={1}
        step={1}
        value={draft ?? String(typeof stored === 'number' ? stored : shown)}
        onChange={(e) => {
          setDraft(e.target.value);
          const v = parse(e.target.value);
          if (v !== stored) onStore(v);
        }}
        onBlur={() => setDraft(null)}
      />
    </EditField>
  );
}

export interface EditorProps {
  nodeId: string;
  data: NodeData;
  update(patch: NodeDataPatch): void;
}

export function ModelSelectField({ kind, data, update }: { kind: NodeKind; data: NodeData; update(patch: NodeDataPatch): void }) {
  const modelConfigs = useSettingsStore((s) => s.modelConfigs);
  const models = useMemo(() => listCategoryModelsIn({ modelConfigs } as Parameters<typeof listCategoryModelsIn>[0], kind), [modelConfigs, kind]);
  const { options, current } = modelSelect(kind, data, models);
  return (
    <EditField label={editTexts.model}>
      <select
        value={current}
        onChange={(e) => {
          const o = options.find((x) => x.key === e.target.value);
          if (o) update(modelChoice(o));
        }}
      >
        {options.map((o) => (
          <option key={o.key} value={o.key}>
            {o.name}
          </option>
        ))}
      </select>
    </EditField>
  );
}
