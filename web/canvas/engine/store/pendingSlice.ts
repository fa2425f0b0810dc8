/** Pending tasks: requests other pages leave for a canvas page, taken once when it opens. */
import type { NodeKind } from '../catalogue';
import { plainRandomId } from '../../../core/ids';
import type { SliceCreator } from './canvasState';

export interface PendingTask {
  id: string;
  prompt: string;
  kind: NodeKind;
  modelId?: string;
  skillCmd?: string;
}

export interface PendingSlice {
  pendingTasks: Record<string, PendingTask[]>;
  pushPendingTask(pageId: string, task: PendingTask): void;
  consumePendingTasks(pageId: string): PendingTask[];
}

declare module './canvasState' {
  // eslint-disable-next-line @typescript-eslint/no-empty-object-type
  interface CanvasState extends PendingSlice {}
}

/** Id of a new pending task: 8 base-36 characters from a plain random source. */
export const newPendingTaskId = plainRandomId;

export const createPendingSlice: SliceCreator<PendingSlice> = (set, get) => ({
  pendingTasks: {},

  pushPendingTask(pageId, task) {
    const all = get().pendingTasks;
    set({ pendingTasks: { ...all, [pageId]: [...(all[pageId] ?? []), task] } });
  },

  consumePendingTasks(pageId) {
    const all = get().pendingTasks;
    const list = all[pageId];
    if (!list || list.length === 0) return [];
    const { [pageId]: _taken, ...rest } = all;
    set({ pendingTasks: rest });
    return list;
  },
});
