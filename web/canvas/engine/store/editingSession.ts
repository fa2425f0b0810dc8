/**
 * Editing state that lives for the whole program rather than in the store:
 * the typing burst (one undo step per burst of prompt typing), the resize
 * gesture and the drag flag. All pages share them.
 */
export const typingBurstMs = 400;

interface Session {
  typingTimer: ReturnType<typeof setTimeout> | null;
  /** When the burst closes; a write moves it on without re-arming the timer. */
  typingEndsAt: number;
  resizing: boolean;
  dragInProgress: boolean;
  /** Nodes moved by the open drag, so the flag can be cleared when they go. */
  draggedIds: Set<string>;
}

const session: Session = { typingTimer: null, typingEndsAt: 0, resizing: false, dragInProgress: false, draggedIds: new Set() };

export function isTypingBurstOpen(): boolean {
  return session.typingTimer !== null;
}

function armTypingTimer(ms: number): void {
  session.typingTimer = setTimeout(() => {
    const left = session.typingEndsAt - Date.now();
    if (left > 0) armTypingTimer(left);
    else session.typingTimer = null;
  }, ms);
}

/** Opens the burst, or moves its end to 400 ms from now. */
export function touchTypingBurst(): void {
  session.typingEndsAt = Date.now() + typingBurstMs;
  if (session.typingTimer === null) armTypingTimer(typingBurstMs);
}

/**
 * Ends the burst at once. Undo, redo and a page switch do this, so the next
 * keystroke opens a burst of its own with its own undo step.
 */
export function closeTypingBurst(): void {
  if (session.typingTimer !== null) clearTimeout(session.typingTimer);
  session.typingTimer = null;
}

export function isResizeOpen(): boolean {
  return session.resizing;
}
export function setResizeOpen(open: boolean): void {
  session.resizing = open;
}

export function isDragInProgress(): boolean {
  return session.dragInProgress;
}
export function startDrag(ids: Iterable<string>): void {
  session.dragInProgress = true;
  for (const id of ids) session.draggedIds.add(id);
}
export function noteDragged(ids: Iterable<string>): void {
  for (const id of ids) session.draggedIds.add(id);
}
export function endDrag(): void {
  session.dragInProgress = false;
  session.draggedIds.clear();
}
/** Clears the drag flag when no node of the open drag is left in `liveIds`. */
export function endDragIfGone(hasNode: (id: string) => boolean): void {
  if (!session.dragInProgress) return;
  for (const id of session.draggedIds) if (hasNode(id)) return;
  endDrag();
}

/** Start-up and tests: every piece closed. */
export function resetEditingSession(): void {
  if (session.typingTimer !== null) clearTimeout(session.typingTimer);
  session.typingTimer = null;
  session.resizing = false;
  endDrag();
}
