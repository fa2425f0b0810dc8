import { create } from 'zustand';
import type { NodeKind } from '../canvas/engine/catalogue';
import { plainRandomId } from '../core/ids';
import { lateStore } from '../core/lateStore';
import { isPlainObject, persisted } from '../core/persistedStore';
import { exposeForTests } from '../core/testHooks';
import { CHAT_LABEL, CHAT_STORAGE_KEY, NEW_CONVERSATION_TITLE } from './catalogue';

/** A canvas node the user referred to with "@". */
export interface ChatNodeRef {
  id: string;
  label: string;
  kind: NodeKind;
}

export interface ChatMessage {
  role: 'user' | 'assistant';
  content: string;
  /** Only user messages carry it, and only when they referred to nodes. */
  refs?: ChatNodeRef[];
  id: string;
  timestamp: number;
}

export interface Conversation {
  id: string;
  title: string;
  /** Oldest first. */
  messages: ChatMessage[];
  createdAt: number;
}

export type NewChatMessage = Pick<ChatMessage, 'role' | 'content' | 'refs'>;

export interface ChatStateFields {
  /** Newest conversation first. */
  conversationsByPage: Record<string, Conversation[]>;
  /** "" stands for no choice. */
  activeConvByPage: Record<string, string>;
  skillCmdByPage: Record<string, string | null>;
}

export interface ChatState extends ChatStateFields {
  getConversations(pageKey: string): Conversation[];
  getActiveConversation(pageKey: string): Conversation | null;
  createConversation(pageKey: string, title?: string): string;
  deleteConversation(pageKey: string, conversationId: string): void;
  setActiveConversation(pageKey: string, conversationId: string): void;
  addMessage(pageKey: string, conversationId: string, message: NewChatMessage): void;
  setSkillCmd(pageKey: string, cmd: string | null): void;
  getSkillCmd(pageKey: string): string | null;
}

const NONE: Conversation[] = [];

// Restoring what storage holds.

const isText = (value: unknown): value is string => typeof value === 'string';
const isTime = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

/**
 * Checks the stored chat state map by map: a member that is not a map falls
 * back to an empty one; a conversation or message without its text id (or a
 * message without role and content) is dropped; a missing title becomes
 * "新对话". `complete` is false when anything had to go.
 */
export function repairStoredChatState(stored: unknown): { state: Partial<ChatStateFields>; complete: boolean } {
  if (!isPlainObject(stored)) return { state: {}, complete: false };
  let complete = true;
  const lose = () => {
    complete = false;
  };

  const ref = (value: unknown): ChatNodeRef | null => {
    if (!isPlainObject(value) || !isText(value.id) || !isText(value.label) || !isText(value.kind)) return (lose(), null);
    return { id: value.id, label: value.label, kind: value.kind as NodeKind };
  };
  const message = (value: unknown): ChatMessage | null => {
    if (
      !isPlainObject(value) ||
      !isText(value.id) ||
      (value.role !== 'user' && value.role !== 'assistant') ||
      !isText(value.content)
    ) {
      return (lose(), null);
    }
    const out: ChatMessage = { role: value.role, content: value.content, id: value.id, timestamp: 0 };
    if (isTime(value.timestamp)) out.timestamp = value.timestamp;
    else lose();
    if (value.refs !== undefined) {
      if (Array.isArray(value.refs)) out.refs = value.refs.map(ref).filter((r): r is ChatNodeRef => r !== null);
      else lose();
    }
    // keep the field order of a fresh message
    const { role, content, refs, id, timestamp } = out;
    return refs ? { role, content, refs, id, timestamp } : { role, content, id, timestamp };
  };
  const conversation = (value: unknown): Conversation | null => {
    if (!isPlainObject(value) || !isText(value.id)) return (lose(), null);
    if (!isText(value.title) || !Array.isArray(value.messages) || !isTime(value.createdAt)) lose();
    return {
      id: value.id,
      title: isText(value.title) ? value.title : NEW_CONVERSATION_TITLE,
      messages: Array.isArray(value.messages) ? value.messages.map(message).filter((m): m is ChatMessage => m !== null) : [],
      createdAt: isTime(value.createdAt) ? value.createdAt : 0,
    };
  };
  const map = <V>(value: unknown, entry: (v: unknown) => V | undefined): Record<string, V> => {
    if (!isPlainObject(value)) return (lose(), {});
    const out: Record<string, V> = {};
    for (const [key, v] of Object.entries(value)) {
      const kept = entry(v);
      if (kept === undefined) lose();
      else out[key] = kept;
    }
    return out;
  };

  const state: Partial<ChatStateFields> = {};
  if ('conversationsByPage' in stored) {
    state.conversationsByPage = map(stored.conversationsByPage, (list) =>
      Array.isArray(list) ? list.map(conversation).filter((c): c is Conversation => c !== null) : undefined,
    );
  }
  if ('activeConvByPage' in stored) {
    state.activeConvByPage = map(stored.activeConvByPage, (id) => (isText(id) ? id : undefined));
  }
  if ('skillCmdByPage' in stored) {
    state.skillCmdByPage = map(stored.skillCmdByPage, (cmd) => (isText(cmd) || cmd === null ? cmd : undefined));
  }
  return { state, complete };
}

