/**
 * Counts card renders per node id when a test or benchmark asks for it by
 * placing `cardRenders: {}` in the window's test hooks before start-up.
 * Without that object nothing is counted.
 */
let counts: Record<string, number> | null | undefined;

export function noteCardRender(id: string): void {
  if (counts === undefined) {
    const hooks = typeof window === 'undefined' ? undefined : (window as unknown as { __quillmarkTestHooks?: Record<string, unknown> }).__quillmarkTestHooks;
    const c = hooks?.cardRenders;
    counts = c && typeof c === 'object' ? (c as Record<string, number>) : null;
  }
  if (counts) counts[id] = (counts[id] ?? 0) + 1;
}
