import { MantineProvider } from '@mantine/core';
import { act, render, screen } from '@testing-library/react';
import { StrictMode } from 'react';
import { MemoryRouter, Route, Routes } from 'react-router';
import { beforeAll, beforeEach, expect, it, vi } from 'vitest';
import { appTheme } from '../../shell/theme';
import { registerProjectSource } from '../../core/projectSeam';
import { initProjectStore, useProjectStore } from '../../projects/projectStore';
import { initChatStateStore, useChatStateStore } from '../../chat/chatStateStore';
import { initSettingsStore } from '../../settings/settingsStore';
import { initCanvasStore, useCanvasStore } from '../engine';
import { CanvasPage } from './CanvasPage';
import { useCanvasLayoutStore } from './useCanvasLayoutStore';

// The graph view itself is not what these tests look at.
vi.mock('./CanvasWorkspace', () => ({ CanvasWorkspace: () => <div data-testid="workspace" /> }));

beforeAll(() => {
  window.matchMedia ??= ((q: string) => ({
    matches: false, media: q, onchange: null,
    addEventListener() {}, removeEventListener() {}, addListener() {}, removeListener() {}, dispatchEvent: () => false,
  })) as unknown as typeof window.matchMedia;
});

const runs = vi.fn();
beforeEach(() => {
  runs.mockReset();
  localStorage.clear();
  initSettingsStore();
  initChatStateStore();
  initCanvasStore();
  useCanvasStore.setState({ simulateNodeGeneration: runs as never });
  useCanvasLayoutStore.setState(useCanvasLayoutStore.getInitialState(), true);
  registerProjectSource(null);
});

const mount = (path: string) =>
  render(
    <StrictMode>
      <MantineProvider theme={appTheme} forceColorScheme="dark" env="test">
        <MemoryRouter initialEntries={[path]}>
          <Routes>
            <Route path="/canvas/:id" element={<CanvasPage />} />
          </Routes>
        </MemoryRouter>
      </MantineProvider>
    </StrictMode>,
  );

it('takes the pending tasks once under double effects, and runs each new node with its prompt', () => {
  const s = useCanvasStore.getState();
  s.pushPendingTask('c-strict', { id: 'a', prompt: '第一条', kind: 'image' });
  s.pushPendingTask('c-strict', { id: 'b', prompt: '第二条', kind: 'text', modelId: 'GPT-4o' });
  s.pushPendingTask('c-other', { id: 'c', prompt: '别的页面', kind: 'text' });
  mount('/canvas/c-strict');

  const after = useCanvasStore.getState();
  expect(after.activePageId).toBe('c-strict');
  expect(after.nodes.map((n) => [n.type, n.position, n.data.prompt, n.data.model])).toEqual([
    ['image', { x: -200, y: -140 }, '第一条', undefined],
    ['text', { x: 220, y: -140 }, '第二条', 'GPT-4o'],
  ]);
  expect(runs.mock.calls).toEqual([
    [after.nodes[0]!.id, '第一条'],
    [after.nodes[1]!.id, '第二条'],
  ]);
  // Another page's tasks wait for that page.
  expect(Object.keys(after.pendingTasks)).toEqual(['c-other']);
});

it('the chat side gets the tree label of the page as its title, and a fallback without one', () => {
  registerProjectSource({ entries: () => [{ label: '品牌短片', path: '/canvas/c-named' }], requestCreateProject() {} });
  const { unmount } = mount('/canvas/c-named');
  expect(screen.getByTestId('chat-panel')).toHaveTextContent('品牌短片');
  unmount();
  mount('/canvas/c-unnamed');
  expect(screen.getByTestId('chat-panel')).toHaveTextContent('新对话');
});

it('the first conversation takes the tree label the page has when it opens; a later rename does not retitle it', () => {
  initProjectStore();
  mount('/canvas/2');
  expect(screen.getByTestId('chat-panel')).toHaveTextContent('detail-page-skill-course');
  act(() => useProjectStore.getState().renameItem('c1', '改过的名字'));
  // Conversation titles never change; the page's label is only the first conversation's title.
  expect(useChatStateStore.getState().getConversations('2').map((c) => c.title)).toEqual(['detail-page-skill-course']);
  expect(screen.getByTestId('chat-panel')).toHaveTextContent('detail-page-skill-course');
});

it('renders each layout: side by side with both layers, canvas alone with its trigger, chat alone', () => {
  mount('/canvas/c-layout');
  expect(document.querySelector('.cvp-root.is-stage')).not.toBeNull();
  expect(screen.getByTestId('workspace')).toBeInTheDocument();
  expect(screen.getByTestId('chat-panel')).toBeInTheDocument();
  expect(document.querySelector('.cp-resize-handle.left')).not.toBeNull();

  act(() => useCanvasLayoutStore.getState().setPanelPosition('left'));
  expect(document.querySelector('.cp-resize-handle.right')).not.toBeNull();

  act(() => useCanvasLayoutStore.getState().setLayoutMode('canvas-only'));
  expect(document.querySelector('.cvp-root.is-canvas-only')).not.toBeNull();
  expect(screen.queryByTestId('chat-panel')).toBeNull();
  expect(screen.getByRole('button', { name: '布局' })).toBeInTheDocument();

  act(() => useCanvasLayoutStore.getState().setLayoutMode('chat-only'));
  expect(screen.queryByTestId('workspace')).toBeNull();
  expect(screen.getByTestId('chat-panel')).toBeInTheDocument();
});
