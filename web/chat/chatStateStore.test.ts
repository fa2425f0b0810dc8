import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { stubRefusingStorage } from '../../tests/unit/refusingStorage';
import { initNoticeStore, useNoticeStore } from '../core/noticeStore';
import { resetStorageWarnings } from '../core/persistedStore';
import { CHAT_STORAGE_KEY } from './catalogue';
import { initChatStateStore, useChatStateStore, type ChatStateFields } from './chatStateStore';

const KEY = CHAT_STORAGE_KEY;
const s = () => useChatStateStore.getState();
const stored = () => JSON.parse(localStorage.getItem(KEY)!) as { state: ChatStateFields; version: number };
const sideTexts = () =>
  Object.keys(localStorage)
    .filter((k) => k.startsWith(`${KEY}.unreadable-`))
    .map((k) => localStorage.getItem(k));

beforeEach(() => {
  initNoticeStore();
  initChatStateStore();
});

afterEach(() => {
  resetStorageWarnings();
  vi.unstubAllGlobals();
});

describe('conversations per page', () => {
  it('create puts a conversation first and makes it active; the title defaults to "新对话"', () => {
    const a = s().createConversation('c-1');
    const b = s().createConversation('c-1', '海报');
    expect(a).toMatch(/^[0-9a-z]{1,8}$/);
    expect(s().getConversations('c-1').map((c) => [c.id, c.title, c.messages])).toEqual([
      [b, '海报', []],
      [a, '新对话', []],
    ]);
    expect(s().getActiveConversation('c-1')?.id).toBe(b);
    expect(s().getConversations('other')).toEqual([]);
    expect(s().getActiveConversation('other')).toBeNull();
  });

  it('deleting the active conversation activates the next; after the last, null until a new one', () => {
    const a = s().createConversation('p');
    const b = s().createConversation('p');
    s().deleteConversation('p', b);
    expect(s().activeConvByPage.p).toBe(a);
    expect(s().getActiveConversation('p')?.id).toBe(a);
    s().deleteConversation('p', a);
    expect(s().activeConvByPage.p).toBe('');
    expect(s().getActiveConversation('p')).toBeNull();
    const c = s().createConversation('p');
    expect(s().getActiveConversation('p')?.id).toBe(c);
  });

  it('deleting another conversation keeps the active one; an empty active id falls back to the newest', () => {
    const a = s().createConversation('p');
    const b = s().createConversation('p');
    s().setActiveConversation('p', a);
    s().deleteConversation('p', b);
    expect(s().activeConvByPage.p).toBe(a);
    s().createConversation('p');
    s().setActiveConversation('p', '');
    expect(s().getActiveConversation('p')?.id).toBe(s().getConversations('p')[0].id);
    s().setActiveConversation('p', 'gone');
    expect(s().getActiveConversation('p')).toBeNull();
  });

  it('messages are appended with an id and a time; the conversation keeps its place', () => {
    const older = s().createConversation('p');
    const newer = s().createConversation('p');
    vi.spyOn(Date, 'now').mockReturnValue(1_700_000_000_000);
    s().addMessage('p', older, { role: 'user', content: '你好', refs: [{ id: 'text-abc123', label: '文本', kind: 'text' }] });
    s().addMessage('p', older, { role: 'assistant', content: '好的' });
    s().addMessage('p', older, { role: 'user', content: 'no refs', refs: [] });
    expect(s().getConversations('p').map((c) => c.id)).toEqual([newer, older]);
    const messages = s().getConversations('p')[1].messages;
    expect(messages.map((m) => [m.role, m.content, m.timestamp])).toEqual([
      ['user', '你好', 1_700_000_000_000],
      ['assistant', '好的', 1_700_000_000_000],
      ['user', 'no refs', 1_700_000_000_000],
    ]);
    expect(messages[0].refs).toEqual([{ id: 'text-abc123', label: '文本', kind: 'text' }]);
    expect('refs' in messages[1]).toBe(false);
    expect('refs' in messages[2]).toBe(false);
    expect(new Set(messages.map((m) => m.id)).size).toBe(3);
  });

  it('operations on pages or conversations that do not exist change nothing, but still write', () => {
    s().addMessage('nowhere', 'x', { role: 'user', content: 'lost' });
    expect(stored()).toEqual({ state: { conversationsByPage: {}, activeConvByPage: {}, skillCmdByPage: {} }, version: 0 });
    localStorage.removeItem(KEY);
    s().deleteConversation('nowhere', 'x');
    expect(localStorage.getItem(KEY)).not.toBeNull();
    expect(s().conversationsByPage).toEqual({});
  });

  it('a pending skill is kept per page and cleared with null', () => {
    expect(s().getSkillCmd('c-1')).toBeNull();
    s().setSkillCmd('c-1', '/promo-video');
    s().setSkillCmd('discover', '/audiobook');
    expect([s().getSkillCmd('c-1'), s().getSkillCmd('discover'), s().getSkillCmd('c-2')]).toEqual(['/promo-video', '/audiobook', null]);
    s().setSkillCmd('c-1', null);
    expect(s().getSkillCmd('c-1')).toBeNull();
    expect(stored().state.skillCmdByPage).toEqual({ 'c-1': null, discover: '/audiobook' });
  });

  it('stores exactly the three maps in the envelope and restores them at the next start', () => {
    const id = s().createConversation('p', '标题');
    s().addMessage('p', id, { role: 'user', content: 'hi' });
    expect(Object.keys(stored().state)).toEqual(['conversationsByPage', 'activeConvByPage', 'skillCmdByPage']);
    expect(stored().version).toBe(0);
    const before = s().conversationsByPage;
    initChatStateStore();
    expect(s().conversationsByPage).toEqual(before);
    expect(s().getActiveConversation('p')?.title).toBe('标题');
  });
});

