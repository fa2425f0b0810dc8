import { ArrowUp, Clock, Columns2, GripVertical, Loader2, Plus, Search, X } from 'lucide-react';
import {
  forwardRef,
  useEffect,
  useRef,
  useState,
  type ChangeEvent,
  type HTMLAttributes,
  type KeyboardEvent,
  type PointerEvent,
} from 'react';
import { useMatch } from 'react-router';
import { useCanvasStore, type NodeKind } from '../canvas/engine';
import { runCanvasCommand } from '../canvas/editor/commandContext';
import { LayoutModeMenu } from '../canvas/editor/LayoutModeMenu';
import { useCanvasLayoutStore } from '../canvas/editor/useCanvasLayoutStore';
import { useNoticeStore } from '../core/noticeStore';
import { renderCounter } from '../core/testHooks';
import { CHAT_PANEL_DEFAULT_PAGE_KEY, NEW_CONVERSATION_TITLE, panelTexts as t } from './catalogue';
import { kindName, runChatSend } from './chatSend';
import { useChatStateStore, type ChatNodeRef, type Conversation } from './chatStateStore';
import { closedMention, mentionAfterInput, mentionRows, nodeStateText, referenceOf, textAfterPick, withReference, type MentionState } from './mentions';
import { MessageList } from './MessageList';
import { ModelSkillSelector } from './ModelSkillSelector';
import { uploadToCanvas } from './upload';
import './chat.css';

export interface ChatCopilotPanelProps {
  /** The page's label in the project tree. */
  title?: string;
  onDragStart?: (e: PointerEvent) => void;
}

const NO_CONVERSATIONS: Conversation[] = [];

/** Counts renders of the panel when a test or benchmark asks. */
const noteRender = renderCounter('chatRenders');

/** Enter or Space acts as a click on an element that is not a button. */
const activate = (run: () => void) => (e: KeyboardEvent) => {
  if (e.key !== 'Enter' && e.key !== ' ') return;
  e.preventDefault();
  run();
};

const LayoutButton = forwardRef<HTMLButtonElement, HTMLAttributes<HTMLButtonElement>>(function LayoutButton(props, ref) {
  return (
    <button {...props} ref={ref} type="button" className="cp-icon-btn" title={t.layout} aria-label={t.layout}>
      <Columns2 size={14} />
    </button>
  );
});

/** The page key of the route: its canvas page id, or "default". */
function usePageKey(): string {
  const match = useMatch('/canvas/:id');
  return match?.params.id || CHAT_PANEL_DEFAULT_PAGE_KEY;
}

