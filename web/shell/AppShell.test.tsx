import { MantineProvider } from '@mantine/core';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { initCanvasStore } from '../canvas/engine/store/canvasStore';
import { initSettingsStore, useSettingsStore } from '../settings/settingsStore';
import { AppShell } from './AppShell';
import { registerCanvasHistory } from '../core/canvasHistory';
import { initNoticeStore } from '../core/noticeStore';
import { initProjectStore } from '../projects/projectStore';
import { registerProjectSource } from '../core/projectSeam';
import { appTheme } from './theme';

function Where() {
  return <div data-testid="path">{useLocation().pathname}</div>;
}

const mount = (path = '/library') =>
  render(
    <MantineProvider theme={appTheme} forceColorScheme="dark" env="test">
      <MemoryRouter initialEntries={[path]}>
        <Routes>
          <Route path="/" element={<AppShell />}>
            <Route path="*" element={<Where />} />
          </Route>
        </Routes>
      </MemoryRouter>
    </MantineProvider>,
  );

const bridgeCalls: string[] = [];
const hooks = { undo: vi.fn(), redo: vi.fn(), create: vi.fn() };

beforeAll(() => {
  window.matchMedia ??= ((q: string) => ({
    matches: false, media: q, onchange: null,
    addEventListener() {}, removeEventListener() {}, addListener() {}, removeListener() {}, dispatchEvent: () => false,
  })) as unknown as typeof window.matchMedia;
});

beforeEach(() => {
  initNoticeStore();
  initSettingsStore();
  // the settings dialog's 通用 panel reads the canvas store (the minimap switch), as start-up makes it
  initCanvasStore();
  // the sidebar's tree reads the real store; the palette and "新建项目" below use a stand-in source
  initProjectStore();
  bridgeCalls.length = 0;
  window.desktopBridge = {
    invoke: async (cmd: string) => {
      bridgeCalls.push(cmd);
      return cmd === 'app.version' ? '2.3.4' : null;
    },
  };
  hooks.undo.mockReset(); hooks.redo.mockReset(); hooks.create.mockReset();
  registerCanvasHistory({ undo: hooks.undo, redo: hooks.redo });
  registerProjectSource({
    entries: () => [{ label: '海边短片', path: '/canvas/c-sea' }],
    requestCreateProject: hooks.create,
  });
});

afterEach(() => {
  delete window.desktopBridge;
  registerCanvasHistory(null);
  registerProjectSource(null);
});

const settingsAt = () => {
  const s = useSettingsStore.getState();
  return s.settingsModalOpen ? s.activeSettingsPanel : null;
};

async function choose(menu: string, entry: string) {
  await userEvent.click(screen.getByRole('button', { name: menu }));
  const dropdown = await screen.findByRole('menu');
  await userEvent.click(within(dropdown).getByRole('menuitem', { name: entry }));
  await waitFor(() => expect(screen.queryByRole('menu')).toBeNull());
}

describe('title bar menus', () => {
  it.each([
    ['文件', '开始创作', { path: '/discover' }],
    ['文件', '新建项目', { hook: 'create' }],
    ['文件', '项目库', { path: '/projects' }],
    ['文件', '资产中心', { path: '/library' }],
    ['文件', '设置', { settings: 'general' }],
    ['文件', '退出', { bridge: 'window.close' }],
    ['编辑', '撤销', { hook: 'undo' }],
    ['编辑', '重做', { hook: 'redo' }],
    ['编辑', '密钥与模型', { settings: 'keys' }],
    ['编辑', '记忆设置', { settings: 'memory' }],
    ['窗口', '最小化', { bridge: 'window.minimize' }],
    ['窗口', '最大化 / 还原', { bridge: 'window.toggle_maximize' }],
    ['窗口', '关闭窗口', { bridge: 'window.close' }],
    ['帮助', 'Skill 中心', { path: '/skills' }],
    ['帮助', '检查更新', { settings: 'update' }],
  ] as const)('%s → %s', async (menu, entry, effect) => {
    mount('/library/x');
    await choose(menu, entry);
    const e = effect as { path?: string; settings?: string; bridge?: string; hook?: keyof typeof hooks };
    expect(screen.getByTestId('path')).toHaveTextContent(e.path ?? '/library/x');
    expect(settingsAt()).toBe(e.settings ?? null);
    if (e.bridge) await waitFor(() => expect(bridgeCalls).toContain(e.bridge));
    else expect(bridgeCalls.filter((c) => c.startsWith('window.'))).toEqual([]);
    for (const [name, fn] of Object.entries(hooks)) expect(fn).toHaveBeenCalledTimes(name === e.hook ? 1 : 0);
  });

  it('the 窗口 menu toggles the sidebar and names the next step', async () => {
    const { container } = mount();
    await choose('窗口', '收起侧栏');
    expect(container.querySelector('.al-sidebar')).toHaveClass('is-floating');
    await choose('窗口', '固定侧栏');
    expect(container.querySelector('.al-sidebar')).toHaveClass('is-pinned');
  });

  it('shows the version the bridge reports in the brand', async () => {
    const { container } = mount();
    await waitFor(() => expect(container.querySelector('.al-brand-version')).toHaveTextContent('v2.3.4'));
  });
});

