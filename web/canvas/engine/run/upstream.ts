/**
 * What a node's upstream hands it when it runs: the context folded into its
 * prompt, and the media fields copied from upstream pictures and texts.
 */
import { kindCategory } from '../../../gateway/models';
import type { CanvasEdge, CanvasNode, NodeDataPatch } from '../types';
import { runText } from './runText';

/** Upstream text kept per source node, in UTF-16 code units. */
export const upstreamTextLimit = 4_000;
/** Longest media address quoted in the context. */
export const upstreamAddressLimit = 800;

function byId(nodes: readonly CanvasNode[]): Map<string, CanvasNode> {
  const map = new Map<string, CanvasNode>();
  for (const n of nodes) if (!map.has(n.id)) map.set(n.id, n);
  return map;
}

/** The sources of edges ending at the node, in edge order (twice when two edges name it); missing ones skipped. */
export function upstreamSources(nodes: readonly CanvasNode[], edges: readonly CanvasEdge[], nodeId: string): CanvasNode[] {
  const ids = byId(nodes);
  const out: CanvasNode[] = [];
  for (const e of edges) {
    if (e.target !== nodeId) continue;
    const source = ids.get(e.source);
    if (source) out.push(source);
  }
  return out;
}

const hasResult = (n: CanvasNode) => typeof n.data.result === 'string' && n.data.result !== '';

/** One source's block of the context. */
export function upstreamBlock(source: CanvasNode): string {
  const result = source.data.result ?? '';
  const category = kindCategory(source.data.kind ?? source.type);
  if (category === 'chat') {
    const head = runText.upstreamBlock(source.data.label || source.data.kind || source.type);
    if (result.startsWith('data:')) return `${head}\n${runText.binaryOmitted}`;
    const kept = result.slice(0, upstreamTextLimit);
    return result.length > upstreamTextLimit ? `${head}\n${kept}\n${runText.truncated}` : `${head}\n${kept}`;
  }
  const head = runText.upstreamRef(category);
  if (/^https?:\/\//i.test(result) && result.length <= upstreamAddressLimit) return head + result;
  return head + runText.passedAsAttachment;
}

/** The context of a node: one block per upstream result, a blank line between them; empty when none. */
export function buildUpstreamContext(nodes: readonly CanvasNode[], edges: readonly CanvasEdge[], nodeId: string): string {
  return upstreamSources(nodes, edges, nodeId).filter(hasResult).map(upstreamBlock).join('\n\n');
}

/** The prompt sent: the context, the separator and the node's own prompt; "请继续生成" when there is neither. */
export function fullPrompt(context: string, own: string): string {
  if (context) return `${context}\n\n${runText.separator}\n\n${own}`;
  return own || runText.continuePrompt;
}

/** Fields a node takes from its upstream results; always `dependsOn`. Empty when the node does not exist. */
export function upstreamFieldPatch(nodes: readonly CanvasNode[], edges: readonly CanvasEdge[], nodeId: string): NodeDataPatch {
  const target = nodes.find((n) => n.id === nodeId);
  if (!target) return {};
  const sources = upstreamSources(nodes, edges, nodeId).filter(hasResult);
  const patch: NodeDataPatch = {};
  const kind = target.data.kind ?? target.type;
  for (const s of sources) {
    const from = s.data.kind ?? s.type;
    const result = s.data.result!;
    if (from === 'image' && kind === 'video') {
      patch.sref = result;
      patch.thumbnailUrl = result;
    } else if (from === 'image' && kind === 'image') {
      patch.sref = result;
    } else if ((from === 'text' || from === 'script') && kind === 'audio') {
      patch.scriptText = result;
    }
  }
  patch.dependsOn = sources.map((s) => s.id);
  return patch;
}