/** Posts the initial prompt meant for this page, creating the first conversation when there is none. */
function useOpening(pageKey: string, title: string | undefined) {
  useEffect(() => {
    const chat = useChatStateStore.getState();
    const layout = useCanvasLayoutStore.getState();
    // Only this page's own request; another page's stays where it is.
    const pending = layout.initialPromptPageId === pageKey ? layout.initialPrompt : '';
    if (chat.getConversations(pageKey).length === 0) {
      const id = chat.createConversation(pageKey, title || pending || undefined);
      const prompt = layout.takeInitialPrompt(pageKey);
      if (prompt) chat.addMessage(pageKey, id, { role: 'user', content: prompt });
      return;
    }
    const prompt = layout.takeInitialPrompt(pageKey);
    const active = chat.getActiveConversation(pageKey);
    if (prompt && active) chat.addMessage(pageKey, active.id, { role: 'user', content: prompt });
    // title is read at opening only
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [pageKey]);
}

function ConversationList({ pageKey, conversations, activeId, onClose }: { pageKey: string; conversations: Conversation[]; activeId: string | null; onClose(): void }) {
  const [search, setSearch] = useState('');
  const chat = useChatStateStore.getState;
  return (
    <div className="cp-conv-list" role="dialog" aria-label={t.history}>
      <div className="cp-conv-search">
        <Search size={12} />
        <input value={search} placeholder={t.searchConversations} onChange={(e) => setSearch(e.target.value)} />
      </div>
      <div className="cp-conv-scroll">
        {conversations.length === 0 ? <div className="cp-conv-none">{t.noConversations}</div> : null}
        {conversations.map((c) => {
          const choose = () => {
            chat().setActiveConversation(pageKey, c.id);
            onClose();
          };
          const active = c.id === activeId;
          return (
            <div key={c.id} className={`cp-conv-item${active ? ' active' : ''}`} role="button" tabIndex={0} onClick={choose} onKeyDown={activate(choose)}>
              <div className="cp-conv-text">
                <div className="cp-conv-name">{c.title}</div>
                <div className="cp-conv-sub">
                  {c.messages.length ? t.messageCount(c.messages.length) : t.emptyConversation}
                  {active ? <span className="cp-conv-tag">{t.openTag}</span> : null}
                </div>
              </div>
              <button
                type="button"
                className="cp-conv-del"
                aria-label={t.deleteConversation}
                onClick={(e) => {
                  e.stopPropagation();
                  chat().deleteConversation(pageKey, c.id);
                }}
                onKeyDown={(e) => e.stopPropagation()}
              >
                <X size={12} />
              </button>
            </div>
          );
        })}
      </div>
      <button
        type="button"
        className="cp-conv-new"
        onClick={() => {
          chat().createConversation(pageKey, NEW_CONVERSATION_TITLE);
          onClose();
        }}
      >
        <Plus size={12} />
        {t.newConversation}
      </button>
    </div>
  );
}

/** The chat side of the canvas page. */
export function ChatCopilotPanel({ title, onDragStart }: ChatCopilotPanelProps) {
  noteRender('panel');
  const pageKey = usePageKey();
  const mode = useCanvasLayoutStore((s) => s.layoutMode);
  const side = useCanvasLayoutStore((s) => s.panelPosition);
  const conversations = useChatStateStore((s) => s.conversationsByPage[pageKey] ?? NO_CONVERSATIONS);
  const activeId = useChatStateStore((s) => s.activeConvByPage[pageKey]);
  const active = !activeId ? (conversations[0] ?? null) : (conversations.find((c) => c.id === activeId) ?? null);

  const [input, setInput] = useState('');
  const [historyOpen, setHistoryOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const [refs, setRefs] = useState<ChatNodeRef[]>([]);
  const [mention, setMention] = useState<MentionState>(closedMention);
  const textBox = useRef<HTMLTextAreaElement>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const busyRef = useRef(false);

  useOpening(pageKey, title);

  if (mode === 'canvas-only') return null;

  const send = async () => {
    const text = input.trim();
    const conversation = useChatStateStore.getState().getActiveConversation(pageKey);
    if (!text || !conversation || busyRef.current) return;
    const sentRefs = refs;
    setInput('');
    setRefs([]);
    setMention(closedMention);
    busyRef.current = true;
    setBusy(true);
    try {
      await runChatSend({ pageKey, conversationId: conversation.id, text, refs: sentRefs }, { canvas: useCanvasStore, route: (name, target) => runCanvasCommand(name, 'chat', target) });
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  const onChange = (e: ChangeEvent<HTMLTextAreaElement>) => {
    const text = e.target.value;
    setInput(text);
    setMention((m) => mentionAfterInput(m, text, () => useCanvasStore.getState().nodes));
  };

  const rows = mention.open ? mentionRows(mention.snapshot, mention.query) : [];
  const pick = (index: number) => {
    const node = rows[index];
    if (!node) return;
    const ref = referenceOf(node);
    setInput((text) => textAfterPick(text, mention.start, ref.label));
    setRefs((list) => withReference(list, ref));
    setMention(closedMention);
    requestAnimationFrame(() => textBox.current?.focus());
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (mention.open) {
      if (e.key === 'Escape') {
        e.preventDefault();
        setMention(closedMention);
        return;
      }
      if (e.key === 'Enter' && !e.shiftKey) {
        e.preventDefault();
        pick(0);
        return;
      }
      return;
    }
    if (e.key === 'Enter' && !e.shiftKey) {
      e.preventDefault();
      void send();
    }
  };

  const onFiles = async (e: ChangeEvent<HTMLInputElement>) => {
    const files = [...(e.target.files ?? [])];
    const el = e.target;
    try {
      await uploadToCanvas(files, useCanvasStore);
    } catch (error) {
      console.error('[chat] upload failed', error);
      useNoticeStore.getState().push({ tone: 'error', title: t.uploadFailed, detail: error instanceof Error ? error.message : String(error) });
    } finally {
      el.value = '';
    }
  };

  const ready = input.trim() !== '' && !busy;
  const shownTitle = active?.title || title || NEW_CONVERSATION_TITLE;

  return (
    <div className={`cp-panel cp-root${side === 'left' ? ' is-left' : ''}`} data-testid="chat-panel">
      <div className="cp-header">
        <span className="cp-drag-handle" title={t.dragHandle} onPointerDown={onDragStart}>
          <GripVertical size={14} />
        </span>
        <span className="cp-conv-title" role="button" tabIndex={0} onClick={() => setHistoryOpen((o) => !o)} onKeyDown={activate(() => setHistoryOpen((o) => !o))}>
          {shownTitle}
        </span>
        <button
          type="button"
          className="cp-icon-btn"
          title={t.newConversation}
          aria-label={t.newConversation}
          onClick={() => {
            useChatStateStore.getState().createConversation(pageKey, NEW_CONVERSATION_TITLE);
            setHistoryOpen(false);
          }}
        >
          <Plus size={14} />
        </button>
        <button
          type="button"
          className={`cp-icon-btn${historyOpen ? ' active' : ''}`}
          title={t.history}
          aria-label={t.history}
          aria-expanded={historyOpen}
          onClick={() => setHistoryOpen((o) => !o)}
        >
          <Clock size={14} />
        </button>
        <LayoutModeMenu trigger={<LayoutButton />} />
      </div>
      {historyOpen ? <ConversationList pageKey={pageKey} conversations={conversations} activeId={active?.id ?? null} onClose={() => setHistoryOpen(false)} /> : null}
      <MessageList conversation={active} />
      <div className="cp-input-area">
        <div className="cp-input-box">
          {mention.open ? (
            <div className="cp-mention" role="listbox" aria-label={t.mentionHead} onMouseDown={(e) => e.preventDefault()}>
              <div className="cp-mention-head">{t.mentionHead}</div>
              <div className="cp-mention-rows">
                {rows.length === 0 ? <div className="cp-mention-none">{t.mentionNone}</div> : null}
                {rows.map((n, i) => (
                  <div key={n.id} className="cp-mention-row" role="option" aria-selected={i === 0} onClick={() => pick(i)}>
                    <span className="cp-mention-kind">{kindName(n.data.kind as NodeKind)}</span>
                    <span className="cp-mention-label">{n.data.label || t.unnamedNode}</span>
                    <span className="cp-mention-state">{nodeStateText(n.data.status)}</span>
                  </div>
                ))}
              </div>
            </div>
          ) : null}
          {refs.length ? (
            <div className="cp-refs">
              {refs.map((r) => (
                <span key={r.id} className="cp-ref-chip">
                  @{r.label}
                  <button type="button" className="cp-ref-x" title={t.removeRef} aria-label={t.removeRef} onClick={() => setRefs((list) => list.filter((x) => x.id !== r.id))}>
                    ×
                  </button>
                </span>
              ))}
            </div>
          ) : null}
          <textarea
            ref={textBox}
            className="cp-textarea"
            rows={2}
            value={input}
            placeholder={t.placeholder}
            aria-label={t.placeholder}
            onChange={onChange}
            onKeyDown={onKeyDown}
            onBlur={() => setMention(closedMention)}
          />
          <div className="cp-input-row">
            <button type="button" className="cp-round-btn" title={t.upload} aria-label={t.upload} onClick={() => fileInput.current?.click()}>
              <Plus size={16} />
            </button>
            <input ref={fileInput} type="file" accept="image/*,video/*,audio/*" multiple hidden onChange={onFiles} data-testid="chat-upload" />
            <ModelSkillSelector dropdownPosition="up" buttonSize="sm" />
            <button type="button" className={`cp-send-btn ${ready ? 'is-enabled' : 'is-disabled'}`} aria-label={t.send} aria-disabled={!ready} onClick={() => void send()}>
              {busy ? <Loader2 size={16} className="cp-spin" /> : <ArrowUp size={16} />}
            </button>
          </div>
        </div>
        <div className="cp-legal">{t.notice}</div>
      </div>
    </div>
  );
}
