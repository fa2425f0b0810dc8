import type { StoreApi, UseBoundStore } from 'zustand';

/**
 * A store hook whose store is created later, by an explicit init call in the
 * start-up order, instead of as a side effect of importing the module.
 *
 * The returned hook and its `getState`/`setState`/`subscribe` forward to the
 * store made by the last `init()`. Using it before `init()` throws, which turns
 * a wrong start-up order into a loud failure instead of a silent default store.
 */
export interface LateStore<T, S extends UseBoundStore<StoreApi<T>> = UseBoundStore<StoreApi<T>>> {
  /** The hook components and modules use. */
  readonly use: S;
  /** Creates (or, in tests, re-creates) the store. */
  init(): S;
  isReady(): boolean;
}

export function lateStore<T, S extends UseBoundStore<StoreApi<T>> = UseBoundStore<StoreApi<T>>>(
  name: string,
  factory: () => S,
): LateStore<T, S> {
  let real: S | null = null;
  const current = (): S => {
    if (!real) throw new Error(`${name} was used before it was created`);
    return real;
  };
  const hook = ((selector?: (state: T) => unknown) =>
    selector ? current()(selector as (state: T) => T) : current()()) as unknown as S;
  const forwarded: Partial<StoreApi<T>> & Record<string, unknown> = {
    getState: () => current().getState(),
    getInitialState: () => current().getInitialState(),
    setState: ((...args: Parameters<StoreApi<T>['setState']>) =>
      current().setState(...args)) as StoreApi<T>['setState'],
    subscribe: (listener: (state: T, prev: T) => void) => current().subscribe(listener),
  };
  Object.assign(hook, forwarded);
  // Middleware extras (persist's `persist` API and the like) are forwarded lazily.
  return {
    use: new Proxy(hook, {
      get(target, prop, receiver) {
        if (prop in forwarded) return Reflect.get(target, prop, receiver);
        if (real && prop in real) return Reflect.get(real, prop);
        return Reflect.get(target, prop, receiver);
      },
    }),
    init() {
      real = factory();
      return real;
    },
    isReady: () => real !== null,
  };
}
