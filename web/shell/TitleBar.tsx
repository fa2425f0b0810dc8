import { Menu, Tooltip } from '@mantine/core';
import { Minus, PanelLeftClose, PanelLeftOpen, Search, Square, X } from 'lucide-react';
import { titleBarMenus, texts, type ShellAction } from './catalogue';

interface Props {
  sidebarPinned: boolean;
  onToggleSidebar(): void;
  onSearch(): void;
  onAction(action: ShellAction): void;
}

/**
 * The window's own title bar. The bar and its left cluster are the drag
 * region; everything that reacts to the mouse in it is a button or a menu
 * item, which the host never treats as a place to start a window drag.
 */
export function TitleBar({ sidebarPinned, onToggleSidebar, onSearch, onAction }: Props) {
  const toggleTip = texts.sidebarToggleTip(sidebarPinned);
  return (
    <div className="al-topbar" data-drag-region="true">
      <div className="al-topbar-left" data-drag-region="true">
        <Tooltip label={toggleTip}>
          <button
            type="button"
            className={`al-tb-btn al-sidebar-toggle ${sidebarPinned ? 'is-active' : ''}`}
            aria-label={toggleTip}
            onClick={onToggleSidebar}
          >
            {sidebarPinned ? <PanelLeftClose size={16} /> : <PanelLeftOpen size={16} />}
          </button>
        </Tooltip>
        <Tooltip label={texts.searchTip}>
          <button type="button" className="al-tb-btn al-search-btn" aria-label={texts.searchTip} onClick={onSearch}>
            <Search size={15} />
          </button>
        </Tooltip>
        <div className="al-tb-sep" />
        <div className="al-menubar">
          {titleBarMenus.map((menu) => (
            <Menu key={menu.label} position="bottom-start" width={200} offset={4}>
              <Menu.Target>
                <button type="button" className="al-menu-trigger app-menu-item">
                  {menu.label}
                </button>
              </Menu.Target>
              <Menu.Dropdown>
                {menu.entries.map((entry, i) =>
                  entry.type === 'divider' ? (
                    <Menu.Divider key={i} />
                  ) : (
                    <Menu.Item key={i} onClick={() => onAction(entry.action)}>
                      {typeof entry.label === 'function' ? entry.label({ sidebarPinned }) : entry.label}
                    </Menu.Item>
                  ),
                )}
              </Menu.Dropdown>
            </Menu>
          ))}
        </div>
      </div>
      <div className="al-topbar-right">
        <Tooltip label={texts.minimizeTip}>
          <button type="button" className="al-win-btn" aria-label={texts.minimizeTip} onClick={() => onAction({ kind: 'minimize' })}>
            <Minus size={15} />
          </button>
        </Tooltip>
        <Tooltip label={texts.maximizeTip}>
          <button type="button" className="al-win-btn" aria-label={texts.maximizeTip} onClick={() => onAction({ kind: 'toggleMaximize' })}>
            <Square size={12} />
          </button>
        </Tooltip>
        <Tooltip label={texts.closeTip}>
          <button type="button" className="al-win-btn is-danger" aria-label={texts.closeTip} onClick={() => onAction({ kind: 'close' })}>
            <X size={15} />
          </button>
        </Tooltip>
      </div>
    </div>
  );
}
