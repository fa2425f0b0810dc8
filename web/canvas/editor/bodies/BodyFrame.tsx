import type { MouseEvent, ReactNode } from 'react';

// Clicks inside a body are the body's own: they never reach the graph's node click handling.
const keepClick = (e: MouseEvent) => e.stopPropagation();

export function BodyFrame({ className, children }: { className: string; children: ReactNode }) {
  return (
    <div className={`nd-body ${className}`} onClick={keepClick}>
      {children}
    </div>
  );
}