describe('a profile whose records cannot be written', () => {
  it.each([
    ['/home/u/.local/share/com.tallowmere.studio', '/home/u/.local/share/com.tallowmere.studio'],
    ['', null],
    [null, null],
    [undefined, null],
  ] as const)('the host reports %j: the banner names %j, on every page', async (reported, named) => {
    window.desktopBridge = { ...window.desktopBridge!, unwritableProfile: reported };
    const { container } = mount('/library');
    const banner = () => container.querySelector('.al-unkept');
    if (named === null) {
      expect(banner()).toBeNull();
      return;
    }
    expect(screen.getByRole('alert')).toHaveTextContent(`无法写入资料文件夹「${named}」：本次的所有改动都不会保存`);
    await choose('文件', '开始创作');
    expect(screen.getByTestId('path')).toHaveTextContent('/discover');
    expect(banner()).toHaveTextContent(named);
  });
});

describe('sidebar settings menu', () => {
  it.each([
    ['主题', 'general'],
    ['记忆管理', 'memory'],
    ['接入微信', 'wechat'],
    ['设置密钥', 'keys'],
    ['教程', null],
    ['更新日志', null],
    ['版本更新', 'update'],
  ])('%s opens %s', async (entry, panel) => {
    mount();
    await userEvent.click(screen.getByRole('button', { name: '设置' }));
    const dropdown = await screen.findByRole('menu');
    await userEvent.click(within(dropdown).getByRole('menuitem', { name: new RegExp(`^${entry}`) }));
    await waitFor(() => expect(screen.queryByRole('menu')).toBeNull());
    expect(settingsAt()).toBe(panel);
  });

  it('shows the WeChat state and the version', async () => {
    mount();
    await userEvent.click(screen.getByRole('button', { name: '设置' }));
    const dropdown = await screen.findByRole('menu');
    expect(within(dropdown).getByText('未接入')).toBeInTheDocument();
    await waitFor(() => expect(within(dropdown).getByText('v2.3.4')).toBeInTheDocument());
  });
});

describe('search palette', () => {
  it('opens on Ctrl+K and Cmd+K, lists pages then entries, and Enter opens the first', async () => {
    mount();
    fireEvent.keyDown(window, { key: 'K', metaKey: true });
    const input = await screen.findByPlaceholderText('搜索页面或项目...');
    expect(input).toHaveFocus();
    expect(within(screen.getByRole('dialog', { name: '搜索' })).getAllByRole('button', { name: /页面$|项目$/ }).map((b) => b.textContent)).toEqual([
      '开始创作页面', '项目库页面', '资产中心页面', 'Skill页面', '海边短片项目',
    ]);
    await userEvent.type(input, '海边');
    await userEvent.keyboard('{Enter}');
    expect(screen.getByTestId('path')).toHaveTextContent('/canvas/c-sea');
    expect(screen.queryByPlaceholderText('搜索页面或项目...')).toBeNull();
  });

  it('Ctrl+K while open empties the query; no match shows the empty line and Enter does nothing', async () => {
    mount();
    fireEvent.keyDown(window, { key: 'k', ctrlKey: true });
    const input = await screen.findByPlaceholderText('搜索页面或项目...');
    await userEvent.type(input, 'zzz');
    expect(screen.getByText('没有匹配结果')).toBeInTheDocument();
    await userEvent.keyboard('{Enter}');
    expect(screen.getByTestId('path')).toHaveTextContent('/library');
    act(() => void fireEvent.keyDown(window, { key: 'k', ctrlKey: true }));
    expect(input).toHaveValue('');
  });

  it('an Enter that commits an input-method composition does not open a result', async () => {
    mount();
    fireEvent.keyDown(window, { key: 'k', ctrlKey: true });
    const input = await screen.findByPlaceholderText('搜索页面或项目...');
    fireEvent.keyDown(input, { key: 'Enter', isComposing: true });
    expect(screen.getByTestId('path')).toHaveTextContent('/library');
    fireEvent.keyDown(input, { key: 'Escape' });
    expect(screen.queryByPlaceholderText('搜索页面或项目...')).toBeNull();
  });
});
