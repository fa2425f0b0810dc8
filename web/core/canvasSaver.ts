/**
 * The synchronous canvas save the error boundaries and the unload handler
 * call. The canvas persistence registers the real writer at start-up; until
 * then it does nothing.
 */
type Saver = () => void;

let saver: Saver | null = null;

export function registerCanvasSaver(fn: Saver | null): void {
  saver = fn;
}

export function saveCanvasSync(): void {
  try {
    saver?.();
  } catch (error) {
    console.error('[canvas] synchronous save failed', error);
  }
}
