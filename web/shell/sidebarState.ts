/** The sidebar's state and its transitions, kept free of React for testing. */

export const SIDEBAR_DEFAULT_WIDTH = 220;
export const SIDEBAR_MIN_WIDTH = 220;
export const SIDEBAR_MAX_WIDTH = 400;
export const SIDEBAR_RAIL_WIDTH = 56;
/** A resize that would make the sidebar narrower than this unpins it instead. */
export const SIDEBAR_UNPIN_BELOW = 80;

export interface SidebarState {
  pinned: boolean;
  hoverExpanded: boolean;
  /** Holds off hover expansion after an unpin until the pointer has left once. */
  suppressHover: boolean;
  width: number;
  resizing: boolean;
}

export const initialSidebarState: SidebarState = {
  pinned: true,
  hoverExpanded: false,
  suppressHover: false,
  width: SIDEBAR_DEFAULT_WIDTH,
  resizing: false,
};

export type SidebarEvent =
  | { type: 'toggle' }
  | { type: 'pointerEnter' }
  | { type: 'pointerLeave' }
  | { type: 'resizeStart' }
  /** Pointer moved during a drag: the width the drag asks for (start width + distance). */
  | { type: 'resizeMove'; width: number }
  | { type: 'resizeEnd' }
  | { type: 'resetWidth' };

export const isSidebarExpanded = (s: SidebarState) => (s.pinned || s.hoverExpanded) && !s.suppressHover;

/** Width the sidebar takes in the layout. */
export const slotWidth = (s: SidebarState) => (s.pinned ? s.width : SIDEBAR_RAIL_WIDTH);

/** Width of the panel inside the slot. */
export const panelWidth = (s: SidebarState) => (isSidebarExpanded(s) ? s.width : SIDEBAR_RAIL_WIDTH);

export const clampSidebarWidth = (w: number) => Math.min(SIDEBAR_MAX_WIDTH, Math.max(SIDEBAR_MIN_WIDTH, w));

export function sidebarReducer(s: SidebarState, e: SidebarEvent): SidebarState {
  switch (e.type) {
    case 'toggle':
      return s.pinned
        ? { ...s, pinned: false, suppressHover: true, hoverExpanded: false }
        : { ...s, pinned: true, suppressHover: false };
    case 'pointerEnter':
      return !s.pinned && !s.suppressHover && !s.hoverExpanded ? { ...s, hoverExpanded: true } : s;
    case 'pointerLeave':
      return !s.pinned && (s.hoverExpanded || s.suppressHover) ? { ...s, hoverExpanded: false, suppressHover: false } : s;
    case 'resizeStart':
      return s.pinned ? { ...s, resizing: true } : s;
    case 'resizeMove':
      if (!s.resizing) return s;
      if (e.width < SIDEBAR_UNPIN_BELOW) {
        // Unpin exactly as the toggle does, and end the drag.
        return { ...sidebarReducer(s, { type: 'toggle' }), resizing: false };
      }
      return { ...s, width: clampSidebarWidth(e.width) };
    case 'resizeEnd':
      return s.resizing ? { ...s, resizing: false } : s;
    case 'resetWidth':
      return { ...s, width: SIDEBAR_DEFAULT_WIDTH };
  }
}
