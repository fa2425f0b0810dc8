import { sameKeyAddress } from '../settings/keyAddress';
import { useSettingsStore } from '../settings/settingsStore';
import { gatewayText } from './catalogue';
import { demoModel } from './demo';
import { ownEntry } from './ownEntry';
import {
  categoryLabels,
  kindCategory,
  modelAliases,
  modelCategories,
  type ModelCategory,
  type ModelConfigLike,
  type ModelSettings,
  type NodeKind,
  type ResolvedModel,
} from './models';

export interface ResolveRequest {
  category: ModelCategory;
  ref?: string | null;
}

export interface CategoryModelEntry {
  configId: string;
  name: string;
  realModelId: string;
  category: ModelCategory;
  enabled: boolean;
}

const fold = (text: string | undefined) => (text ?? '').trim().toLowerCase();

function listOf(settings: ModelSettings, category: ModelCategory): ModelConfigLike[] {
  const list = settings.modelConfigs?.[category];
  return Array.isArray(list) ? list : [];
}

function allConfigs(settings: ModelSettings): ModelConfigLike[] {
  return modelCategories.flatMap((category) => listOf(settings, category));
}

/**
 * Turns a loose model reference into a callable model, reading only the given
 * settings. Falls back to a demo model, with its reason, when nothing usable is
 * configured; never throws.
 */
export function resolveModelIn(settings: ModelSettings, { category, ref }: ResolveRequest): ResolvedModel {
  const reference = (ref ?? '').trim();
  let config: ModelConfigLike | undefined;
  let fellBackFrom: string | undefined;

  if (reference) {
    config = allConfigs(settings).find((c) => c.id === reference);
    if (!config) {
      const wanted = reference.toLowerCase();
      config =
        listOf(settings, category).find((c) => fold(c.name) === wanted || fold(c.modelId) === wanted) ??
        allConfigs(settings).find((c) => fold(c.name) === wanted);
    }
  }
  if (!config) {
    config = listOf(settings, category).find((c) => c.enabled !== false);
    if (config && reference) fellBackFrom = reference;
  }
  if (!config) return demoModel(category, gatewayText.noModel(categoryLabels[category]));

  const global = settings.globalApi ?? {};
  const baseUrl = ((config.useGlobal ? global.baseUrl : config.baseUrl) ?? '').trim().replace(/\/+$/, '');
  const apiKey = ((config.useGlobal ? global.apiKey : config.apiKey) ?? '').trim();
  let realModelId = (config.modelId ?? '').trim();
  if (!realModelId && reference) realModelId = ownEntry(modelAliases, reference.toLowerCase()) ?? '';

  const missing: string[] = [];
  if (!baseUrl) missing.push('Base URL');
  if (!apiKey) missing.push('API Key');
  if (!realModelId) missing.push('模型 ID');
  if (missing.length > 0) return demoModel(category, gatewayText.modelMissing(config.name, missing));
  const refused = !keyBelongsTo(settings, config, baseUrl);

  const model: ResolvedModel = {
    configId: config.id,
    displayName: config.name,
    category,
    realModelId,
    provider: 'openai-compatible',
    baseUrl,
    apiKey: refused ? '' : apiKey,
    isMock: false,
  };
  if (fellBackFrom !== undefined) model.fellBackFrom = fellBackFrom;
  if (refused) model.keyRefusal = gatewayText.keyNotForAddress(config.name);
  return model;
}

/**
 * Whether the key a configuration would use was entered for the address it
 * would now go to. A key with no address on record goes with the address
 * beside it.
 */
export function keyBelongsTo(settings: ModelSettings, config: Pick<ModelConfigLike, 'id' | 'useGlobal' | 'baseUrl'>, baseUrl?: string): boolean {
  const bound = config.useGlobal ? settings.keyAddresses?.global : ownEntry(settings.keyAddresses?.models ?? {}, config.id);
  if (bound === undefined) return true;
  return sameKeyAddress(bound, baseUrl ?? (config.useGlobal ? settings.globalApi?.baseUrl : config.baseUrl));
}

/** Whether the global key was entered for the global address as it is now. */
export const globalKeyBelongs = (settings: ModelSettings): boolean => keyBelongsTo(settings, { id: '', useGlobal: true, baseUrl: '' });

/** Every configuration of a node kind's category, in stored order, disabled ones included. */
export function listCategoryModelsIn(settings: ModelSettings, kind: NodeKind | string): CategoryModelEntry[] {
  const category = kindCategory(kind);
  return listOf(settings, category).map((c) => ({
    configId: c.id,
    name: c.name,
    realModelId: c.modelId ?? '',
    category,
    enabled: c.enabled !== false,
  }));
}

/** The settings as they are now; read at every call, never cached. */
export function currentModelSettings(): ModelSettings {
  return useSettingsStore.getState() as unknown as ModelSettings;
}

export function resolveModel(request: ResolveRequest): ResolvedModel {
  return resolveModelIn(currentModelSettings(), request);
}

export function listCategoryModels(kind: NodeKind | string): CategoryModelEntry[] {
  return listCategoryModelsIn(currentModelSettings(), kind);
}
