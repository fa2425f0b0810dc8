/**
 * A size observer made on first use and shared by everything it watches: one callback a frame for
 * all of them, however many there are. Null where the page has no `ResizeObserver`.
 */
export function sharedResizeObserver(callback: ResizeObserverCallback): () => ResizeObserver | null {
  let observer: ResizeObserver | null | undefined;
  return () => {
    if (observer === undefined) observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(callback);
    return observer;
  };
}
