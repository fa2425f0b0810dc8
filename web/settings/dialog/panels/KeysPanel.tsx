import { Bot, Plus, Sparkles } from 'lucide-react';
import { useState } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { useSettingsStore } from '../../settingsStore';
import type { ModelCategory } from '../../types';
import { keysTexts as t, modelCategories, skillCardTexts } from '../catalogue';
import { settingsIcons } from '../icons';
import { noteSettingsRender } from '../renderProbe';
import { ENTER_ONLY, pressable } from '../kit/pressable';
import { SettingsPanelHead } from '../kit/SettingsPanelHead';
import { GlobalApiCard } from './GlobalApiCard';
import { KeptKeys } from './KeptKeys';
import { ModelConfigRow } from './ModelConfigCard';
import { SkillRow } from './SkillCard';

type KeysTab = (typeof t.tabs)[number]['key'];
const tabIcons = { models: Bot, skills: Sparkles } as const;

function KeysSubTabs({ tab, onTab }: { tab: KeysTab; onTab(tab: KeysTab): void }) {
  return (
    <div className="stg-tabs">
      {t.tabs.map((entry) => {
        const Icon = tabIcons[entry.key];
        return (
          <div
            key={entry.key}
            className={`stg-tab${tab === entry.key ? ' is-active' : ''}`}
            aria-pressed={tab === entry.key}
            {...pressable(() => onTab(entry.key), ENTER_ONLY)}
          >
            <Icon size={14} />
            {entry.label}
          </div>
        );
      })}
    </div>
  );
}

function CategoryChips({ selected, onSelect }: { selected: ModelCategory; onSelect(c: ModelCategory): void }) {
  const counts = useSettingsStore(useShallow((s) => modelCategories.map((c) => s.modelConfigs[c.key]?.length ?? 0)));
  return (
    <div className="stg-chips">
      {modelCategories.map((c, i) => {
        const Icon = settingsIcons[c.icon];
        const active = c.key === selected;
        return (
          <div
            key={c.key}
            className={`stg-chip hover-soft-bg${active ? ' is-active' : ''}`}
            title={c.desc}
            aria-pressed={active}
            {...pressable(() => onSelect(c.key), ENTER_ONLY)}
          >
            <Icon size={14} />
            {c.label}
            {counts[i]! > 0 ? <span className="stg-chip-badge">{counts[i]}</span> : null}
          </div>
        );
      })}
    </div>
  );
}

function ModelsTab() {
  const [category, setCategory] = useState<ModelCategory>('chat');
  const ids = useSettingsStore(useShallow((s) => (s.modelConfigs[category] ?? []).map((c) => c.id)));
  const entry = modelCategories.find((c) => c.key === category)!;
  return (
    <>
      <GlobalApiCard />
      <KeptKeys />
      <CategoryChips selected={category} onSelect={setCategory} />
      <div className="stg-tip">
        <Sparkles size={13} className="stg-accent" />
        {entry.desc}
      </div>
      <div className="stg-cards">
        {ids.map((id) => (
          <ModelConfigRow key={id} category={category} id={id} />
        ))}
      </div>
      <div className="stg-add hover-soft-bg" {...pressable(() => useSettingsStore.getState().addModelConfig(category), ENTER_ONLY)}>
        <Plus size={14} />
        {t.addModel(entry.label)}
      </div>
    </>
  );
}

function addSkill() {
  const d = skillCardTexts.newSkill;
  useSettingsStore.getState().addSkill({
    name: d.name,
    cmd: d.cmdPrefix + Date.now().toString(36).slice(-3),
    desc: d.desc,
    category: d.category,
    enabled: true,
  });
}

function SkillsTab() {
  const ids = useSettingsStore(useShallow((s) => s.skills.map((k) => k.id)));
  return (
    <>
      <div className="stg-tip">
        <Sparkles size={13} className="stg-accent" />
        {t.skillTip}
      </div>
      <div className="stg-cards">
        {ids.map((id) => (
          <SkillRow key={id} id={id} />
        ))}
      </div>
      <div className="stg-add hover-soft-bg" {...pressable(addSkill, ENTER_ONLY)}>
        <Plus size={14} />
        {t.addSkill}
      </div>
    </>
  );
}

/** Keys and models by category, and the skill list; starts on "模型" and "对话" each time it is shown. */
export function KeysPanel() {
  noteSettingsRender('panel:keys');
  const [tab, setTab] = useState<KeysTab>('models');
  return (
    <>
      <SettingsPanelHead title={t.title} desc={t.desc} />
      <KeysSubTabs tab={tab} onTab={setTab} />
      {tab === 'models' ? <ModelsTab /> : <SkillsTab />}
    </>
  );
}
