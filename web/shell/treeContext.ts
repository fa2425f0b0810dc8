import { createContext, useContext } from 'react';
import type { CanvasItem } from '../projects/projectTree';

/**
 * What every row of the sidebar's project tree reaches without taking it as
 * props: the actions are stable for the life of the tree, so a row redraws
 * only when its own entry, place or state changes.
 */
export interface TreeActions {
  /** Opens a stored path through the router, if it names a place inside the interface. */
  open(path: string): void;
  /** The current path, read at the moment of the call. */
  currentPath(): string;
  startRename(rowKey: string): void;
  endRename(): void;
  /** True while the name of some entry is being edited. */
  isRenaming(): boolean;
  /** Opens the project submenu beside `anchor`; `closeMenu` closes the more menu it belongs to. */
  openSubmenu(item: CanvasItem, anchor: DOMRect, closeMenu: () => void): void;
  /**
   * Closes the project submenu 300 ms from now, unless the pointer comes back
   * first; never while the pointer is on the submenu (`fromSubmenu`: it just left it).
   */
  leaveSubmenu(fromSubmenu?: boolean): void;
  /** Cancels a pending close of the submenu (`onIt`: the pointer entered the submenu). */
  holdSubmenu(onIt?: boolean): void;
  /** Closes the submenu (and, with `withMenu`, the more menu it came from) at once. */
  closeSubmenu(withMenu?: boolean): void;
  askDelete(item: CanvasItem): void;
  copyPath(path: string): void;
}

export const TreeActionsContext = createContext<TreeActions | null>(null);

export function useTreeActions(): TreeActions {
  const actions = useContext(TreeActionsContext);
  if (!actions) throw new Error('a tree row was drawn outside the project tree');
  return actions;
}
