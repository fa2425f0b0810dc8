import { ArrowUp, Check, ChevronDown, Folder, Play, Plus, ThumbsUp, X } from 'lucide-react';
import { memo, useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';
import { createPortal } from 'react-dom';
import { useNavigate } from 'react-router';
import { ModelSkillSelector } from '../chat/ModelSkillSelector';
import { useProjectStore } from '../projects/projectStore';
import { PRODUCT_INITIAL } from '../core/catalogue';
import {
  ALL_CATEGORY,
  discoverCategories,
  discoverTexts as t,
  PROJECT_MENU,
  REFOCUS_MS,
  showcaseFor,
  showcasePrompt,
  type ShowcaseItem,
} from './catalogue';
import { createPinning } from './pinning';
import { startCanvasFromPrompt } from './startCanvas';
import './showcase.css';

/** Lets the browser report when the title is first drawn. */
const titleTiming = { elementtiming: 'dp-title' } as Record<string, string>;

interface ChosenProject {
  id: string;
  label: string;
}

/** Enter or Space acts as a click on an element that is not a button. */
const activate = (run: () => void) => (e: KeyboardEvent) => {
  if (e.key !== 'Enter' && e.key !== ' ') return;
  e.preventDefault();
  run();
};

const ShowcaseCard = memo(function ShowcaseCard({ card, onOpen }: { card: ShowcaseItem; onOpen(card: ShowcaseItem): void }) {
  const open = () => onOpen(card);
  return (
    <div className="dp-card" role="button" tabIndex={0} data-card={card.id} onClick={open} onKeyDown={activate(open)}>
      <div className="dp-thumb" style={{ background: card.color }}>
        {card.badge ? <span className="dp-badge">{card.badge}</span> : null}
        <span className="dp-play" aria-hidden="true">
          <Play size={16} fill="currentColor" />
        </span>
        <span className="dp-dur">{card.duration}</span>
      </div>
      <div className="dp-info">
        <div className="dp-card-title">{card.title}</div>
        <div className="dp-meta">
          <span className="dp-author">
            <span className="dp-avatar" style={{ background: card.color }} />
            <span className="dp-author-name">{card.author}</span>
          </span>
          <span className="dp-likes">
            <ThumbsUp size={11} />
            {card.likes}
          </span>
        </div>
      </div>
    </div>
  );
});

function ProjectMenu({
  anchor,
  width,
  chosen,
  onChoose,
  onNewProject,
  onClose,
}: {
  anchor: HTMLElement;
  width: number;
  chosen: string | null;
  onChoose(p: ChosenProject): void;
  onNewProject(): void;
  onClose(): void;
}) {
  const folders = useProjectStore((s) => s.folders);
  const menu = useRef<HTMLDivElement>(null);
  const rect = anchor.getBoundingClientRect();
  useEffect(() => {
    const onDown = (e: PointerEvent) => {
      const target = e.target as Node;
      if (menu.current?.contains(target) || anchor.contains(target)) return;
      onClose();
    };
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.key === 'Escape') onClose();
    };
    document.addEventListener('pointerdown', onDown, true);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('pointerdown', onDown, true);
      document.removeEventListener('keydown', onKey);
    };
  }, [anchor, onClose]);
  return createPortal(
    <div
      ref={menu}
      className="dp-proj-menu"
      role="menu"
      style={{ top: rect.bottom + 6, left: rect.left - 22, width, maxHeight: PROJECT_MENU.rows * PROJECT_MENU.row + 2 * PROJECT_MENU.pad }}
    >
      {folders.map((f) => (
        <button key={f.id} type="button" role="menuitem" className="dp-proj-row" onClick={() => onChoose({ id: f.id, label: f.label })}>
          <Folder size={13} strokeWidth={1.5} className="dp-proj-row-icon" />
          <span className="dp-proj-row-label">{f.label}</span>
          {chosen === f.id ? <Check size={14} className="dp-proj-row-check" /> : null}
        </button>
      ))}
      <div className="dp-proj-divider" />
      <button type="button" role="menuitem" className="dp-proj-row is-new" onClick={onNewProject}>
        <Plus size={13} className="dp-proj-new-icon" />
        <span className="dp-proj-row-label">{t.newProject}</span>
      </button>
    </div>,
    document.body,
  );
}

