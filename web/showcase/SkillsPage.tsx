import { Plus, Search, Sparkles, ThumbsUp } from 'lucide-react';
import { memo, useCallback, useMemo, useState, type KeyboardEvent } from 'react';
import { useNavigate } from 'react-router';
import { useCanvasLayoutStore } from '../canvas/editor/useCanvasLayoutStore';
import { useProjectStore } from '../projects/projectStore';
import { openSettings, useSettingsStore } from '../settings/settingsStore';
import {
  emptyGalleryText,
  ownSkillCards,
  sectionTitle,
  skillCardPrompt,
  skillGalleryCategories,
  skillTexts as t,
  visibleSkillCards,
  ALL_SKILLS,
  type SkillShowcaseItem,
  type SkillTab,
} from './skillGallery';
import { pageIdOfPath, startCanvasFromPrompt } from './startCanvas';
import './skills.css';

const SkillCard = memo(function SkillCard({ card, onOpen }: { card: SkillShowcaseItem; onOpen(card: SkillShowcaseItem): void }) {
  const open = () => onOpen(card);
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key !== 'Enter' && e.key !== ' ') return;
    e.preventDefault();
    open();
  };
  return (
    <div className="sk-card" role="button" tabIndex={0} data-skill={card.id} onClick={open} onKeyDown={onKeyDown}>
      <div className="sk-thumb" style={{ background: card.color }}>
        <span className="sk-tag" style={{ background: card.tagColor }}>
          {card.tag}
        </span>
      </div>
      <div className="sk-foot">
        <div className="sk-card-title">{card.title}</div>
        <div className="sk-desc">{card.desc}</div>
        <div className="sk-meta">
          <span className="sk-author">
            <span className="sk-avatar">
              <Sparkles size={8} />
            </span>
            {card.author}
          </span>
          <span className="sk-likes">
            <ThumbsUp size={10} />
            {card.likes}
          </span>
        </div>
      </div>
    </div>
  );
});

/** The skill gallery: built-in skill cards and the user's own, each opening a new canvas page. */
export function SkillsPage() {
  const navigate = useNavigate();
  const skills = useSettingsStore((s) => s.skills);
  const [tab, setTab] = useState<SkillTab>('all');
  const [category, setCategory] = useState<string>(ALL_SKILLS);
  const [search, setSearch] = useState('');

  const own = useMemo(() => ownSkillCards(skills), [skills]);
  const view = { tab, category, search };
  const cards = visibleSkillCards(view, own);

  const openCard = useCallback(
    (card: SkillShowcaseItem) => {
      startCanvasFromPrompt({ labelSource: card.title, prompt: skillCardPrompt(card), skillCmd: card.cmd }, navigate);
    },
    [navigate],
  );

  const createByChat = () => {
    const item = useProjectStore.getState().addCanvasItem(t.newSkillPage);
    useCanvasLayoutStore.getState().setInitialPrompt(t.newSkillRequest, pageIdOfPath(item.path));
    navigate(item.path);
  };

  return (
    <div className="sk-page">
      <div className="sk-head">
        <div className="sk-head-left">
          <span className="sk-title">{t.title}</span>
          <div className="sk-tabs" role="tablist">
            {(
              [
                ['all', t.tabAll],
                ['my', t.tabMy],
              ] as const
            ).map(([key, label]) => (
              <button
                key={key}
                type="button"
                role="tab"
                aria-selected={tab === key}
                className={`sk-tab${tab === key ? ' is-active' : ''}`}
                onClick={() => setTab(key)}
              >
                {label}
              </button>
            ))}
          </div>
        </div>
        <div className="sk-head-right">
          <label className="sk-search">
            <Search size={12} />
            <input value={search} placeholder={t.searchPlaceholder} onChange={(e) => setSearch(e.target.value)} />
          </label>
          <button type="button" className="sk-install" onClick={() => openSettings('keys')}>
            <Plus size={11} />
            {t.install}
          </button>
          <button type="button" className="sk-create" onClick={createByChat}>
            <Sparkles size={11} />
            {t.createByChat}
          </button>
        </div>
      </div>
      <div className="sk-cats">
        {skillGalleryCategories.map((c) => (
          <button key={c} type="button" className={`sk-cat${c === category ? ' is-active' : ''}`} onClick={() => setCategory(c)}>
            {c}
          </button>
        ))}
      </div>
      <div className="sk-content">
        <div className="sk-section-title">{sectionTitle(view)}</div>
        {cards.length === 0 ? (
          <div className="sk-empty">{emptyGalleryText(view)}</div>
        ) : (
          <div className="sk-grid">
            {cards.map((c) => (
              <SkillCard key={c.id} card={c} onOpen={openCard} />
            ))}
          </div>
        )}
      </div>
    </div>
  );
}
