import { useLayoutEffect, type RefObject } from 'react';
import { fitHeight } from './composerLogic';

interface Pending {
  min: number;
  max: number;
}

const pending = new Map<HTMLTextAreaElement, Pending>();
let scheduled = false;

/**
 * Sizes every queued field in one pass: all heights are reset first, then all
 * content heights are read, then all are written. A canvas that mounts a
 * thousand composers at once lays the page out once instead of a thousand times.
 */
function flush() {
  scheduled = false;
  const fields = [...pending];
  pending.clear();
  for (const [el] of fields) el.style.height = 'auto';
  const heights = fields.map(([el]) => el.scrollHeight);
  fields.forEach(([el, { min, max }], i) => {
    el.style.height = `${fitHeight(heights[i]!, min, max)}px`;
  });
}

let sizesItself: boolean | undefined;

/** Whether the engine sizes a text field to its content by style alone, without reading its layout. */
function engineSizesFields(): boolean {
  sizesItself ??= typeof CSS !== 'undefined' && typeof CSS.supports === 'function' && CSS.supports('field-sizing', 'content');
  return sizesItself;
}

/** Gives a text field its content height within [min, max] whenever one of `deps` changes; beyond max it scrolls. */
export function useAutoHeight(field: RefObject<HTMLTextAreaElement | null>, min: number, max: number, deps: readonly unknown[]) {
  useLayoutEffect(() => {
    const el = field.current;
    if (!el) return;
    if (engineSizesFields()) {
      el.style.fieldSizing = 'content';
      el.style.minHeight = `${min}px`;
      el.style.maxHeight = `${max}px`;
      return;
    }
    pending.set(el, { min, max });
    if (!scheduled) {
      scheduled = true;
      // Runs after the whole commit's layout effects and before the frame is painted.
      queueMicrotask(flush);
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [min, max, ...deps]);
}