/** The start page: a prompt box that opens a new canvas page, and the showcase cards. */
export function DiscoverPage() {
  const navigate = useNavigate();
  const [category, setCategory] = useState<string>(ALL_CATEGORY);
  const [pinned, setPinned] = useState(false);
  const [focused, setFocused] = useState(false);
  const [text, setText] = useState('');
  const [menuOpen, setMenuOpen] = useState(false);
  const [project, setProject] = useState<ChosenProject | null>(null);
  const [menuWidth, setMenuWidth] = useState<number>(PROJECT_MENU.width);

  const scroller = useRef<HTMLDivElement>(null);
  const sticky = useRef<HTMLDivElement>(null);
  const editor = useRef<HTMLTextAreaElement>(null);
  const projectBox = useRef<HTMLDivElement>(null);
  const trigger = useRef<HTMLButtonElement>(null);
  const pinnedRef = useRef(pinned);
  pinnedRef.current = pinned;
  const refocusTimer = useRef(0);

  // Every request here opens a canvas page: have its code ready by then.
  useEffect(() => {
    const load = () => void import('../canvas/editor/CanvasPage').catch(() => {});
    if (typeof window.requestIdleCallback === 'function') {
      const handle = window.requestIdleCallback(load, { timeout: 2000 });
      return () => window.cancelIdleCallback(handle);
    }
    const handle = setTimeout(load, 200);
    return () => clearTimeout(handle);
  }, []);

  const pinning = useRef<ReturnType<typeof createPinning> | null>(null);
  useLayoutEffect(() => {
    const el = scroller.current!;
    const p = createPinning({
      scrollTop: () => el.scrollTop,
      setScrollTop: (v) => {
        el.scrollTop = v;
      },
      headerHeight: () => sticky.current?.getBoundingClientRect().height ?? 0,
      onPinned: setPinned,
      frame: (run) => requestAnimationFrame(run),
      cancelFrame: (h) => cancelAnimationFrame(h),
      after: (ms, run) => window.setTimeout(run, ms),
      cancelAfter: (h) => window.clearTimeout(h),
      onSettling: (open) => {
        if (open) el.dataset.settling = '';
        else delete el.dataset.settling;
      },
    });
    pinning.current = p;
    // The first showing's window opens with the first frame: the header's height read here
    // would force a layout of the whole page in the middle of its mount.
    const firstFrame = requestAnimationFrame(() => p.compensate());
    const onScroll = () => p.onScroll();
    el.addEventListener('scroll', onScroll, { passive: true });
    return () => {
      cancelAnimationFrame(firstFrame);
      el.removeEventListener('scroll', onScroll);
      p.dispose();
      window.clearTimeout(refocusTimer.current);
    };
  }, []);

  const open = useCallback(
    (labelSource: string, prompt: string) => {
      startCanvasFromPrompt({ labelSource, prompt, folderId: project?.id }, navigate);
    },
    [navigate, project],
  );

  const send = () => {
    const request = text.trim();
    if (!request) return;
    open(request, request);
    setText('');
  };

  const openCard = useCallback((card: ShowcaseItem) => open(card.title, showcasePrompt(card)), [open]);

  // In the compact form any click in the prompt box brings the full form back
  // and, once the text box is shown again, puts the focus into it.
  const focusWhenShown = useRef(false);
  const onShellClickCapture = () => {
    if (!pinnedRef.current) return;
    scroller.current?.scrollTo({ top: 0, behavior: 'smooth' });
    focusWhenShown.current = false;
    window.clearTimeout(refocusTimer.current);
    refocusTimer.current = window.setTimeout(() => {
      if (!pinnedRef.current) editor.current?.focus();
      // a slow scroll has not unpinned yet: focus as soon as it does
      else focusWhenShown.current = true;
    }, REFOCUS_MS);
  };
  useEffect(() => {
    if (pinned || !focusWhenShown.current) return;
    focusWhenShown.current = false;
    editor.current?.focus();
  }, [pinned]);

  const toggleMenu = () => {
    if (!menuOpen && projectBox.current) setMenuWidth(projectBox.current.getBoundingClientRect().width);
    setMenuOpen((o) => !o);
  };
  const closeMenu = useCallback(() => setMenuOpen(false), []);

  const ready = text.trim() !== '';
  const sendClass = `dp-send${ready ? ' is-ready' : ''}${ready && focused ? ' is-glow' : ''}`;
  const cards = showcaseFor(category);

  return (
    <div ref={scroller} className="dp-scroll" data-testid="discover-page">
      <div className="dp-spacer" />
      <div ref={sticky} className={`dp-sticky${pinned ? ' is-pinned' : ''}`}>
        <div className="dp-head">
          <div className="dp-title-row">
            <div className="dp-logo" aria-hidden="true">
              {PRODUCT_INITIAL}
            </div>
            <h1 className="dp-title" {...titleTiming}>
              {t.productName}
            </h1>
          </div>
          <div className="dp-subtitle">{t.subtitle}</div>
          <div
            className={`discover-input-shell${focused ? ' is-focused' : ''}${pinned ? ' is-pinned' : ''}`}
            onClickCapture={onShellClickCapture}
          >
            <div className="dp-editor" aria-hidden={pinned}>
              <textarea
                ref={editor}
                className="dp-textarea"
                rows={3}
                value={text}
                placeholder={t.placeholder}
                aria-label={t.placeholder}
                tabIndex={pinned ? -1 : 0}
                onChange={(e) => setText(e.target.value)}
                onFocus={() => setFocused(true)}
                onBlur={() => setFocused(false)}
              />
            </div>
            <div className="dp-tools">
              <span className="dp-echo">{pinned ? text : ''}</span>
              <button type="button" className="dp-round-btn" aria-label={t.attach}>
                <Plus size={16} />
              </button>
              <ModelSkillSelector dropdownPosition="down" buttonSize="md" />
              <button type="button" className={sendClass} aria-label={t.send} aria-disabled={!ready} onClick={send}>
                <ArrowUp size={16} />
              </button>
            </div>
          </div>
          <div className="dp-proj-outer">
            <div ref={projectBox} className="dp-proj-box">
              <button ref={trigger} type="button" className="dp-proj-trigger" aria-expanded={menuOpen} aria-haspopup="menu" onClick={toggleMenu}>
                <Folder size={14} className="dp-proj-icon" />
                <span className="dp-proj-label">{project?.label ?? t.chooseProject}</span>
                <ChevronDown size={12} className={`dp-proj-chevron${menuOpen ? ' is-open' : ''}`} />
              </button>
              {project ? (
                <button type="button" className="dp-proj-clear" aria-label={t.clearProject} onClick={() => setProject(null)}>
                  <X size={14} />
                </button>
              ) : null}
            </div>
          </div>
          <div className={`dp-filter${pinned ? ' is-pinned' : ''}`} role="toolbar" aria-label={t.categories}>
            {discoverCategories.map((c) => (
              <button
                key={c}
                type="button"
                className={`dp-cat discover-cat-pill${c === category ? ' active is-active' : ''}`}
                aria-pressed={c === category}
                onClick={() => setCategory(c)}
              >
                {c}
              </button>
            ))}
          </div>
        </div>
      </div>
      <div className="dp-grid-wrap">
        <div className="dp-grid">
          {cards.map((card) => (
            <ShowcaseCard key={card.id} card={card} onOpen={openCard} />
          ))}
        </div>
      </div>
      {menuOpen && trigger.current ? (
        <ProjectMenu
          anchor={trigger.current}
          width={menuWidth}
          chosen={project?.id ?? null}
          onChoose={(p) => {
            setProject(p);
            setMenuOpen(false);
          }}
          onNewProject={() => {
            // The menu goes away; the dialog gives the focus back to the picker that opened it.
            trigger.current?.focus({ preventScroll: true });
            setMenuOpen(false);
            useProjectStore.getState().setCreatingProject(true);
          }}
          onClose={closeMenu}
        />
      ) : null}
    </div>
  );
}
