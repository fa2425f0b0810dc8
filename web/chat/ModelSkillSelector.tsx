import { Box, Check, Search, Sparkles } from 'lucide-react';
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type ReactNode, type SyntheticEvent } from 'react';
import { createPortal } from 'react-dom';
import { useMatch } from 'react-router';
import { useSettingsStore } from '../settings/settingsStore';
import type { ModelCategory } from '../settings/types';
import { modelPickerCategories, PICKER_DEFAULT_PAGE_KEY, pickerTexts as t } from './catalogue';
import { useChatStateStore } from './chatStateStore';
import {
  defaultModelSelection,
  dropdownPlacement,
  enabledConfigs,
  fittedPlacement,
  filterSkills,
  isAllSelected,
  modelSubtitle,
  toggleAllModels,
  type DropdownSide,
  type Placement,
} from './pickerLogic';
import { ToggleSwitch } from '../kit/ToggleSwitch';
import './chat.css';

export interface ModelSkillSelectorProps {
  /** The side of the prompt box on which the dropdowns open. */
  dropdownPosition?: DropdownSide;
  buttonSize?: 'md' | 'sm';
}

/** The prompt boxes the dropdowns line up with: the start page's and the chat panel's. */
const HOST_BOX = '.discover-input-shell, .cp-input-box';

type Open = 'model' | 'skill' | null;

const stop = (e: SyntheticEvent) => e.stopPropagation();

/** Enter or Space on a focusable row acts as a click. */
const activate = (run: () => void) => (e: KeyboardEvent) => {
  if (e.key !== 'Enter' && e.key !== ' ') return;
  e.preventDefault();
  run();
};

interface DropdownProps {
  kind: 'model' | 'skill';
  place: Placement;
  /** Called once, before the dropdown is first painted, with its natural height. */
  onMeasure(height: number): void;
  onRef(el: HTMLDivElement | null): void;
  children: ReactNode;
}

