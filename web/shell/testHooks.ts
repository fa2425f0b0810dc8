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
