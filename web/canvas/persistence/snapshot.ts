/**
 * The stored form of the whole canvas: reading it tolerantly, building it
 * from the store, and the walks over its media fields (reduce, offload,
 * restore). Plain TypeScript, no DOM.
 */
import type { CanvasStartState } from '../engine/store/canvasState';
import type {
  CanvasEdge,
  CanvasNode,
  Character,
  HistoryEntry,
  NodeData,
  NodeGroup,
  PageState,
  PageViewport,
} from '../engine/types';
import { isAssetRef, isLargeDataUrl } from '../../gateway/mediaStore';
import { persistText } from './catalogue';

export const CANVAS_STATE_KEY = 'varnel-canvas-state-v1';
export const DEFAULT_PAGE_KEY = '_default';
export const HISTORY_LIMIT = 20;

export interface SnapshotPage {
  nodes: CanvasNode[];
  edges: CanvasEdge[];
  groups: NodeGroup[];
  viewport?: PageViewport;
}

export interface CanvasSnapshot {
  version: 1;
  savedAt: number;
  activePageId?: string;
  pages: Record<string, SnapshotPage>;
  characters: Character[];
  /** Set on a write that dropped inline media because the full text did not fit. */
  reduced?: true;
}

/** The part of the canvas store a snapshot is built from. */
export interface CanvasDocumentState {
  activePageId: string;
  nodes: CanvasNode[];
  edges: CanvasEdge[];
  groups: NodeGroup[];
  pageData: Record<string, PageState>;
  pageViewports: Record<string, PageViewport>;
  characters: Character[];
}

type Plain = Record<string, unknown>;

