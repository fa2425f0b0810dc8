/** Rules of the node edit drawer that need no view: model choices, number fields and costs. */
import { estimateGenerationCost, imageModelOptions, videoModelOptions, type NodeData, type NodeDataPatch, type NodeKind } from '../engine';
import { editDefaults } from './panelCatalogue';

export interface ModelEntry {
  configId: string;
  name: string;
}

export interface ModelOption {
  key: string;
  name: string;
}

/**
 * The drawer's model choices: the configured models of the kind's category,
 * else the fixed names; the node's own choice comes first when none matches.
 */
export function modelSelect(kind: NodeKind, data: Pick<NodeData, 'model' | 'modelConfigId'>, models: readonly ModelEntry[]): { options: ModelOption[]; current: string } {
  const options: ModelOption[] = models.length
    ? models.map((m) => ({ key: m.configId, name: m.name }))
    : (kind === 'image' ? imageModelOptions : videoModelOptions).map((name) => ({ key: name, name }));
  const current = data.modelConfigId || data.model || options[0]?.key || '';
  if (!options.some((o) => o.key === current)) options.unshift({ key: current, name: data.model || current });
  return { options, current };
}

/** What choosing a model writes: a fixed name clears a configuration chosen earlier. */
export const modelChoice = (o: ModelOption): NodeDataPatch => ({ model: o.name, modelConfigId: o.key !== o.name ? o.key : undefined });

/** A whole number of at least 1 typed into a field, or `fallback`. */
export function wholeAtLeastOne(text: string, fallback: number): number {
  const n = parseInt(text, 10);
  return Number.isFinite(n) && n >= 1 ? n : fallback;
}

export const parseFps = (text: string) => wholeAtLeastOne(text, editDefaults.fps);
export const parseShotDuration = (text: string) => wholeAtLeastOne(text, editDefaults.shotDuration);
export const parseVideoDuration = (text: string) => wholeAtLeastOne(text, editDefaults.duration);

export const numberOr = (v: unknown, fallback: number) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);

/** The credits a generate button names. */
export const editCosts = {
  image: () => estimateGenerationCost('image'),
  video: (data: Pick<NodeData, 'duration'>) => estimateGenerationCost('video', { duration: numberOr(data.duration, editDefaults.duration) }),
  audio: () => estimateGenerationCost('audio'),
};
