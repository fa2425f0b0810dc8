import { Sparkles, Trash2 } from 'lucide-react';
import { memo, useCallback } from 'react';
import { assignableSkillCategories } from '../../catalogue';
import { useSettingsStore } from '../../settingsStore';
import type { Skill } from '../../types';
import { skillCardTexts as t } from '../catalogue';
import { noteSettingsRender } from '../renderProbe';
import { AutofillDecoyForm } from '../kit/AutofillDecoyForm';
import { pressable } from '../kit/pressable';
import { SettingsInlineField } from '../kit/SettingsInlineField';
import { SettingsInput } from '../kit/SettingsInput';
import { SettingsSelect } from '../kit/SettingsSelect';
import { SettingsToggle } from '../kit/SettingsToggle';

const categoryOptions = assignableSkillCategories.map((c) => ({ label: c, value: c }));

export interface SkillCardProps {
  skill: Skill;
  onChange(patch: Partial<Skill>): void;
  onRemove(): void;
}

export const SkillCard = memo(function SkillCard({ skill, onChange, onRemove }: SkillCardProps) {
  noteSettingsRender(`skill:${skill.id}`);
  return (
    <div className="stg-card stg-skill-card" data-skill-id={skill.id}>
      <div className="stg-card-head">
        <Sparkles size={15} className="stg-accent" />
        <span className="stg-skill-name">{skill.name || t.unnamed}</span>
        {skill.builtin === true ? <span className="stg-badge">{t.builtin}</span> : null}
        <span className="stg-card-head-gap" />
        <SettingsToggle checked={skill.enabled !== false} label={t.enable} onChange={(enabled) => onChange({ enabled })} />
        {skill.builtin !== true ? (
          <div className="stg-icon-btn is-danger hover-soft-bg" title={t.remove} aria-label={t.remove} {...pressable(onRemove)}>
            <Trash2 size={14} />
          </div>
        ) : null}
      </div>
      <SettingsInlineField
        label={t.nameLabel}
        control={
          <>
            <AutofillDecoyForm />
            <SettingsInput value={skill.name} autoComplete="nope" label={t.nameLabel} placeholder={t.namePlaceholder} onChange={(name) => onChange({ name })} />
          </>
        }
      />
      <SettingsInlineField
        label={t.cmdLabel}
        control={<SettingsInput value={skill.cmd} autoComplete="nope" label={t.cmdLabel} placeholder={t.cmdPlaceholder} onChange={(cmd) => onChange({ cmd })} />}
        hint={t.cmdDesc(skill.cmd)}
      />
      <SettingsInlineField
        label={t.categoryLabel}
        control={<SettingsSelect value={skill.category} options={categoryOptions} label={t.categoryLabel} onChange={(category) => onChange({ category })} />}
      />
      <SettingsInlineField
        label={t.descLabel}
        control={<SettingsInput value={skill.desc} autoComplete="nope" label={t.descLabel} placeholder={t.descPlaceholder} onChange={(desc) => onChange({ desc })} />}
      />
    </div>
  );
});

/** A skill as the store holds it, with its edits bound to it. */
export function SkillRow({ id }: { id: string }) {
  const skill = useSettingsStore((s) => s.skills.find((k) => k.id === id));
  const onChange = useCallback((patch: Partial<Skill>) => useSettingsStore.getState().updateSkill(id, patch), [id]);
  const onRemove = useCallback(() => useSettingsStore.getState().removeSkill(id), [id]);
  return skill ? <SkillCard skill={skill} onChange={onChange} onRemove={onRemove} /> : null;
}
