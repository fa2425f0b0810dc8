import { beforeEach, describe, expect, it } from 'vitest';
import { initNoticeStore, notifyUnlessVisible, useNoticeStore } from './noticeStore';

beforeEach(() => {
  initNoticeStore();
  window.history.replaceState(null, '', '/');
});

describe('notice store', () => {
  it('numbers notices from nt-1 and keeps only the four newest', () => {
    for (let i = 1; i <= 5; i += 1) useNoticeStore.getState().push({ title: `n${i}` });
    const { notices } = useNoticeStore.getState();
    expect(notices.map((n) => n.id)).toEqual(['nt-5', 'nt-4', 'nt-3', 'nt-2']);
  });

  it('dismissing an unknown id changes nothing', () => {
    useNoticeStore.getState().push({ title: 'a' });
    const before = useNoticeStore.getState().notices;
    useNoticeStore.getState().dismiss('nt-99');
    expect(useNoticeStore.getState().notices).toBe(before);
  });

  it.each([
    ['/canvas/c-abc', true],
    ['/canvas/c-abc/', true],
    ['/canvas/c-abcdef', false],
    ['/discover', false],
  ])('notifyUnlessVisible at %s hides the notice: %s', (path, hidden) => {
    window.history.replaceState(null, '', path);
    const result = notifyUnlessVisible({ title: '完成', pageId: 'c-abc' });
    expect(result === null).toBe(hidden);
    expect(useNoticeStore.getState().notices).toHaveLength(hidden ? 0 : 1);
  });
});
