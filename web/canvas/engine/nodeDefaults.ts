import {
  defaultImageNegativePrompt,
  defaultScriptStyleTag,
  defaultVoice,
  kindLabel,
  type NodeKind,
} from './catalogue';
import type { NodeData } from './types';
import { kindCategory, type ModelCategory } from '../../gateway/models';
import { listCategoryModels } from '../../gateway/resolve';

export { kindCategory, type ModelCategory };

/** A configured model as the node defaults need it. */
export interface CategoryModelEntry {
  configId: string;
  name: string;
  enabled: boolean;
}

/** The kind's configured models from the settings; none while the settings store does not exist. */
function configuredModels(kind: NodeKind): CategoryModelEntry[] {
  try {
    return listCategoryModels(kind);
  } catch {
    return [];
  }
}

/** Kinds whose new nodes take the first enabled model of their category. */
const kindsWithModelDefault: ReadonlySet<NodeKind> = new Set(['text', 'image', 'video']);

/**
 * Fresh data of a new node of a kind. `models` are the configurations of the
 * kind's category; by default they are read from the settings store.
 */
export function defaultNodeData(
  kind: NodeKind,
  models: readonly CategoryModelEntry[] = configuredModels(kind),
): NodeData {
  const data: NodeData = { kind, label: kindLabel(kind), status: 'idle' };
  if (kindsWithModelDefault.has(kind)) {
    const first = models.find((m) => m.enabled);
    if (first) {
      data.model = first.name;
      data.modelConfigId = first.configId;
    }
  }
  switch (kind) {
    case 'text':
      data.prompt = '';
      break;
    case 'image':
      Object.assign(data, { prompt: '', negativePrompt: defaultImageNegativePrompt, ratio: '16:9', sref: '' });
      break;
    case 'video':
      Object.assign(data, {
        prompt: '',
        duration: 5,
        resolution: '720p',
        fps: 24,
        motionScale: 0.3,
        refSimilarity: 0.7,
        stabilize: true,
        cameraOn: false,
      });
      break;
    case 'audio':
      Object.assign(data, { prompt: '', voice: defaultVoice, speechRate: 0.9 });
      break;
    case 'script':
      Object.assign(data, { scriptText: '', duration: 5, ratio: '16:9', styleTag: defaultScriptStyleTag, shots: [] });
      break;
    default:
      data.prompt = '';
  }
  return data;
}
