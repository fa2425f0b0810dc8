import { act, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { NoticeStack } from './NoticeStack';
import { initNoticeStore, useNoticeStore, type NoticeInput } from '../core/noticeStore';

function Where() {
  return <div data-testid="path">{useLocation().pathname}</div>;
}

const mount = () =>
  render(
    <MemoryRouter initialEntries={['/discover']}>
      <Routes>
        <Route path="*" element={<Where />} />
      </Routes>
      <NoticeStack />
    </MemoryRouter>,
  );

const push = (n: NoticeInput) => act(() => void useNoticeStore.getState().push(n));
const titles = () => useNoticeStore.getState().notices.map((n) => n.title);

beforeEach(() => {
  initNoticeStore();
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

describe('notice stack', () => {
  it('draws nothing while empty and the newest on top otherwise', () => {
    const { container } = mount();
    expect(container.querySelector('.nc-stack')).toBeNull();
    push({ title: 'a' });
    push({ title: 'b', tone: 'success' });
    const items = container.querySelectorAll('.nc-item');
    expect([...items].map((i) => i.querySelector('.nc-title')!.textContent)).toEqual(['b', 'a']);
    expect(items[0]).toHaveClass('nc-success');
    expect(items[1]).toHaveClass('nc-error');
  });

  it.each([
    ['default lifetime', undefined, 6000],
    ['undo notice', 5000, 5000],
    ['update notice', 12_000, 12_000],
  ])('%s: gone after its ttl and not before', (_name, ttl, life) => {
    mount();
    push(ttl === undefined ? { title: 'x' } : { title: 'x', ttl });
    act(() => vi.advanceTimersByTime(life - 1));
    expect(titles()).toEqual(['x']);
    act(() => vi.advanceTimersByTime(1));
    expect(titles()).toEqual([]);
  });

  it('each notice keeps its own timer; a notice pushed out by the cap goes at once', () => {
    mount();
    push({ title: '1', ttl: 1000 });
    act(() => vi.advanceTimersByTime(500));
    push({ title: '2', ttl: 1000 });
    act(() => vi.advanceTimersByTime(500));
    expect(titles()).toEqual(['2']);
    for (const t of ['3', '4', '5', '6']) push({ title: t });
    expect(titles()).toEqual(['6', '5', '4', '3']);
    expect(vi.getTimerCount()).toBe(4);
  });

  it('a click opens the notice page and dismisses it', () => {
    mount();
    push({ title: '完成', pageId: 'c-abc' });
    fireEvent.click(screen.getByText('完成'));
    expect(screen.getByTestId('path')).toHaveTextContent('/canvas/c-abc');
    expect(titles()).toEqual([]);
  });

  it('a click without a page only dismisses', () => {
    mount();
    push({ title: '完成' });
    fireEvent.click(screen.getByText('完成'));
    expect(screen.getByTestId('path')).toHaveTextContent('/discover');
    expect(titles()).toEqual([]);
  });

  it('the action runs and dismisses without navigating', () => {
    mount();
    const onClick = vi.fn();
    push({ title: '已删除', pageId: 'c-abc', action: { label: '撤销', onClick } });
    fireEvent.click(screen.getByRole('button', { name: '撤销' }));
    expect(onClick).toHaveBeenCalledTimes(1);
    expect(screen.getByTestId('path')).toHaveTextContent('/discover');
    expect(titles()).toEqual([]);
  });

  it('a throwing action leaves the notice in place', () => {
    mount();
    push({ title: 'x', action: { label: '重试', onClick: () => { throw new Error('boom'); } } });
    const onError = (e: ErrorEvent) => e.preventDefault();
    window.addEventListener('error', onError);
    try {
      fireEvent.click(screen.getByRole('button', { name: '重试' }));
    } catch {
      /* React reports the handler's error */
    }
    window.removeEventListener('error', onError);
    expect(titles()).toEqual(['x']);
  });

  it('the close button dismisses without navigating', () => {
    mount();
    push({ title: 'x', pageId: 'c-abc' });
    fireEvent.click(screen.getByRole('button', { name: '关闭' }));
    expect(screen.getByTestId('path')).toHaveTextContent('/discover');
    expect(titles()).toEqual([]);
  });
});
