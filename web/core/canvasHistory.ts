/**
 * Undo and redo of the canvas as the title bar's 编辑 menu reaches them. The
 * canvas store registers its own pair when it is created; until then the
 * menu entries do nothing.
 */
export interface CanvasHistory {
  undo(): void;
  redo(): void;
}

let history: CanvasHistory | null = null;

export function registerCanvasHistory(next: CanvasHistory | null): void {
  history = next;
}

export function undoCanvas(): void {
  history?.undo();
}

export function redoCanvas(): void {
  history?.redo();
}
