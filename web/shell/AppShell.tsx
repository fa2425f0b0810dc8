import { useCallback, useEffect, useReducer, useState } from 'react';
import { Outlet, useNavigate } from 'react-router';
import { getAppVersion } from '../bridge/desktop';
import { SettingsDialogSlot } from '../settings/SettingsDialogSlot';
import { AppSidebar, SidebarResizeHandle } from './AppSidebar';
import type { ShellAction } from './catalogue';
import { NoticeStack } from './NoticeStack';
import { SearchPalette } from './SearchPalette';
import { runShellAction } from './shellActions';
import { initialSidebarState, sidebarReducer } from './sidebarState';
import { TitleBar } from './TitleBar';
import { TreeDialogs } from './TreeDialogs';
import { UnkeptProfileBanner } from './UnkeptProfileBanner';

/** Ctrl+K or Cmd+K, the letter in either case. */
export const isPaletteShortcut = (e: KeyboardEvent) => (e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === 'k';

/** The whole window around the routed page: title bar, sidebar, content frame. */
export function AppShell() {
  const navigate = useNavigate();
  const [sidebar, dispatch] = useReducer(sidebarReducer, initialSidebarState);
  const [version, setVersion] = useState('');
  const [palette, setPalette] = useState({ open: false, query: '' });

  useEffect(() => {
    let alive = true;
    void getAppVersion().then((v) => {
      if (alive && v) setVersion(v);
    });
    return () => {
      alive = false;
    };
  }, []);

  const openPalette = useCallback(() => setPalette({ open: true, query: '' }), []);
  const closePalette = useCallback(() => setPalette({ open: false, query: '' }), []);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!isPaletteShortcut(e)) return;
      e.preventDefault();
      openPalette();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [openPalette]);

  const toggleSidebar = useCallback(() => dispatch({ type: 'toggle' }), []);
  const onAction = useCallback(
    (action: ShellAction) => runShellAction(action, { navigate: (p) => navigate(p), toggleSidebar }),
    [navigate, toggleSidebar],
  );

  return (
    <div className="al-root">
      <TitleBar sidebarPinned={sidebar.pinned} onToggleSidebar={toggleSidebar} onSearch={openPalette} onAction={onAction} />
      <UnkeptProfileBanner />
      <div className="al-body">
        <AppSidebar state={sidebar} dispatch={dispatch} version={version} />
        {sidebar.pinned ? <SidebarResizeHandle state={sidebar} dispatch={dispatch} /> : null}
        <main className="al-content">
          <div className="al-content-inner">
            <Outlet />
          </div>
        </main>
      </div>
      <NoticeStack />
      <SettingsDialogSlot />
      <TreeDialogs />
      {palette.open ? (
        <SearchPalette
          query={palette.query}
          onQueryChange={(query) => setPalette({ open: true, query })}
          onClose={closePalette}
          onOpen={(path) => {
            closePalette();
            navigate(path);
          }}
        />
      ) : null}
    </div>
  );
}
