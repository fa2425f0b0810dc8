import { Menu, type MenuProps } from '@mantine/core';
import { Check, LayoutGrid, MessageSquare, PanelLeft, PanelRight, type LucideIcon } from 'lucide-react';
import type { ReactElement } from 'react';
import { layoutModeItems, pageTexts, type LayoutItemIcon } from './layoutCatalogue';
import { isLayoutItemActive } from './layoutLogic';
import { useCanvasLayoutStore } from './useCanvasLayoutStore';
import './canvasPage.css';

const icons: Record<LayoutItemIcon, LucideIcon> = {
  'panel-left': PanelLeft,
  'panel-right': PanelRight,
  bubble: MessageSquare,
  grid: LayoutGrid,
};

export interface LayoutModeMenuProps {
  /** The element that opens the menu; it must take a ref. */
  trigger: ReactElement;
  position?: MenuProps['position'];
}

/** The dropdown that picks how the canvas page arranges the canvas and the chat. */
export function LayoutModeMenu({ trigger, position = 'bottom-end' }: LayoutModeMenuProps) {
  const mode = useCanvasLayoutStore((s) => s.layoutMode);
  const side = useCanvasLayoutStore((s) => s.panelPosition);
  return (
    <Menu position={position} width={200} radius={8} shadow="0 8px 24px rgba(0,0,0,0.4)" closeOnItemClick={false} zIndex={300}>
      <Menu.Target>{trigger}</Menu.Target>
      <Menu.Dropdown className="lmd-dropdown">
        <div className="lmd-head">
          <span className="lmd-title">{pageTexts.layoutMenuTitle}</span>
          <span className="lmd-kbd">{pageTexts.layoutMenuKbd}</span>
        </div>
        {layoutModeItems.map((item) => {
          const active = isLayoutItemActive(item, mode, side);
          const Icon = icons[item.icon];
          return (
            <div
              key={item.key}
              className={`cp-dropdown-item${active ? ' is-active' : ''}`}
              role="menuitemradio"
              aria-checked={active}
              tabIndex={0}
              data-key={item.key}
              onClick={() => {
                const s = useCanvasLayoutStore.getState();
                s.setLayoutMode(item.mode);
                if (item.pos) s.setPanelPosition(item.pos);
              }}
              onKeyDown={(e) => {
                if (e.key === 'Enter' || e.key === ' ') {
                  e.preventDefault();
                  e.currentTarget.click();
                }
              }}
            >
              <Icon size={14} className="lmd-icon" />
              <span className="lmd-label">{item.label}</span>
              {active && <Check size={14} className="lmd-check" />}
            </div>
          );
        })}
      </Menu.Dropdown>
    </Menu>
  );
}