describe('stored chat state of the wrong shape', () => {
  const message = { role: 'user' as const, content: 'hi', id: 'm1', timestamp: 5 };
  const conversation = { id: 'c1', title: 'T', messages: [message], createdAt: 1 };
  const cases: [string, unknown, Partial<ChatStateFields>][] = [
    ['maps that are not maps become empty', { conversationsByPage: [], activeConvByPage: 'x', skillCmdByPage: 4 }, {}],
    ['a page list that is not a list is dropped', { conversationsByPage: { a: 'nope', b: [conversation] } }, { conversationsByPage: { b: [conversation] } }],
    [
      'conversations without an id and broken messages are dropped',
      { conversationsByPage: { b: [{ title: 'no id' }, { ...conversation, messages: [message, { role: 'robot', content: 'x', id: 'm2' }, { role: 'user', id: 'm3' }] }] } },
      { conversationsByPage: { b: [conversation] } },
    ],
    [
      'a conversation without title or messages gets "新对话" and none',
      { conversationsByPage: { b: [{ id: 'c2', createdAt: 3 }] } },
      { conversationsByPage: { b: [{ id: 'c2', title: '新对话', messages: [], createdAt: 3 }] } },
    ],
    ['active ids and skills of the wrong type are dropped', { activeConvByPage: { a: 1, b: 'c1' }, skillCmdByPage: { a: 2, b: null, c: '/x' } }, { activeConvByPage: { b: 'c1' }, skillCmdByPage: { b: null, c: '/x' } }],
  ];

  it.each(cases)('%s; the text is set aside first', (_name, state, expected) => {
    const text = JSON.stringify({ state, version: 0 });
    localStorage.setItem(KEY, text);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => initChatStateStore()).not.toThrow();
    const { conversationsByPage, activeConvByPage, skillCmdByPage } = s();
    expect({ conversationsByPage, activeConvByPage, skillCmdByPage }).toEqual({
      conversationsByPage: {},
      activeConvByPage: {},
      skillCmdByPage: {},
      ...expected,
    });
    expect(sideTexts()).toEqual([text]);
    s().setSkillCmd('z', '/y');
    expect(sideTexts()).toEqual([text]);
  });

  it.each([
    ['text that is not JSON', '{"state": '],
    ['an envelope of another version', JSON.stringify({ state: { activeConvByPage: { a: 'b' } }, version: 1 })],
  ])('%s starts empty, is logged and set aside before the next change overwrites the key', (_name, text) => {
    localStorage.setItem(KEY, text);
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    initChatStateStore();
    expect(s().activeConvByPage).toEqual({});
    expect(error).toHaveBeenCalled();
    s().createConversation('p');
    expect(sideTexts()).toEqual([text]);
  });

  it('refs of the wrong shape are dropped one by one', () => {
    const refs = [{ id: 'n1', label: 'L', kind: 'image' }, { id: 2 }];
    localStorage.setItem(KEY, JSON.stringify({ state: { conversationsByPage: { p: [{ ...conversation, messages: [{ ...message, refs }] }] } }, version: 0 }));
    vi.spyOn(console, 'error').mockImplementation(() => {});
    initChatStateStore();
    expect(s().getConversations('p')[0].messages[0].refs).toEqual([refs[0]]);
  });
});

describe('refused writes', () => {
  it('keep the conversation in memory and are shown once', () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    stubRefusingStorage(() => true);
    const id = s().createConversation('p');
    s().addMessage('p', id, { role: 'user', content: '还在' });
    expect(s().getActiveConversation('p')?.messages.map((m) => m.content)).toEqual(['还在']);
    expect(useNoticeStore.getState().notices.map((n) => [n.tone, n.title])).toEqual([['error', '对话记录未能保存']]);
  });
});