export function isPlainObject(value: unknown): value is Plain {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export const pageKeyOf = (activePageId: string | undefined): string => activePageId || DEFAULT_PAGE_KEY;

// ---------------------------------------------------------------- reading

/** The first 20 entries that are objects with a numeric `at`; absent when none. */
export function sanitizeHistory(value: unknown): HistoryEntry[] | undefined {
  if (!Array.isArray(value)) return undefined;
  const kept: HistoryEntry[] = [];
  for (const entry of value) {
    if (kept.length >= HISTORY_LIMIT) break;
    if (isPlainObject(entry) && typeof entry.at === 'number') kept.push(entry as unknown as HistoryEntry);
  }
  return kept.length ? kept : undefined;
}

const finiteOr = (v: unknown, fallback: number): number => {
  const n = Number(v);
  return Number.isFinite(n) ? n : fallback;
};

export function normalizeViewport(value: unknown): PageViewport | undefined {
  if (!isPlainObject(value)) return undefined;
  const zoom = finiteOr(value.zoom, 1);
  // A zoom of nothing, below nothing or without end cannot be shown: the plain view instead.
  return { x: finiteOr(value.x, 0), y: finiteOr(value.y, 0), zoom: zoom > 0 ? zoom : 1 };
}

const interrupted = new Set(['generating', 'waiting', 'retrying']);

/** A position the graph can place: finite numbers, 0 for whatever is missing or not a number. */
function positionOf(value: unknown): { x: number; y: number } {
  const p = isPlainObject(value) ? value : {};
  const coord = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
  return { x: coord(p.x), y: coord(p.y) };
}

const isId = (value: unknown): value is string => typeof value === 'string' && value !== '';

/** Whether a stored size holds a width and a height, each a finite number above 0. */
function isSize(value: unknown): boolean {
  const side = (v: unknown) => typeof v === 'number' && Number.isFinite(v) && v > 0;
  return isPlainObject(value) && side(value.width) && side(value.height);
}

/** Nodes as stored → nodes to start from: nothing selected, history trimmed, interrupted runs settled. */
export function sanitizeLoadedNodes(list: unknown): CanvasNode[] {
  if (!Array.isArray(list)) return [];
  const out: CanvasNode[] = [];
  for (const raw of list) {
    if (!isPlainObject(raw) || !isPlainObject(raw.data) || !isId(raw.id)) continue;
    const data: Plain = { ...raw.data };
    const history = sanitizeHistory(data.history);
    if (history) data.history = history;
    else delete data.history;
    if (interrupted.has(data.status as string)) {
      delete data.error;
      delete data.complianceResult;
      if (typeof data.jobId === 'string' && data.jobId) {
        data.status = 'generating';
        data.stageText = persistText.reconnecting;
      } else {
        data.status = 'idle';
        data.progress = 0;
        delete data.stageText;
        delete data.retryCount;
      }
    }
    const loaded: CanvasNode = { ...(raw as unknown as CanvasNode), selected: false, data: data as NodeData };
    const p = raw.position;
    const position = positionOf(p);
    if (!isPlainObject(p) || p.x !== position.x || p.y !== position.y) loaded.position = position;
    // A drag does not outlive the program run.
    delete loaded.dragging;
    // The size the view last measured stands in until it measures again: only a real size is kept.
    if (!isSize(raw.measured)) delete loaded.measured;
    out.push(loaded);
  }
  return out;
}

/** Edges that are records joining two nodes of the page; one without an id gets the drawn-edge id. */
export function sanitizeLoadedEdges(list: unknown, nodes: readonly CanvasNode[]): CanvasEdge[] {
  if (!Array.isArray(list)) return [];
  const ids = new Set(nodes.map((n) => n.id));
  const out: CanvasEdge[] = [];
  for (const raw of list) {
    if (!isPlainObject(raw) || !isId(raw.source) || !isId(raw.target)) continue;
    if (!ids.has(raw.source) || !ids.has(raw.target)) continue;
    const edge = raw as unknown as CanvasEdge;
    out.push(isId(raw.id) ? edge : { ...edge, id: `flow-edge-${raw.source}-${raw.target}` });
  }
  return out;
}

/** Groups that are records with an id; their member list holds texts only. */
export function sanitizeLoadedGroups(list: unknown): NodeGroup[] {
  if (!Array.isArray(list)) return [];
  const out: NodeGroup[] = [];
  for (const raw of list) {
    if (!isPlainObject(raw) || !isId(raw.id)) continue;
    const group = raw as unknown as NodeGroup;
    const nodeIds = Array.isArray(raw.nodeIds) ? raw.nodeIds.filter((id): id is string => typeof id === 'string') : [];
    out.push(Array.isArray(raw.nodeIds) && nodeIds.length === raw.nodeIds.length ? group : { ...group, nodeIds });
  }
  return out;
}

function pageFrom(raw: Plain): SnapshotPage {
  const nodes = sanitizeLoadedNodes(raw.nodes);
  const page: SnapshotPage = {
    nodes,
    edges: sanitizeLoadedEdges(raw.edges, nodes),
    groups: sanitizeLoadedGroups(raw.groups),
  };
  const viewport = normalizeViewport(raw.viewport);
  if (viewport) page.viewport = viewport;
  return page;
}

/** A stored text → a snapshot, or null when it holds no page. Unknown members are ignored. */
export function parseCanvasSnapshot(text: string | null | undefined): CanvasSnapshot | null {
  if (!text) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isPlainObject(value)) return null;
  const activePageId = typeof value.activePageId === 'string' ? value.activePageId : undefined;
  const pages: Record<string, SnapshotPage> = {};
  if (isPlainObject(value.pages)) {
    for (const [key, raw] of Object.entries(value.pages)) if (isPlainObject(raw)) pages[key] = pageFrom(raw);
  }
  // The older shape: a list of tabs and the id of the open one.
  if (Array.isArray(value.canvasTabs) && value.canvasTabs.length > 0) {
    const tabs = value.canvasTabs.filter(isPlainObject);
    const chosen = tabs.find((t) => t.id === value.activeCanvasId) ?? tabs[0];
    const key = pageKeyOf(activePageId);
    if (chosen) {
      if (!pages[key]) pages[key] = pageFrom(chosen);
      if (!pages[key].viewport) {
        const viewport = normalizeViewport(chosen.viewport);
        if (viewport) pages[key].viewport = viewport;
      }
    }
  }
  if (Object.keys(pages).length === 0) return null;
  const snapshot: CanvasSnapshot = {
    version: 1,
    savedAt: typeof value.savedAt === 'number' ? value.savedAt : 0,
    ...(activePageId !== undefined ? { activePageId } : {}),
    pages,
    characters: Array.isArray(value.characters) ? (value.characters.filter(isPlainObject) as unknown as Character[]) : [],
  };
  if (value.reduced === true) snapshot.reduced = true;
  return snapshot;
}

