/** "@" references in the chat's text box: when the list opens, what it shows, and what a pick writes. */
import type { CanvasNode } from '../canvas/engine';
import { MENTION_LIMIT, panelTexts } from './catalogue';
import { kindName } from './chatSend';
import type { ChatNodeRef } from './chatStateStore';

export interface MentionState {
  open: boolean;
  /** Index of the "@" that opened the list; -1 when none. */
  start: number;
  query: string;
  /** The canvas nodes as they were when the "@" was typed. */
  snapshot: readonly CanvasNode[];
}

export const closedMention: MentionState = { open: false, start: -1, query: '', snapshot: [] };

/** The mention state after the text box's text changed to `text`. */
export function mentionAfterInput(prev: MentionState, text: string, nodes: () => readonly CanvasNode[]): MentionState {
  if (text.endsWith('@')) return { open: true, start: text.length - 1, query: '', snapshot: nodes() };
  if (!prev.open || prev.start === -1) return prev;
  const tail = text.slice(prev.start + 1);
  if (prev.start >= text.length || text[prev.start] !== '@' || tail.includes('\n') || tail.includes('@')) return closedMention;
  return { ...prev, query: tail };
}

const searchText = (n: CanvasNode) => [n.data.label ?? '', kindName(n.data.kind), n.data.prompt ?? ''].join(' ').toLowerCase();

/** The rows the list shows: nodes whose label, kind or prompt contain the query, at most 20, in canvas order. */
export function mentionRows(snapshot: readonly CanvasNode[], query: string): CanvasNode[] {
  const q = query.toLowerCase();
  const out: CanvasNode[] = [];
  for (const n of snapshot) {
    if (out.length >= MENTION_LIMIT) break;
    if (!q || searchText(n).includes(q)) out.push(n);
  }
  return out;
}

export function nodeStateText(status: string | undefined): string {
  if (status === 'done') return panelTexts.stateDone;
  if (status === 'generating' || status === 'retrying') return panelTexts.stateRunning;
  return panelTexts.stateIdle;
}

export const referenceOf = (n: CanvasNode): ChatNodeRef => ({ id: n.id, label: n.data.label || kindName(n.data.kind), kind: n.data.kind });

/** The text after a pick: everything before the "@", then "@", the label and a space. */
export const textAfterPick = (text: string, start: number, label: string) => `${text.slice(0, start)}@${label} `;

/** The references with `ref` added unless one with its id is there. */
export const withReference = (refs: ChatNodeRef[], ref: ChatNodeRef): ChatNodeRef[] => (refs.some((r) => r.id === ref.id) ? refs : [...refs, ref]);
