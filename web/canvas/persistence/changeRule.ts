/** Which changes of the canvas store are worth a save. */
import { nodesEqualIgnoringRuntime } from '../engine/graph';
import type { CanvasEdge, CanvasNode, NodeGroup, PageViewport } from '../engine/types';
import { pageKeyOf, type CanvasDocumentState } from './snapshot';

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

/**
 * True when the change from `prev` to `next` moved a stored view (`pageViewports`) and nothing else
 * worth a save: a pan or zoom, and nothing that `isSaveWorthyChange` would save without it.
 */
export function isViewOnlyChange(prev: CanvasDocumentState, next: CanvasDocumentState): boolean {
  return prev.pageViewports !== next.pageViewports && !isSaveWorthyChange({ ...prev, pageViewports: next.pageViewports }, next);
}

/** True when every stored view that `next` holds otherwise than `prev` is one `prev` did not hold at all (a page's first fit). */
export function onlyFirstViews(prev: CanvasDocumentState, next: CanvasDocumentState): boolean {
  for (const [key, view] of Object.entries(next.pageViewports)) {
    if (view !== prev.pageViewports[key] && prev.pageViewports[key] !== undefined) return false;
  }
  return Object.keys(prev.pageViewports).every((key) => key in next.pageViewports);
}

interface PageContent {
  nodes: readonly CanvasNode[];
  edges: readonly CanvasEdge[];
  groups: readonly NodeGroup[];
}

const emptyContent: PageContent = { nodes: [], edges: [], groups: [] };

/** Every page of the document by key, the live page under the active key. */
function pagesOf(s: CanvasDocumentState): Record<string, PageContent> {
  return { ...s.pageData, [pageKeyOf(s.activePageId)]: s };
}

/** Two lists of plain records with the same content; `selected` is the view's, not the document's. */
function sameRecords(a: readonly object[], b: readonly object[]): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  const text = (r: object) => JSON.stringify({ ...r, selected: undefined });
  return a.every((r, i) => r === b[i] || text(r) === text(b[i]));
}

function samePage(a: PageContent, b: PageContent): boolean {
  return nodesEqualIgnoringRuntime(a.nodes, b.nodes) && sameRecords(a.edges, b.edges) && sameRecords(a.groups, b.groups);
}

const sameViewport = (a: PageViewport | undefined, b: PageViewport | undefined) =>
  a === b || (!!a && !!b && a.x === b.x && a.y === b.y && a.zoom === b.zoom);

/**
 * Whether the change from `prev` to `next` changed what the canvas holds:
 * any page's nodes (beyond runtime fields), edges or groups, the characters,
 * or a viewport that `start` held and that now shows another place. New
 * objects with equal content, a switch of page, a page that appears empty
 * and a viewport appearing where none was stored (the first fit of a page)
 * are no change.
 */
export function contentChanged(
  prev: CanvasDocumentState,
  next: CanvasDocumentState,
  start: Readonly<Record<string, PageViewport>>,
): boolean {
  if (prev.characters !== next.characters && !sameRecords(prev.characters, next.characters)) return true;
  if (prev.pageViewports !== next.pageViewports) {
    for (const [key, before] of Object.entries(start)) {
      if (!sameViewport(before, next.pageViewports[key])) return true;
    }
  }
  const a = pagesOf(prev);
  const b = pagesOf(next);
  for (const key of new Set([...Object.keys(a), ...Object.keys(b)])) {
    if (a[key] !== b[key] && !samePage(a[key] ?? emptyContent, b[key] ?? emptyContent)) return true;
  }
  return false;
}
