/**
 * When the start page's header takes its compact form. The scroll handler
 * reads the position and decides at most once per frame; each change of the
 * form (and the first showing) opens a short window in which scroll events
 * are ignored and the header's change of height is taken off the scroll
 * position frame by frame. Collapsing thus moves the position further down
 * and expanding further up, away from the thresholds, so the form does not
 * flip back and forth while the header animates.
 */
import { COMPENSATION_MS, PIN_AT, PIN_DISTANCE, UNPIN_BELOW } from './catalogue';

/** The form the header takes at this scroll position; between the thresholds it keeps its form. */
export function nextPinned(pinned: boolean, scrollTop: number): boolean {
  const progress = Math.min(1, Math.max(0, scrollTop / PIN_DISTANCE));
  if (pinned && progress < UNPIN_BELOW) return false;
  if (!pinned && progress >= PIN_AT) return true;
  return pinned;
}

export interface PinningHost {
  scrollTop(): number;
  setScrollTop(value: number): void;
  headerHeight(): number;
  /** Called when the form changes. */
  onPinned(pinned: boolean): void;
  frame(run: () => void): number;
  cancelFrame(handle: number): void;
  after(ms: number, run: () => void): number;
  cancelAfter(handle: number): void;
  /** Told when a compensation window opens and closes. */
  onSettling?(open: boolean): void;
}

export interface Pinning {
  onScroll(): void;
  /** Opens a compensation window (closing one that is open). */
  compensate(): void;
  pinned(): boolean;
  dispose(): void;
}

export function createPinning(host: PinningHost): Pinning {
  let pinned = false;
  let checkWaiting = false;
  let checkFrame = 0;
  let windowOpen = false;
  let windowFrame = 0;
  let windowTimer = 0;
  let remembered = 0;

  const closeWindow = () => {
    if (!windowOpen) return;
    host.cancelFrame(windowFrame);
    host.cancelAfter(windowTimer);
    windowOpen = false;
    host.onSettling?.(false);
  };

  const step = () => {
    const height = host.headerHeight();
    if (Math.abs(height - remembered) >= 1) {
      host.setScrollTop(host.scrollTop() - (height - remembered));
      remembered = height;
    }
    windowFrame = host.frame(step);
  };

  const compensate = () => {
    closeWindow();
    windowOpen = true;
    host.onSettling?.(true);
    remembered = host.headerHeight();
    windowFrame = host.frame(step);
    windowTimer = host.after(COMPENSATION_MS, closeWindow);
  };

  return {
    onScroll() {
      if (checkWaiting || windowOpen) return;
      const position = host.scrollTop();
      checkWaiting = true;
      checkFrame = host.frame(() => {
        checkWaiting = false;
        const next = nextPinned(pinned, position);
        if (next === pinned) return;
        pinned = next;
        // Remember the height of the form being left before the view takes the new one.
        compensate();
        host.onPinned(next);
      });
    },
    compensate,
    pinned: () => pinned,
    dispose() {
      closeWindow();
      if (checkWaiting) host.cancelFrame(checkFrame);
      checkWaiting = false;
    },
  };
}
