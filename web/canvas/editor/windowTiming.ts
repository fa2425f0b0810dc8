/** Page-wide timing values the canvas writes and its menus read, held on the window. */
export interface CanvasWindowTiming {
  __slashPos?: { x: number; y: number };
  __slashOpenedAt?: number;
  __ctxMenuOpenedAt?: number;
  __ctxMenuReopening?: boolean;
}

export const timing = (): CanvasWindowTiming => window as unknown as CanvasWindowTiming;
