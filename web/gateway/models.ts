/** Model categories, resolution inputs and the resolved model record. */

import { AiError } from './aiError';
import { ownEntry } from './ownEntry';

export type ModelCategory = 'chat' | 'image' | 'video' | 'audio';

export const modelCategories: readonly ModelCategory[] = ['chat', 'image', 'video', 'audio'];

/** One configured model, as the settings hold it. */
export interface ModelConfigLike {
  id: string;
  name: string;
  desc?: string;
  useGlobal?: boolean;
  baseUrl?: string;
  apiKey?: string;
  modelId?: string;
  enabled?: boolean;
}

/** The part of the settings that resolution reads. */
export interface ModelSettings {
  modelConfigs?: Partial<Record<ModelCategory, ModelConfigLike[] | undefined>>;
  globalApi?: { baseUrl?: string; apiKey?: string };
  /** The address each key was entered for (see the settings store); a key without one goes with its address. */
  keyAddresses?: { global?: string; models?: Record<string, string> };
}

export interface ResolvedModel {
  configId: string;
  displayName: string;
  category: ModelCategory;
  realModelId: string;
  provider: 'openai-compatible' | 'mock';
  baseUrl: string;
  apiKey: string;
  isMock: boolean;
  mockReason?: string;
  fellBackFrom?: string;
  /**
   * Set when the configuration's key was entered for another address than
   * the one it would now go to: nothing may be sent, the run fails with this
   * text, and `apiKey` is empty.
   */
  keyRefusal?: string;
}

export type NodeKind =
  | 'text'
  | 'script'
  | 'image'
  | 'video'
  | 'audio'
  | 'director'
  | 'video-edit'
  | 'table';

const KIND_CATEGORY: Record<NodeKind, ModelCategory> = {
  text: 'chat',
  script: 'chat',
  director: 'chat',
  'video-edit': 'chat',
  table: 'chat',
  image: 'image',
  video: 'video',
  audio: 'audio',
};

export function kindCategory(kind: NodeKind | string): ModelCategory {
  return ownEntry<ModelCategory>(KIND_CATEGORY, kind) ?? 'chat';
}

export const categoryLabels: Record<ModelCategory, string> = {
  chat: '对话',
  image: '图片',
  video: '视频',
  audio: '音频',
};

export const modelAliases: Readonly<Record<string, string>> = {
  'gpt-4o': 'gpt-4o',
  'claude 3.5': 'claude-3-5-sonnet-20241022',
  'flux pro': 'flux-pro',
  'sdxl 1.0': 'sdxl',
  'deepseek v3': 'deepseek-chat',
};

/** Throws the refusal of a model whose key belongs to another address; called before anything is sent. */
export function assertKeyUsable(model: ResolvedModel): void {
  if (model.keyRefusal) throw new AiError('config', model.keyRefusal);
}
