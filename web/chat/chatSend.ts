/**
 * What one chat send does: store the user's message, classify it, and either
 * carry out a canvas command or create content on the canvas, then store the
 * reply in the conversation where the send began.
 */
import { NodeKindCatalogue, type CanvasNode } from '../canvas/engine';
import { chatComplete } from '../gateway';
import { useNoticeStore } from '../core/noticeStore';
import { COPILOT_MAX_TOKENS, copilotSystemPrompt, panelTexts, REF_BINARY_TEXT, REF_TEXT_LIMIT, replyTexts } from './catalogue';
import { executeChatIntent, type CanvasAccess, type CanvasCommandRoute } from './chatCommands';
import { classifyChatIntent } from './chatIntent';
import { useChatStateStore, type ChatNodeRef } from './chatStateStore';

/** A kind's Chinese label; a kind the catalogue does not know is shown as itself. */
export function kindName(kind: string): string {
  return NodeKindCatalogue.find((e) => e.kind === kind)?.label ?? kind;
}

/** What a referred node contributes: its result, else its prompt; binary data never, long text cut. */
function referenceContent(node: CanvasNode): string {
  const text = node.data.result || node.data.prompt || '';
  return text.startsWith('data:') ? REF_BINARY_TEXT : text.slice(0, REF_TEXT_LIMIT);
}

/** The request sent for content: one block per referred node that still exists, then the typed text. */
export function buildRequestText(refs: readonly ChatNodeRef[], nodes: readonly CanvasNode[], text: string): string {
  const byId = new Map(nodes.map((n) => [n.id, n]));
  const blocks: string[] = [];
  for (const ref of refs) {
    const node = byId.get(ref.id);
    if (!node) continue;
    blocks.push(`【引用节点：${ref.label}（${kindName(node.data.kind ?? ref.kind)}）】\n${referenceContent(node)}`);
  }
  return blocks.length ? `${blocks.join('\n\n')}\n\n———\n\n${text}` : text;
}

const errorMessage = (error: unknown) => (error instanceof Error ? error.message : String(error));

export interface SendRequest {
  pageKey: string;
  conversationId: string;
  text: string;
  refs: readonly ChatNodeRef[];
}

export interface SendDeps {
  canvas: CanvasAccess;
  /** The canvas commands' route to the canvas on screen. */
  route?: CanvasCommandRoute;
  complete?: typeof chatComplete;
}

/** The reply to a send, or null when it failed (the failure is logged and shown). */
export async function runChatSend({ pageKey, conversationId, text, refs }: SendRequest, deps: SendDeps): Promise<string | null> {
  const chat = useChatStateStore.getState();
  chat.addMessage(pageKey, conversationId, { role: 'user', content: text, ...(refs.length ? { refs: [...refs] } : {}) });
  try {
    const intent = classifyChatIntent(text);
    let reply: string;
    if (intent.type !== 'create') {
      reply = await executeChatIntent(intent, deps.canvas, deps.route);
    } else {
      const skillCmd = useChatStateStore.getState().getSkillCmd(pageKey);
      useChatStateStore.getState().setSkillCmd(pageKey, null);
      const prompt = buildRequestText(refs, deps.canvas.getState().nodes, text);
      const ids = await deps.canvas.getState().createNodesFromPrompt({ prompt, ...(skillCmd ? { skillCmd } : {}) });
      const prefix = refs.length ? replyTexts.referenced(refs.length) : '';
      let body: string;
      if (skillCmd) {
        body = replyTexts.skillCreated(skillCmd, ids.length);
      } else {
        try {
          const answer = await (deps.complete ?? chatComplete)({
            messages: [
              { role: 'system', content: copilotSystemPrompt },
              { role: 'user', content: text },
            ],
            maxTokens: COPILOT_MAX_TOKENS,
          });
          body = answer.content;
        } catch (error) {
          body = replyTexts.modelFailed(errorMessage(error));
        }
      }
      reply = prefix + body;
    }
    // To the conversation where the send began; dropped when it was deleted meanwhile.
    useChatStateStore.getState().addMessage(pageKey, conversationId, { role: 'assistant', content: reply });
    return reply;
  } catch (error) {
    console.error('[chat] send failed', error);
    useNoticeStore.getState().push({ tone: 'error', title: panelTexts.sendFailed, detail: errorMessage(error) });
    return null;
  }
}
