/**
 * The chat's canvas commands as data: for each intent, what makes it a no-op
 * (with the reply that says so) and what it does on the live page, answering
 * with a short report. They act through the canvas store's own actions.
 */
import type { CanvasNode, CanvasState } from '../canvas/engine';
import type { CommandName, CommandTarget } from '../canvas/editor/commands';
import { OPTIMIZE_LIMIT, replyTexts as r } from './catalogue';
import type { ChatIntent } from './chatIntent';

export interface CanvasAccess {
  getState(): CanvasState;
}

/**
 * Runs a canvas command on the canvas on screen; false when none is shown
 * (the chat alone), in which case the chat acts on the store itself.
 */
export type CanvasCommandRoute = (name: CommandName, target?: CommandTarget) => boolean;
const noCanvas: CanvasCommandRoute = () => false;

type Intent<T extends ChatIntent['type']> = Extract<ChatIntent, { type: T }>;

interface ChatCommand<T extends ChatIntent['type']> {
  /** The reply when there is nothing to do, or null. */
  idle(s: CanvasState, intent: Intent<T>): string | null;
  perform(store: CanvasAccess, intent: Intent<T>, route: CanvasCommandRoute): string | Promise<string>;
}

const selectedNodes = (s: CanvasState) => {
  const ids = new Set(s.selectedNodeIds);
  return s.nodes.filter((n) => ids.has(n.id));
};

const isEmptyNode = (n: CanvasNode) =>
  n.data.status !== 'generating' && n.data.status !== 'retrying' && !n.data.result && !(n.data.prompt ?? '').trim();

const hasPrompt = (n: CanvasNode) => (n.data.prompt ?? '').trim() !== '';

/** The selected nodes from left to right (ties from top to bottom), joined in pairs where no edge runs yet. */
export function connectSelection(store: CanvasAccess): number {
  const ordered = [...selectedNodes(store.getState())].sort((a, b) => a.position.x - b.position.x || a.position.y - b.position.y);
  const existing = new Set(store.getState().edges.map((e) => `${e.source}\u0000${e.target}`));
  let made = 0;
  for (let i = 0; i + 1 < ordered.length; i += 1) {
    const pair = `${ordered[i].id}\u0000${ordered[i + 1].id}`;
    if (existing.has(pair)) continue;
    store.getState().onConnect({ source: ordered[i].id, target: ordered[i + 1].id, sourceHandle: 'right', targetHandle: 'left' });
    existing.add(pair);
    made += 1;
  }
  return made;
}

const commands: { [T in Exclude<ChatIntent['type'], 'create'>]: ChatCommand<T> } = {
  regenerateSelected: {
    idle: (s) => (s.selectedNodeIds.length === 0 ? r.noSelectionRegenerate : null),
    perform(store) {
      const ids = [...store.getState().selectedNodeIds];
      // started together; the reply does not wait for them
      for (const id of ids) void store.getState().regenerateNodeCascade(id).catch(() => {});
      return r.regenerating(ids.length);
    },
  },
  batchRegenerate: {
    idle: (s) => (s.nodes.length === 0 ? r.noNodes : null),
    perform(store, _intent, route) {
      const n = store.getState().nodes.length;
      if (!route('run-all-force')) void store.getState().runAllNodes({ force: true }).catch(() => {});
      return r.rerunning(n);
    },
  },
  deleteEmpty: {
    idle: (s) => (s.nodes.some(isEmptyNode) ? null : r.noEmpty),
    perform(store, _intent, route) {
      const ids = store.getState().nodes.filter(isEmptyNode).map((n) => n.id);
      for (const id of ids) if (!route('delete-node', { nodeId: id })) store.getState().deleteNode(id);
      return r.deleted(ids.length);
    },
  },
  connectSelected: {
    idle: (s) => (s.selectedNodeIds.length < 2 ? r.connectTooFew : null),
    perform(store) {
      const made = connectSelection(store);
      return made > 0 ? r.connected(made) : r.alreadyConnected;
    },
  },
  autoLayout: {
    idle: (s) => (s.nodes.length < 2 ? r.layoutTooFew : null),
    perform(store, _intent, route) {
      if (!route('auto-layout')) store.getState().autoLayout();
      return r.laidOut;
    },
  },
  optimizePrompts: {
    idle(s, { scope }) {
      if (scope === 'selected' && s.selectedNodeIds.length === 0) return r.optimizeNoSelection;
      const pool = scope === 'all' ? s.nodes : selectedNodes(s);
      if (!pool.some(hasPrompt)) return scope === 'all' ? r.optimizeNoneAll : r.optimizeNoneSelected;
      return null;
    },
    async perform(store, { scope }) {
      const s = store.getState();
      const pool = scope === 'all' ? s.nodes : selectedNodes(s);
      const ids = pool.filter(hasPrompt).slice(0, OPTIMIZE_LIMIT).map((n) => n.id);
      const { done, failed } = await store.getState().optimizeNodePrompts(ids);
      return r.optimized(done, failed);
    },
  },
  setRatio: {
    idle: (s) => (s.selectedNodeIds.length === 0 ? r.ratioNoSelection : null),
    perform(store, { ratio }) {
      const ids = [...store.getState().selectedNodeIds];
      for (const id of ids) store.getState().updateNodeData(id, { ratio });
      return r.ratioSet(ids.length, ratio);
    },
  },
  setDuration: {
    idle: (s) => (s.selectedNodeIds.length === 0 ? r.durationNoSelection : null),
    perform(store, { duration }) {
      const ids = [...store.getState().selectedNodeIds];
      for (const id of ids) store.getState().updateNodeData(id, { duration });
      return r.durationSet(ids.length, duration);
    },
  },
};

/** Carries out a canvas command on the live page and answers with its report. */
export async function executeChatIntent(
  intent: Exclude<ChatIntent, { type: 'create' }>,
  store: CanvasAccess,
  route: CanvasCommandRoute = noCanvas,
): Promise<string> {
  const command = commands[intent.type] as ChatCommand<typeof intent.type>;
  return command.idle(store.getState(), intent as never) ?? (await command.perform(store, intent as never, route));
}
