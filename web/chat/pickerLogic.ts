/** The model and skill picker's rules, apart from its view. */
import type { ModelCategory, ModelConfig, ModelConfigs, Skill } from '../settings/types';
import { modelPickerCategories, pickerTexts } from './catalogue';

const categories = (): readonly ModelCategory[] => modelPickerCategories.map((c) => c.key);

/** The configurations a tab lists: those not switched off, in the settings' order. */
export const enabledConfigs = (configs: ModelConfigs, category: ModelCategory): ModelConfig[] =>
  (configs[category] ?? []).filter((c) => c.enabled !== false);

/** Every enabled configuration of the four tabs. */
export const allEnabledIds = (configs: ModelConfigs): string[] =>
  categories().flatMap((c) => enabledConfigs(configs, c).map((m) => m.id));

/** The first enabled configuration of each tab, in tab order. */
export const defaultModelSelection = (configs: ModelConfigs): string[] =>
  categories().flatMap((c) => {
    const first = enabledConfigs(configs, c)[0];
    return first ? [first.id] : [];
  });

/** "全选" is on when every enabled configuration is ticked, and there is at least one. */
export function isAllSelected(selected: ReadonlySet<string>, configs: ModelConfigs): boolean {
  const total = allEnabledIds(configs).length;
  return total !== 0 && selected.size === total;
}

/** "全选" pressed: back to one per tab when it was on, else every enabled configuration. */
export const toggleAllModels = (selected: ReadonlySet<string>, configs: ModelConfigs): Set<string> =>
  new Set(isAllSelected(selected, configs) ? defaultModelSelection(configs) : allEnabledIds(configs));

/** The second line of a model row: its description, else its model id. */
export const modelSubtitle = (c: ModelConfig): string =>
  c.desc ? c.desc : pickerTexts.modelIdPrefix + (c.modelId || pickerTexts.modelIdUnset);

/**
 * The skills the list shows: enabled ones, of the chip's category ("全部":
 * all, "我的": those the user added), whose name, command or description
 * holds the trimmed search text exactly (case counts).
 */
export function filterSkills(skills: readonly Skill[], category: string, search: string): Skill[] {
  const q = search.trim();
  return skills.filter((s) => {
    if (s.enabled === false) return false;
    if (category === pickerTexts.mineCategory) {
      if (s.builtin === true) return false;
    } else if (category !== pickerTexts.allCategory && s.category !== category) return false;
    return !q || s.name.includes(q) || s.cmd.includes(q) || s.desc.includes(q);
  });
}

export type DropdownSide = 'up' | 'down';

export interface Box {
  left: number;
  top: number;
  bottom: number;
  width: number;
}

/**
 * Where a dropdown stands, fixed to the window: as wide as the box, 4 px
 * below or above it, and no taller than the room on that side.
 */
export type Placement = { left: number; width: number; maxHeight?: number } & ({ top: number } | { bottom: number });

export const DROPDOWN_GAP = 4;
/** The least distance a dropdown keeps from the window's top and bottom edges. */
export const WINDOW_MARGIN = 8;

export function dropdownPlacement(box: Box, side: DropdownSide, windowHeight: number): Placement {
  return side === 'down'
    ? { left: box.left, width: box.width, top: box.bottom + DROPDOWN_GAP }
    : { left: box.left, width: box.width, bottom: windowHeight - box.top + DROPDOWN_GAP };
}

/**
 * The placement of a dropdown of natural height `height` that keeps it inside
 * the window: on its own side when it fits there, else on the other side when
 * it fits there, else on the side with more room, its height capped to that
 * room (its list then scrolls, its head and foot stay in view).
 */
export function fittedPlacement(box: Box, side: DropdownSide, windowHeight: number, height: number): Placement {
  const room = (s: DropdownSide) => Math.max(0, s === 'down' ? windowHeight - box.bottom - DROPDOWN_GAP - WINDOW_MARGIN : box.top - DROPDOWN_GAP - WINDOW_MARGIN);
  const other: DropdownSide = side === 'down' ? 'up' : 'down';
  const chosen = height <= room(side) ? side : height <= room(other) || room(other) > room(side) ? other : side;
  return { ...dropdownPlacement(box, chosen, windowHeight), maxHeight: room(chosen) };
}
