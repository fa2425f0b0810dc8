/**
 * End-to-end tests reach a few stores through an object they place on the
 * window before the interface starts (`__quillmarkTestHooks`). Without that
 * object, which the program itself never creates, nothing is exposed.
 */
export function exposeForTests(name: string, value: unknown): void {
  if (typeof window === 'undefined') return;
  const hooks = (window as unknown as { __quillmarkTestHooks?: unknown }).__quillmarkTestHooks;
  if (hooks && typeof hooks === 'object') (hooks as Record<string, unknown>)[name] = value;
}
