import { describe, expect, it } from 'vitest';
import { defaultSkills } from '../settings/skillWorkflows';
import type { ModelConfig, ModelConfigs, Skill } from '../settings/types';
import {
  allEnabledIds,
  defaultModelSelection,
  dropdownPlacement,
  fittedPlacement,
  enabledConfigs,
  filterSkills,
  isAllSelected,
  modelSubtitle,
  toggleAllModels,
} from './pickerLogic';

const config = (id: string, enabled = true, extra: Partial<ModelConfig> = {}): ModelConfig => ({
  id,
  name: id,
  useGlobal: true,
  baseUrl: '',
  apiKey: '',
  modelId: '',
  enabled,
  ...extra,
});

describe('model selection', () => {
  const configs: ModelConfigs = {
    chat: [config('c-off', false), config('c1'), config('c2')],
    image: [config('i1')],
    video: [config('v-off', false)],
  };

  it('lists enabled configurations only, in order; a missing or all-off category is empty', () => {
    expect(enabledConfigs(configs, 'chat').map((c) => c.id)).toEqual(['c1', 'c2']);
    expect(enabledConfigs(configs, 'video')).toEqual([]);
    expect(enabledConfigs(configs, 'audio')).toEqual([]);
  });

  it('starts with the first enabled configuration of each category', () => {
    expect(defaultModelSelection(configs)).toEqual(['c1', 'i1']);
  });

  it('"全选" ticks every enabled configuration, and pressed again returns to one per category', () => {
    const start = new Set(defaultModelSelection(configs));
    expect(isAllSelected(start, configs)).toBe(false);
    const all = toggleAllModels(start, configs);
    expect([...all]).toEqual(allEnabledIds(configs));
    expect(isAllSelected(all, configs)).toBe(true);
    expect([...toggleAllModels(all, configs)]).toEqual(['c1', 'i1']);
  });

  it('"全选" is never on without any enabled configuration', () => {
    expect(isAllSelected(new Set(), { chat: [config('x', false)] })).toBe(false);
  });

  it.each([
    [config('a', true, { desc: '说明' }), '说明'],
    [config('b', true, { modelId: 'gpt-4o' }), '模型 ID: gpt-4o'],
    [config('c'), '模型 ID: 未设置'],
  ])('a row reads %#', (c, line) => {
    expect(modelSubtitle(c)).toBe(line);
  });
});

describe('skill list', () => {
  const builtins = defaultSkills();
  const mine: Skill = { id: 'skill-9', name: '我的技能', cmd: '/mine', desc: 'Mine', category: '教育', enabled: true };
  const off: Skill = { ...mine, id: 'skill-10', name: '关掉的', cmd: '/off', enabled: false };
  const skills = [...builtins, mine, off];
  const cmds = (list: Skill[]) => list.map((s) => s.cmd);

  it('case counts, blanks around the search do not', () => {
    expect(cmds(filterSkills(skills, '全部', 'promo'))).toEqual(['/promo-video']);
    expect(filterSkills(skills, '全部', 'PROMO')).toEqual([]);
    expect(cmds(filterSkills(skills, '全部', '  promo  '))).toEqual(['/promo-video']);
  });

  it('"我的" lists only skills the user added; a disabled skill is under no chip', () => {
    expect(cmds(filterSkills(skills, '我的', ''))).toEqual(['/mine']);
    for (const chip of ['全部', '我的', '教育']) expect(cmds(filterSkills(skills, chip, ''))).not.toContain('/off');
    expect(cmds(filterSkills(skills, '全部', ''))).toEqual([...cmds(builtins), '/mine']);
  });

  it('another chip lists the skills of that category', () => {
    expect(filterSkills(skills, '教育', '').every((s) => s.category === '教育')).toBe(true);
    expect(cmds(filterSkills(skills, '教育', ''))).toContain('/mine');
  });
});

describe('dropdown placement', () => {
  const box = { left: 100, top: 500, bottom: 600, width: 640 };
  it('down: 4 px below the box, as wide as it', () => {
    expect(dropdownPlacement(box, 'down', 900)).toEqual({ left: 100, width: 640, top: 604 });
  });
  it('up: its bottom 4 px above the box', () => {
    expect(dropdownPlacement(box, 'up', 900)).toEqual({ left: 100, width: 640, bottom: 404 });
  });
});

describe('fittedPlacement', () => {
  // A box from y 277 to 441 in a window 680 high: 227 px free below it, 265 px above (4 px gap, 8 px margin).
  const box = { left: 245, top: 277, bottom: 441, width: 748 };
  it.each([
    { name: 'fits below: opens down', side: 'down', height: 200, want: { top: 445, maxHeight: 227 } },
    { name: 'too tall below, fits above: flips up', side: 'down', height: 250, want: { bottom: 407, maxHeight: 265 } },
    { name: 'fits nowhere: the roomier side, capped', side: 'down', height: 428, want: { bottom: 407, maxHeight: 265 } },
    { name: 'fits above: opens up', side: 'up', height: 260, want: { bottom: 407, maxHeight: 265 } },
    { name: 'up and fits nowhere: stays up, the roomier side, capped', side: 'up', height: 500, want: { bottom: 407, maxHeight: 265 } },
  ] as const)('$name', ({ side, height, want }) => {
    const got = fittedPlacement(box, side, 680, height);
    expect(got).toEqual({ left: 245, width: 748, ...want });
  });

  it('up, too tall above and fitting below: flips down', () => {
    // 88 px free above a box near the top, 468 below.
    expect(fittedPlacement({ left: 0, top: 100, bottom: 200, width: 300 }, 'up', 680, 300)).toEqual({ left: 0, width: 300, top: 204, maxHeight: 468 });
  });

  it('in a roomy window it is the plain placement', () => {
    const b = { left: 100, top: 400, bottom: 600, width: 640 };
    expect(fittedPlacement(b, 'down', 1400, 428)).toMatchObject(dropdownPlacement(b, 'down', 1400));
    expect(fittedPlacement(b, 'up', 1400, 300)).toMatchObject(dropdownPlacement(b, 'up', 1400));
  });

  it('a box at the window\'s edge leaves no negative room', () => {
    expect(fittedPlacement({ left: 0, top: 0, bottom: 700, width: 10 }, 'down', 700, 100).maxHeight).toBe(0);
  });
});
