import { Check, ChevronDown, Folder, Plus, X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { newPageTexts as t } from './catalogue';
import { cleanName } from '../core/names';
import { ToggleSwitch } from '../kit/ToggleSwitch';
import { DialogFrame } from './DialogFrame';
import { useProjectStore } from './projectStore';
import '../chat/chat.css';
import './projects.css';

export interface NewCanvasPageDialogProps {
  open: boolean;
  /** Called whenever the dialog ends, created or not. */
  onClose(): void;
  /** The project to preselect, or null. */
  presetFolderId: string | null;
}

function ProjectDropdown({
  chosen,
  onChoose,
  onClose,
  button,
}: {
  chosen: string | null;
  onChoose(id: string | null): void;
  onClose(): void;
  button: HTMLElement | null;
}) {
  const folders = useProjectStore((s) => s.folders);
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const onDown = (e: MouseEvent) => {
      const target = e.target as Node;
      if (box.current?.contains(target) || button?.contains(target)) return;
      onClose();
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [onClose, button]);

  const newProject = () => {
    const s = useProjectStore.getState();
    s.addFolder(t.newProjectName(s.folders.length + 1));
    onChoose(useProjectStore.getState().folders.at(-1)!.id);
  };

  return (
    <div ref={box} className="npm-dropdown" role="listbox">
      <button type="button" className="cp-dropdown-item" onClick={newProject}>
        <Plus size={14} />
        <span>{t.newProject}</span>
      </button>
      {folders.map((f) => (
        <button
          key={f.id}
          type="button"
          role="option"
          aria-selected={f.id === chosen}
          className={`cp-dropdown-item${f.id === chosen ? ' is-selected' : ''}`}
          onClick={() => onChoose(f.id)}
        >
          <Folder size={14} />
          <span className="npm-dropdown-label">{f.label}</span>
          {f.id === chosen ? <Check size={14} className="npm-tick" /> : null}
        </button>
      ))}
      <div className="npm-separator" />
      <button type="button" className="cp-dropdown-item" onClick={() => onChoose(null)}>
        <X size={14} />
        <span>{t.clearProject}</span>
      </button>
    </div>
  );
}

function NewCanvasPagePanel({ onClose, presetFolderId }: Omit<NewCanvasPageDialogProps, 'open'>) {
  const [name, setName] = useState('');
  const [chosen, setChosen] = useState<string | null>(presetFolderId);
  const [dropdown, setDropdown] = useState(false);
  const [memory, setMemory] = useState(false);
  const [changeButton, setChangeButton] = useState<HTMLButtonElement | null>(null);
  const field = useRef<HTMLInputElement>(null);

  const chosenFolder = useProjectStore((s) => (chosen ? s.folders.find((f) => f.id === chosen) : undefined));
  const ready = cleanName(name) !== '';
  const create = () => {
    if (!ready) return;
    useProjectStore.getState().addCanvasItem(cleanName(name), chosenFolder?.id ?? null);
    onClose();
  };
  const choose = (id: string | null) => {
    setChosen(id);
    setDropdown(false);
    // The chosen entry goes away with the drop-down; the keyboard carries on from its button.
    changeButton?.focus();
  };

  return (
    <DialogFrame
      family="npm"
      title={t.title}
      closeLabel={t.close}
      onClose={onClose}
      onEnter={create}
      initialFocus={field}
      footer={
        <>
          <button type="button" className="npm-cancel-btn" onClick={onClose}>
            {t.cancel}
          </button>
          <button type="button" className={`npm-create-btn${ready ? ' is-ready' : ''}`} disabled={!ready} onClick={create}>
            {t.create}
          </button>
        </>
      }
    >
      <input
        ref={field}
        className="npm-input"
        value={name}
        placeholder={t.namePlaceholder}
        aria-label={t.namePlaceholder}
        autoComplete="off"
        onChange={(e) => setName(e.target.value)}
      />
      <div className="npm-project-row">
        <Folder size={14} />
        <span className="npm-project-name">{t.projectPrefix + (chosenFolder?.label ?? t.ungrouped)}</span>
        <span className="npm-change-wrap">
          <button
            ref={setChangeButton}
            type="button"
            className="npm-change-btn"
            aria-expanded={dropdown}
            onClick={() => setDropdown((d) => !d)}
          >
            {t.change}
            <ChevronDown size={12} />
          </button>
          {dropdown ? (
            <ProjectDropdown chosen={chosenFolder?.id ?? null} onChoose={choose} onClose={() => setDropdown(false)} button={changeButton} />
          ) : null}
        </span>
        {chosen !== null || presetFolderId !== null ? (
          <button type="button" className="npm-clear-btn" aria-label={t.clearProject} onClick={() => setChosen(null)}>
            <X size={12} />
          </button>
        ) : null}
      </div>
      <div className="npm-settings">
        <div className="npm-settings-title">{t.settings}</div>
        <div className="npm-option">
          <div>
            <div className="npm-option-title">{t.memoryTitle}</div>
            <div className="npm-option-desc">{t.memoryDesc}</div>
          </div>
          <ToggleSwitch family="npm" on={memory} label={t.memoryTitle} onToggle={() => setMemory((m) => !m)} />
        </div>
      </div>
    </DialogFrame>
  );
}

/**
 * "新建创作页": names a new canvas page and files it in a project (or under
 * 未分组). Each opening, or a new preset while open, starts afresh.
 */
export function NewCanvasPageDialog({ open, onClose, presetFolderId }: NewCanvasPageDialogProps) {
  if (!open) return null;
  return <NewCanvasPagePanel key={presetFolderId ?? ''} onClose={onClose} presetFolderId={presetFolderId} />;
}