/** What the canvas store starts from: the stored pages, the live page taken out of them. */
export function canvasStartFromSnapshot(snapshot: CanvasSnapshot | null, activeOverride?: string): CanvasStartState {
  const pageData: Record<string, PageState> = {};
  const pageViewports: Record<string, PageViewport> = {};
  if (!snapshot) {
    return { activePageId: '', pageData, nodes: [], edges: [], groups: [], characters: [], pageViewports };
  }
  for (const [key, page] of Object.entries(snapshot.pages)) {
    pageData[key] = { nodes: page.nodes, edges: page.edges, groups: page.groups, past: [], future: [] };
    if (page.viewport) pageViewports[key] = page.viewport;
  }
  const activePageId = activeOverride || snapshot.activePageId || '';
  const live = pageData[pageKeyOf(activePageId)] ?? Object.values(pageData)[0];
  return {
    activePageId,
    pageData,
    nodes: live?.nodes ?? [],
    edges: live?.edges ?? [],
    groups: live?.groups ?? [],
    characters: snapshot.characters,
    pageViewports,
  };
}

// ---------------------------------------------------------------- building

/** The snapshot of the store's document now; records are shared, not copied. */
export function buildCanvasSnapshotOf(state: CanvasDocumentState, now = Date.now()): CanvasSnapshot {
  const pages: Record<string, SnapshotPage> = {};
  const page = (nodes: CanvasNode[], edges: CanvasEdge[], groups: NodeGroup[], key: string): SnapshotPage => {
    const viewport = state.pageViewports[key];
    return viewport ? { nodes, edges, groups, viewport } : { nodes, edges, groups };
  };
  for (const [key, p] of Object.entries(state.pageData)) pages[key] = page(p.nodes, p.edges, p.groups, key);
  const active = pageKeyOf(state.activePageId);
  pages[active] = page(state.nodes, state.edges, state.groups, active);
  return { version: 1, savedAt: now, activePageId: state.activePageId, pages, characters: state.characters };
}

// ---------------------------------------------------------------- media walks

const isDataUrl = (v: unknown): v is string => typeof v === 'string' && v.startsWith('data:');

/**
 * Maps one media value. Returns the value unchanged to keep it, another text
 * to replace it, or undefined to drop the field.
 */
export type MediaMapper = (value: string) => string | undefined;

/** The list with each text mapped; the same list when nothing changed. Values mapped to undefined are dropped. */
function mapList(list: unknown[], fn: MediaMapper): unknown[] {
  let out: unknown[] | null = null;
  for (let i = 0; i < list.length; i += 1) {
    const item = list[i];
    const mapped = typeof item === 'string' ? fn(item) : item;
    if (out) {
      if (mapped !== undefined) out.push(mapped);
    } else if (mapped !== item) {
      out = list.slice(0, i);
      if (mapped !== undefined) out.push(mapped);
    }
  }
  return out ?? list;
}

/** The media members of a record mapped; null when nothing changed. */
function mapMembers(src: Plain, first: string, second: string, fn: MediaMapper): Plain | null {
  let copy: Plain | null = null;
  const a = src[first];
  if (typeof a === 'string') {
    const m = fn(a);
    if (m !== a) {
      copy = { ...src };
      if (m === undefined) delete copy[first];
      else copy[first] = m;
    }
  }
  const b = src[second];
  if (typeof b === 'string') {
    const m = fn(b);
    if (m !== b) {
      copy ??= { ...src };
      if (m === undefined) delete copy[second];
      else copy[second] = m;
    }
  }
  const c = src.candidates;
  if (Array.isArray(c)) {
    const m = mapList(c, fn);
    if (m !== c) {
      copy ??= { ...src };
      copy.candidates = m;
    }
  }
  return copy;
}

