/**
 * Turning a request into a new canvas page: the page's entry in the project
 * tree, one queued text task for it, and the request as the first message of
 * its chat. The start page and the skill gallery both open pages this way.
 */
import { newPendingTaskId, useCanvasStore } from '../canvas/engine';
import { useCanvasLayoutStore } from '../canvas/editor/useCanvasLayoutStore';
import { useProjectStore, type CanvasItem } from '../projects/projectStore';
import { PAGE_LABEL_MAX } from './catalogue';

/**
 * The page label for a text: the text itself when it has at most 12
 * characters, else its first 12 and "…". Characters are code points, so a
 * cut never splits a character written as a surrogate pair.
 */
export function pageLabelFromText(text: string): string {
  const chars = Array.from(text);
  return chars.length <= PAGE_LABEL_MAX ? text : `${chars.slice(0, PAGE_LABEL_MAX).join('')}…`;
}

export interface CanvasRequest {
  /** Shortened into the page's label. */
  labelSource: string;
  /** The queued task's prompt and the chat's first message. */
  prompt: string;
  /** The project the page joins; none puts it in the ungrouped list. */
  folderId?: string | null;
  /** The command of an own skill the request stands for; carried with the task. */
  skillCmd?: string | null;
}

/** The page id of a canvas path: its last segment. */
export const pageIdOfPath = (path: string) => path.slice(path.lastIndexOf('/') + 1);

/**
 * Creates the canvas page, queues its text task and its chat's first message,
 * and opens it through `navigate` (a new history entry). Returns the new entry.
 */
export function startCanvasFromPrompt(request: CanvasRequest, navigate: (path: string) => void): CanvasItem {
  const item = useProjectStore.getState().addCanvasItem(pageLabelFromText(request.labelSource), request.folderId ?? undefined);
  const pageId = pageIdOfPath(item.path);
  useCanvasStore.getState().pushPendingTask(pageId, {
    id: newPendingTaskId(),
    prompt: request.prompt,
    kind: 'text',
    ...(request.skillCmd ? { skillCmd: request.skillCmd } : {}),
  });
  // The message goes with its page id, so no other page's chat can take it.
  useCanvasLayoutStore.getState().setInitialPrompt(request.prompt, pageId);
  navigate(item.path);
  return item;
}
