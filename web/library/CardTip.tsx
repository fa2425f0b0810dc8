import { Tooltip } from '@mantine/core';
import { useEffect, useState } from 'react';

/**
 * The one hover tip of the cards' buttons: it follows the pointer over
 * elements with a `data-tip` text inside `root` (a tip per card would give
 * every card a floating layer of its own). Its state is its own, so showing
 * it redraws nothing else. It follows the pointer's own movement: scrolling
 * slides buttons under a pointer that stands still, and a tip for each of
 * them, closed again by the next scroll step, would only flicker.
 */
export function CardTip({ root }: { root: HTMLElement | null }) {
  const [tip, setTip] = useState<{ target: HTMLElement; label: string } | null>(null);
  useEffect(() => {
    if (!root) return;
    const over = (e: Event) => {
      const el = (e.target as HTMLElement).closest<HTMLElement>('[data-tip]');
      setTip((cur) => (el === (cur?.target ?? null) ? cur : el ? { target: el, label: el.dataset.tip ?? '' } : null));
    };
    const leave = () => setTip(null);
    root.addEventListener('pointermove', over);
    root.addEventListener('pointerleave', leave);
    root.addEventListener('scroll', leave, { passive: true });
    return () => {
      root.removeEventListener('pointermove', over);
      root.removeEventListener('pointerleave', leave);
      root.removeEventListener('scroll', leave);
    };
  }, [root]);
  if (!tip || !tip.target.isConnected) return null;
  return <Tooltip key={tip.label} label={tip.label} target={tip.target} opened withinPortal />;
}
