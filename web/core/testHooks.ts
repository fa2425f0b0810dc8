/**
 * End-to-end tests reach a few handles of the interface (stores, the key
 * vault's ready promise) through an object they place on the window before
 * the interface starts: `window.__quillmarkTestHooks`. The program itself
 * never creates that object, so a normal start exposes nothing.
 */
type Hooks = Record<string, unknown>;

interface HookWindow {
  __quillmarkTestHooks?: unknown;
}

/** Puts `value` on the tests' hooks object under `name`, if a test placed one. */
export function exposeForTests(name: string, value: unknown): void {
  if (typeof window === 'undefined') return;
  const w = window as unknown as HookWindow;
  const hooks = w.__quillmarkTestHooks;
  if (typeof hooks === 'object' && hooks !== null) (hooks as Hooks)[name] = value;
}

/**
 * A render counter for tests and benchmarks: counts calls per id into the
 * object a test placed on the hooks under `name` before start-up (for
 * example `cardRenders: {}`). Without that object nothing is counted.
 */
export function renderCounter(name: string): (id: string) => void {
  let counts: Record<string, number> | null | undefined;
  return (id) => {
    if (counts === undefined) {
      const hooks = typeof window === 'undefined' ? undefined : (window as unknown as HookWindow).__quillmarkTestHooks;
      const c = typeof hooks === 'object' && hooks !== null ? (hooks as Hooks)[name] : undefined;
      counts = c && typeof c === 'object' ? (c as Record<string, number>) : null;
    }
    if (counts) counts[id] = (counts[id] ?? 0) + 1;
  };
}

/** Whether a test set `name` to true on the hooks before start-up; read once, on the first call. */
export function testFlag(name: string): () => boolean {
  let value: boolean | undefined;
  return () => {
    if (value === undefined) {
      const hooks = typeof window === 'undefined' ? undefined : (window as unknown as HookWindow).__quillmarkTestHooks;
      value = typeof hooks === 'object' && hooks !== null && (hooks as Hooks)[name] === true;
    }
    return value;
  };
}
