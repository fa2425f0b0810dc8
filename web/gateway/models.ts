/** Model categories, resolution inputs and the resolved model record. */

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
