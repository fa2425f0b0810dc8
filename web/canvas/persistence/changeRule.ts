/** Which changes of the canvas store are worth a save. */
import { nodesEqualIgnoringRuntime } from '../engine/graph';
import type { CanvasNode } from '../engine/types';
import type { CanvasDocumentState } from './snapshot';

/** Whether some node got or lost a video job id (a finished or cancelled job must not come back after a crash). */
export function jobIdsChanged(a: readonly CanvasNode[], b: readonly CanvasNode[]): boolean {
  if (a === b) return false;
  // Progress ticks call this for every write: walk both lists side by side and
  // build an id map only when the order differs.
  let byId: Map<string, CanvasNode> | null = null;
  for (let i = 0; i < b.length; i += 1) {
    const nb = b[i];
    let na: CanvasNode | undefined = a[i];
    if (na === nb) continue;
    if (!na || na.id !== nb.id) {
      if (!byId) {
        byId = new Map();
        for (const n of a) byId.set(n.id, n);
      }
      na = byId.get(nb.id);
    }
    if ((nb.data.jobId || undefined) !== (na?.data.jobId || undefined)) return true;
  }
  return false;
}

/**
 * True when the change from `prev` to `next` should start a save: the
 * document changed beyond runtime fields (progress, status, stage texts),
 * or a job id appeared or went. Selection, menus and panels never save.
 */
export function isSaveWorthyChange(prev: CanvasDocumentState, next: CanvasDocumentState): boolean {
  const nodesChanged = prev.nodes !== next.nodes;
  const othersChanged =
    prev.edges !== next.edges ||
    prev.groups !== next.groups ||
    prev.activePageId !== next.activePageId ||
    prev.pageData !== next.pageData ||
    prev.pageViewports !== next.pageViewports ||
    prev.characters !== next.characters;
  if (othersChanged) return true;
  if (!nodesChanged) return false;
  if (!nodesEqualIgnoringRuntime(prev.nodes, next.nodes)) return true;
  return jobIdsChanged(prev.nodes, next.nodes);
}

/** Whether the document content (any page's lists or viewport, or the characters) differs. */
export function documentChanged(prev: CanvasDocumentState, next: CanvasDocumentState): boolean {
  return isSaveWorthyChange(prev, next) && !(prev.activePageId !== next.activePageId && onlyPageSwitch(prev, next));
}

function onlyPageSwitch(prev: CanvasDocumentState, next: CanvasDocumentState): boolean {
  return prev.characters === next.characters && prev.pageViewports === next.pageViewports;
}
