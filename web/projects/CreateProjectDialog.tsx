import { Info } from 'lucide-react';
import { useRef, useState } from 'react';
import { cleanName } from '../core/names';
import { createProjectTexts as t } from './catalogue';
import { DialogFrame } from './DialogFrame';
import { useProjectStore } from './projectStore';
import './projects.css';

function CreateProjectPanel() {
  const [name, setName] = useState('');
  const field = useRef<HTMLInputElement>(null);

  const close = () => useProjectStore.getState().setCreatingProject(false);
  const ready = cleanName(name) !== '';
  const create = () => {
    if (!ready) return;
    const s = useProjectStore.getState();
    s.addFolder(cleanName(name));
    s.setCreatingProject(false);
  };

  return (
    <DialogFrame
      family="npj"
      title={t.title}
      closeLabel={t.close}
      onClose={close}
      onEnter={create}
      initialFocus={field}
      footer={
        <>
          <button type="button" className="npm-cancel-btn" onClick={close}>
            {t.cancel}
          </button>
          <button type="button" className={`npj-create-btn${ready ? ' is-ready' : ''}`} disabled={!ready} onClick={create}>
            {t.create}
          </button>
        </>
      }
    >
      <label className="npj-label" htmlFor="npj-name">
        {t.nameLabel}
      </label>
      <input
        id="npj-name"
        ref={field}
        className="npj-input"
        value={name}
        placeholder={t.namePlaceholder}
        autoComplete="off"
        onChange={(e) => setName(e.target.value)}
      />
      <div className="npj-info">
        <Info size={14} />
        <span>{t.info}</span>
      </div>
    </DialogFrame>
  );
}

/** "新建本地项目": shown while the project store's `isCreatingProject` is true; each opening starts empty. */
export function CreateProjectDialog() {
  const open = useProjectStore((s) => s.isCreatingProject);
  return open ? <CreateProjectPanel /> : null;
}