function Dropdown({ kind, place, onMeasure, onRef, children }: DropdownProps) {
  const self = useRef<HTMLDivElement | null>(null);
  useLayoutEffect(() => {
    if (self.current) onMeasure(self.current.offsetHeight);
    // Measured once per opening.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return createPortal(
    <div
      ref={(el) => {
        self.current = el;
        onRef(el);
      }}
      className={`ms-dropdown ms-dropdown-portal ms-${kind}`}
      role="dialog"
      aria-label={kind === 'model' ? t.model : t.skill}
      style={place}
      // The dropdown floats over the page; what happens in it is not a press in the prompt box it belongs to.
      onClick={stop}
      onMouseDown={stop}
      onPointerDown={stop}
      onKeyDown={stop}
    >
      {children}
    </div>,
    document.body,
  );
}

/**
 * "模型" and "Skill" under a prompt box. The model ticks are the picker's own
 * display; the skill picked is stored as the page's pending skill.
 */
export function ModelSkillSelector({ dropdownPosition = 'up', buttonSize = 'md' }: ModelSkillSelectorProps) {
  const pageKey = useMatch('/canvas/:id')?.params.id ?? PICKER_DEFAULT_PAGE_KEY;
  const modelConfigs = useSettingsStore((s) => s.modelConfigs);
  const skills = useSettingsStore((s) => s.skills);
  const skillCategories = useSettingsStore((s) => s.skillCategories);

  const [open, setOpen] = useState<Open>(null);
  const [place, setPlace] = useState<Placement | null>(null);
  const [tab, setTab] = useState<ModelCategory>('chat');
  const [selected, setSelected] = useState<ReadonlySet<string>>(() => new Set(defaultModelSelection(useSettingsStore.getState().modelConfigs)));
  const [category, setCategory] = useState<string>(t.allCategory);
  const [search, setSearch] = useState('');
  const [chosen, setChosen] = useState<string | null>(null);

  const anchor = useRef<HTMLDivElement>(null);
  const dropdown = useRef<HTMLDivElement | null>(null);

  const hostBox = () => {
    const el = anchor.current!;
    return (el.closest(HOST_BOX) ?? el).getBoundingClientRect();
  };
  const toggle = (which: 'model' | 'skill') => {
    if (open === which) {
      setOpen(null);
      return;
    }
    setPlace(dropdownPlacement(hostBox(), dropdownPosition, window.innerHeight));
    setOpen(which);
  };
  // Once its natural height is known (before it is painted) the dropdown takes a place inside the window.
  const fit = (height: number) => setPlace(fittedPlacement(hostBox(), dropdownPosition, window.innerHeight, height));

  useEffect(() => {
    if (!open) return;
    const inside = (target: EventTarget | null) =>
      target instanceof Node && (anchor.current?.contains(target) || dropdown.current?.contains(target));
    const onPress = (e: PointerEvent) => {
      if (!inside(e.target)) setOpen(null);
    };
    const onScroll = (e: Event) => {
      if (!(e.target instanceof Node && dropdown.current?.contains(e.target))) setOpen(null);
    };
    document.addEventListener('pointerdown', onPress, true);
    document.addEventListener('scroll', onScroll, true);
    return () => {
      document.removeEventListener('pointerdown', onPress, true);
      document.removeEventListener('scroll', onScroll, true);
    };
  }, [open]);

  const toggleModel = (id: string) =>
    setSelected((s) => {
      const next = new Set(s);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  const pickSkill = (cmd: string) => {
    setChosen(cmd);
    setOpen(null);
    try {
      useChatStateStore.getState().setSkillCmd(pageKey, cmd);
    } catch {
      /* the pick stays shown; storing it is best effort */
    }
  };

  const allOn = isAllSelected(selected, modelConfigs);
  const models = enabledConfigs(modelConfigs, tab);
  const shownSkills = filterSkills(skills, category, search);
  const iconSize = buttonSize === 'sm' ? 13 : 16;

  return (
    <div ref={anchor} className={`ms-anchor is-${buttonSize}`}>
      <button type="button" className="ms-trigger" aria-expanded={open === 'model'} onClick={() => toggle('model')}>
        <Box size={iconSize} className={open === 'model' ? 'is-on' : undefined} />
        <span className={`ms-label${open === 'model' ? ' is-on' : ''}`}>{t.model}</span>
      </button>
      <button type="button" className="ms-trigger" aria-expanded={open === 'skill'} onClick={() => toggle('skill')}>
        <Sparkles size={iconSize} className={open === 'skill' ? 'is-on' : undefined} />
        <span className={`ms-label${open === 'skill' ? ' is-on' : ''}`}>{t.skill}</span>
      </button>

      {open === 'model' && place ? (
        <Dropdown kind="model" place={place} onMeasure={fit} onRef={(el) => (dropdown.current = el)}>
          <div className="ms-head">
            <span className="ms-title">{t.model}</span>
            <label className="ms-all">
              <span>{t.selectAll}</span>
              <ToggleSwitch family="ms" on={allOn} label={t.selectAll} onToggle={() => setSelected((s) => toggleAllModels(s, modelConfigs))} />
            </label>
          </div>
          <div className="ms-tabs" role="tablist">
            {modelPickerCategories.map((c) => (
              <button
                key={c.key}
                type="button"
                role="tab"
                aria-selected={tab === c.key}
                className={`ms-tab${tab === c.key ? ' is-active' : ''}`}
                onClick={() => setTab(c.key)}
              >
                {c.label}
              </button>
            ))}
          </div>
          <div className="ms-list" role="listbox" aria-multiselectable="true">
            {models.length === 0 ? (
              <div className="ms-empty">{t.noModels}</div>
            ) : (
              models.map((m) => (
                <div
                  key={m.id}
                  className={`ms-row${selected.has(m.id) ? ' is-selected' : ''}`}
                  role="option"
                  aria-selected={selected.has(m.id)}
                  tabIndex={0}
                  onClick={() => toggleModel(m.id)}
                  onKeyDown={activate(() => toggleModel(m.id))}
                >
                  <div className="ms-row-text">
                    <div className="ms-row-name">{m.name}</div>
                    <div className="ms-row-desc">{modelSubtitle(m)}</div>
                  </div>
                  {selected.has(m.id) ? <Check size={14} className="ms-check" /> : null}
                </div>
              ))
            )}
          </div>
        </Dropdown>
      ) : null}

      {open === 'skill' && place ? (
        <Dropdown kind="skill" place={place} onMeasure={fit} onRef={(el) => (dropdown.current = el)}>
          <div className="ms-head">
            <span className="ms-title">{t.skill}</span>
            <label className="ms-search">
              <Search size={13} />
              <input value={search} placeholder={t.skillSearch} onChange={(e) => setSearch(e.target.value)} />
            </label>
          </div>
          <div className="ms-chips" role="tablist">
            {skillCategories.map((c) => (
              <button
                key={c}
                type="button"
                role="tab"
                aria-selected={category === c}
                className={`ms-chip${category === c ? ' is-active' : ''}`}
                onClick={() => setCategory(c)}
              >
                {c}
              </button>
            ))}
          </div>
          <div className="ms-list" role="listbox">
            {shownSkills.length === 0 ? (
              <div className="ms-empty">{t.noSkills}</div>
            ) : (
              shownSkills.map((s) => (
                <div
                  key={s.id}
                  className={`ms-row${chosen === s.cmd ? ' is-selected' : ''}`}
                  role="option"
                  aria-selected={chosen === s.cmd}
                  tabIndex={0}
                  onClick={() => pickSkill(s.cmd)}
                  onKeyDown={activate(() => pickSkill(s.cmd))}
                >
                  <div className="ms-row-text">
                    <div className="ms-row-name">{s.name}</div>
                    <div className="ms-row-desc">{s.desc}</div>
                  </div>
                  {chosen === s.cmd ? <Check size={14} className="ms-check" /> : null}
                </div>
              ))
            )}
          </div>
          <div className="ms-foot">
            <span className="ms-more">{t.exploreMore}</span>
            <span className="ms-create">{t.createSkill}</span>
          </div>
        </Dropdown>
      ) : null}
    </div>
  );
}
