import { Tooltip } from '@mantine/core';
import { ChartColumn, Folder, Plus, Puzzle, type LucideIcon } from 'lucide-react';
import { spring } from 'motion';
import { useAnimate } from 'motion/react-mini';
import { useEffect, useLayoutEffect, useRef, type Dispatch } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { PRODUCT_NAME } from '../core/catalogue';
import { navTooltip, sidebarNavItems, texts, UNKNOWN_VERSION_BRAND, type NavIcon } from './catalogue';
import { LogoTile } from './LogoTile';
import { SidebarProjectTree } from './SidebarProjectTree';
import { SidebarSettingsMenu } from './SidebarSettingsMenu';
import { isSidebarExpanded, panelWidth, slotWidth, type SidebarEvent, type SidebarState } from './sidebarState';

const navIcons: Record<NavIcon, LucideIcon> = { plus: Plus, folder: Folder, chart: ChartColumn, puzzle: Puzzle };

const panelSpring = { type: spring, damping: 30, stiffness: 400, mass: 0.5 };

/**
 * Springs the panel to its width; jumps there on the first draw and while a
 * resize drag runs, so the panel follows the pointer directly.
 */
function usePanelWidth(width: number, instant: boolean) {
  const [scope, animate] = useAnimate<HTMLElement>();
  const first = useRef(true);
  useLayoutEffect(() => {
    const el = scope.current;
    if (!el) return;
    if (first.current) {
      // Nothing to spring from yet: measuring here would force a layout of the whole window
      // in the middle of the first mount.
      first.current = false;
      el.style.width = `${width}px`;
      return;
    }
    const from = el.getBoundingClientRect().width;
    const canAnimate = typeof el.getAnimations === 'function';
    // Stop a spring still running (the stylesheet's own transitions stay).
    if (canAnimate) for (const a of el.getAnimations()) if (!('transitionProperty' in a)) a.cancel();
    el.style.width = `${width}px`;
    if (instant || from === width || !canAnimate) return;
    try {
      animate(el, { width: [`${from}px`, `${width}px`] }, panelSpring);
    } catch {
      /* without animations the panel simply takes its width */
    }
  }, [width, instant, animate, scope]);
  return scope;
}

interface Props {
  state: SidebarState;
  dispatch: Dispatch<SidebarEvent>;
  version: string;
}

/** The sidebar slot: pinned, a rail, or a rail expanded over the content while pointed at. */
export function AppSidebar({ state, dispatch, version }: Props) {
  const expanded = isSidebarExpanded(state);
  const floating = !state.pinned;
  const { pathname } = useLocation();
  const navigate = useNavigate();
  const panelRef = usePanelWidth(panelWidth(state), state.resizing);

  return (
    <div
      className={`al-sidebar-slot ${state.resizing ? 'is-resizing' : ''}`}
      style={{ width: slotWidth(state) }}
      onMouseEnter={() => dispatch({ type: 'pointerEnter' })}
      onMouseLeave={() => dispatch({ type: 'pointerLeave' })}
    >
      <aside
        ref={panelRef}
        className={`al-sidebar ${floating ? 'is-floating' : 'is-pinned'} ${expanded ? '' : 'is-collapsed'} ${
          floating && expanded ? 'is-open' : ''
        }`}
        data-expanded={expanded}
      >
        <div className="al-brand">
          <LogoTile size={36} />
          {expanded ? (
            <div className="al-brand-text">
              <span className="al-brand-name">{PRODUCT_NAME}</span>
              <span className="al-brand-version">{version ? `v${version}` : UNKNOWN_VERSION_BRAND}</span>
            </div>
          ) : null}
        </div>
        <nav className="al-nav">
          {sidebarNavItems.map((item) => {
            const Icon = navIcons[item.icon];
            const active = pathname === item.path;
            return (
              <Tooltip key={item.path} label={navTooltip(item)} position="right">
                <button
                  type="button"
                  className={`al-nav-item app-nav-item ${active ? 'active' : ''}`}
                  aria-label={item.label}
                  aria-current={active ? 'page' : undefined}
                  onClick={() => navigate(item.path)}
                >
                  <Icon size={18} strokeWidth={active ? 2.5 : 2} />
                  {expanded ? <span className="al-nav-label">{item.label}</span> : null}
                </button>
              </Tooltip>
            );
          })}
        </nav>
        {expanded ? <SidebarProjectTree /> : null}
        <div className="al-spacer" />
        <div className="al-footbar">
          <SidebarSettingsMenu expanded={expanded} version={version} />
        </div>
      </aside>
    </div>
  );
}

/** The handle at the right edge of the pinned sidebar. */
export function SidebarResizeHandle({ state, dispatch }: { state: SidebarState; dispatch: Dispatch<SidebarEvent> }) {
  const drag = useRef({ startX: 0, startWidth: 0 });

  useEffect(() => {
    if (!state.resizing) return;
    const body = document.body.style;
    const saved = { cursor: body.cursor, userSelect: body.userSelect };
    body.cursor = 'col-resize';
    body.userSelect = 'none';
    const onMove = (e: MouseEvent) =>
      dispatch({ type: 'resizeMove', width: drag.current.startWidth + (e.clientX - drag.current.startX) });
    const onUp = () => dispatch({ type: 'resizeEnd' });
    window.addEventListener('mousemove', onMove);
    window.addEventListener('mouseup', onUp);
    return () => {
      window.removeEventListener('mousemove', onMove);
      window.removeEventListener('mouseup', onUp);
      body.cursor = saved.cursor;
      body.userSelect = saved.userSelect;
    };
  }, [state.resizing, dispatch]);

  return (
    <div
      className={`sidebar-resize-handle ${state.resizing ? 'dragging' : ''}`}
      role="separator"
      aria-orientation="vertical"
      aria-label={texts.resizeHandle}
      onMouseDown={(e) => {
        if (e.button !== 0) return;
        e.preventDefault();
        drag.current = { startX: e.clientX, startWidth: state.width };
        dispatch({ type: 'resizeStart' });
      }}
      onDoubleClick={() => dispatch({ type: 'resetWidth' })}
    />
  );
}