/** The node with each media field mapped; the same record when nothing changed. */
export function mapNodeMedia(node: CanvasNode, fn: MediaMapper): CanvasNode {
  const src = node.data as Plain;
  let data = mapMembers(src, 'result', 'thumbnailUrl', fn);
  const history = src.history;
  if (Array.isArray(history) && history.length > 0) {
    let next: unknown[] | null = null;
    for (let i = 0; i < history.length; i += 1) {
      const entry = history[i];
      if (!isPlainObject(entry)) continue;
      const mapped = mapMembers(entry, 'resultRef', 'thumbnailUrl', fn);
      if (mapped) (next ??= history.slice())[i] = mapped;
    }
    if (next) (data ??= { ...src }).history = next;
  }
  return data ? { ...node, data: data as NodeData } : node;
}

export function mapNodesMedia(nodes: CanvasNode[], fn: MediaMapper): CanvasNode[] {
  let out: CanvasNode[] | null = null;
  for (let i = 0; i < nodes.length; i += 1) {
    const mapped = mapNodeMedia(nodes[i], fn);
    if (mapped !== nodes[i]) (out ??= nodes.slice())[i] = mapped;
  }
  return out ?? nodes;
}

export function mapSnapshotMedia(snapshot: CanvasSnapshot, fn: MediaMapper): CanvasSnapshot {
  let pages: Record<string, SnapshotPage> | null = null;
  for (const [key, page] of Object.entries(snapshot.pages)) {
    const nodes = mapNodesMedia(page.nodes, fn);
    if (nodes !== page.nodes) (pages ??= { ...snapshot.pages })[key] = { ...page, nodes };
  }
  return pages ? { ...snapshot, pages } : snapshot;
}

/** Every media value of the snapshot, in walk order. */
export function collectMedia(snapshot: CanvasSnapshot, test: (value: string) => boolean): string[] {
  const found: string[] = [];
  mapSnapshotMedia(snapshot, (value) => {
    if (test(value)) found.push(value);
    return value;
  });
  return found;
}

export function hasLargeMedia(snapshot: CanvasSnapshot): boolean {
  return collectMedia(snapshot, isLargeDataUrl).length > 0;
}

/** Inline data addresses removed; references, http(s) and object addresses kept. */
export function reduceSnapshot(snapshot: CanvasSnapshot): CanvasSnapshot {
  const reduced = mapSnapshotMedia(snapshot, (value) => (isDataUrl(value) ? undefined : value));
  // A history entry without a list of candidates has none afterwards.
  const pages: Record<string, SnapshotPage> = {};
  for (const [key, page] of Object.entries(reduced.pages)) {
    pages[key] = { ...page, nodes: page.nodes.map(dropNonListCandidates) };
  }
  return { ...reduced, pages, reduced: true };
}

function dropNonListCandidates(node: CanvasNode): CanvasNode {
  const history = node.data.history;
  if (!Array.isArray(history) || history.every((e) => !isPlainObject(e) || !('candidates' in e) || Array.isArray(e.candidates))) {
    return node;
  }
  const next = history.map((e) => {
    if (!isPlainObject(e) || !('candidates' in e) || Array.isArray(e.candidates)) return e;
    const { candidates: _dropped, ...rest } = e;
    return rest as HistoryEntry;
  });
  return { ...node, data: { ...node.data, history: next } };
}

/**
 * Large data addresses swapped for the references a lookup already knows,
 * synchronously. `missing` lists the large values that have none yet.
 */
export function swapKnownRefs(
  snapshot: CanvasSnapshot,
  lookup: (dataUrl: string) => string | undefined,
): { snapshot: CanvasSnapshot; missing: Set<string> } {
  const missing = new Set<string>();
  const swapped = mapSnapshotMedia(snapshot, (value) => {
    if (!isLargeDataUrl(value)) return value;
    const ref = lookup(value);
    if (ref) return ref;
    missing.add(value);
    return value;
  });
  return { snapshot: swapped, missing };
}

export { isAssetRef, isLargeDataUrl };