/** A chat id: 8 base-36 characters from a plain random source. */
export const newChatId = plainRandomId;

const chat = lateStore<ChatState>('useChatStateStore', () =>
  create<ChatState>()(
    persisted<ChatState, ChatStateFields>(
      (set, get) => ({
        conversationsByPage: {},
        activeConvByPage: {},
        skillCmdByPage: {},

        getConversations: (pageKey) => get().conversationsByPage[pageKey] ?? NONE,
        getActiveConversation(pageKey) {
          const list = get().conversationsByPage[pageKey] ?? NONE;
          const active = get().activeConvByPage[pageKey];
          if (!active) return list[0] ?? null;
          return list.find((c) => c.id === active) ?? null;
        },
        createConversation(pageKey, title) {
          const conversation: Conversation = {
            id: newChatId(),
            title: title || NEW_CONVERSATION_TITLE,
            messages: [],
            createdAt: Date.now(),
          };
          set((s) => ({
            conversationsByPage: { ...s.conversationsByPage, [pageKey]: [conversation, ...(s.conversationsByPage[pageKey] ?? NONE)] },
            activeConvByPage: { ...s.activeConvByPage, [pageKey]: conversation.id },
          }));
          return conversation.id;
        },
        deleteConversation(pageKey, conversationId) {
          set((s) => {
            const list = s.conversationsByPage[pageKey];
            if (!list || !list.some((c) => c.id === conversationId)) return s;
            const rest = list.filter((c) => c.id !== conversationId);
            const wasActive = s.activeConvByPage[pageKey] === conversationId;
            return {
              conversationsByPage: { ...s.conversationsByPage, [pageKey]: rest },
              activeConvByPage: wasActive ? { ...s.activeConvByPage, [pageKey]: rest[0]?.id ?? '' } : s.activeConvByPage,
            };
          });
        },
        setActiveConversation: (pageKey, conversationId) =>
          set((s) => ({ activeConvByPage: { ...s.activeConvByPage, [pageKey]: conversationId } })),
        addMessage(pageKey, conversationId, { role, content, refs }) {
          set((s) => {
            const list = s.conversationsByPage[pageKey];
            const at = list ? list.findIndex((c) => c.id === conversationId) : -1;
            // Nothing to add to; the write still happens, as after every call.
            if (!list || at < 0) return s;
            const message: ChatMessage =
              refs && refs.length > 0
                ? { role, content, refs, id: newChatId(), timestamp: Date.now() }
                : { role, content, id: newChatId(), timestamp: Date.now() };
            const target = list[at];
            const next = list.map((c, i) => (i === at ? { ...target, messages: [...target.messages, message] } : c));
            return { conversationsByPage: { ...s.conversationsByPage, [pageKey]: next } };
          });
        },
        setSkillCmd: (pageKey, cmd) => set((s) => ({ skillCmdByPage: { ...s.skillCmdByPage, [pageKey]: cmd } })),
        getSkillCmd: (pageKey) => get().skillCmdByPage[pageKey] ?? null,
      }),
      {
        name: CHAT_STORAGE_KEY,
        label: CHAT_LABEL,
        partialize: (s) => ({
          conversationsByPage: s.conversationsByPage,
          activeConvByPage: s.activeConvByPage,
          skillCmdByPage: s.skillCmdByPage,
        }),
        restore: repairStoredChatState,
      },
    ),
  ),
);

export const useChatStateStore = chat.use;

/** Creates the chat state and restores "varnel-chat-state-v1" synchronously. */
export function initChatStateStore(): typeof useChatStateStore {
  chat.init();
  exposeForTests('chat', useChatStateStore);
  return useChatStateStore;
}
