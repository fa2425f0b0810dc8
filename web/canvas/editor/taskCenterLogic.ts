/** The task centre's lists and texts, the credit panel's figures and the save badge's look, as plain functions. */
import { NodeKindCatalogue, type CanvasNode, type NodeStatus } from '../engine';
import type { SaveStatus } from '../persistence/saveStatusStore';
import type { ExportResult } from './exporter';
import { runningStatuses } from './catalogue';
import { saveBadgeTexts, taskCenterTexts, taskListLimit } from './taskCatalogue';

export interface TaskLists {
  running: CanvasNode[];
  failed: CanvasNode[];
  done: CanvasNode[];
  /** Running, then failed, then done, at most 30. */
  shown: CanvasNode[];
  /** Running and failed: the toggle's badge. */
  active: number;
  /** Finished videos from left to right. */
  clips: CanvasNode[];
  /** The first finished audio. */
  music: CanvasNode | null;
}

const hasResult = (n: CanvasNode) => typeof n.data.result === 'string' && n.data.result !== '';

export function taskLists(nodes: readonly CanvasNode[]): TaskLists {
  const running = nodes.filter((n) => runningStatuses.has(n.data.status));
  const failed = nodes.filter((n) => n.data.status === 'error');
  const done = nodes.filter((n) => n.data.status === 'done' && hasResult(n));
  const clips = done.filter((n) => n.data.kind === 'video').sort((a, b) => a.position.x - b.position.x);
  return {
    running,
    failed,
    done,
    shown: [...running, ...failed, ...done].slice(0, taskListLimit),
    active: running.length + failed.length,
    clips,
    music: done.find((n) => n.data.kind === 'audio') ?? null,
  };
}

const kindLabels = new Map<string, string>(NodeKindCatalogue.map((e) => [e.kind, e.label]));
/** A kind's catalogue label; an unlisted kind shows as itself. */
export const taskKindLabel = (kind: string) => kindLabels.get(kind) ?? kind;

export type TaskGlyph = 'clock' | 'retry' | 'spinner' | 'warning' | 'check';

/** The status shown on a task row. */
export function taskStatus(status: NodeStatus | undefined, progress: unknown): { glyph: TaskGlyph; text: string } {
  switch (status) {
    case 'waiting':
      return { glyph: 'clock', text: '排队中' };
    case 'retrying':
      return { glyph: 'retry', text: '重试中' };
    case 'generating': {
      const p = typeof progress === 'number' && Number.isFinite(progress) ? Math.round(progress) : 0;
      return { glyph: 'spinner', text: `生成中 ${p}%` };
    }
    case 'error':
      return { glyph: 'warning', text: '失败' };
    default:
      return { glyph: 'check', text: '完成' };
  }
}

const filled = (v: unknown): v is string => typeof v === 'string' && v !== '';

/** The row's one text: the stage, else the prompt, else the label. */
export function taskText(data: CanvasNode['data']): string {
  if (filled(data.stageText)) return data.stageText;
  if (filled(data.prompt)) return data.prompt;
  if (filled(data.label)) return data.label;
  return taskCenterTexts.noPrompt;
}

/** The hint after an export; null when the user closed the picker. */
export function exportHint(r: ExportResult): string | null {
  if (r.cancelled) return null;
  if (r.dir !== undefined) return taskCenterTexts.exportedTo(r.count, r.dir);
  if (r.count === 0) return taskCenterTexts.noProducts;
  return taskCenterTexts.exported(r.count) + (r.skipped > 0 ? taskCenterTexts.skipped(r.skipped) : '');
}

const creditFormat = new Intl.NumberFormat('zh-CN');
/** Credits with the Chinese digit grouping: 20,000. */
export const formatCredits = (n: number) => creditFormat.format(n);

/** Two-digit hours and minutes of a time, as the user's clock shows them. */
export function clockTime(at: number): string {
  const d = new Date(at);
  return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
}

export interface SaveBadgeLook {
  className: string;
  glyph: 'spinner' | 'check' | 'alert';
  text: string;
  title?: string;
}

/**
 * The save badge for a status. While saves keep failing (`failing`, from a
 * failure until a save succeeds) it says "保存失败" with the last reason,
 * also through the pending and saving states of the next attempts.
 */
export function saveBadge(
  s: { status: SaveStatus; lastSavedAt: number | null; failing: boolean; reason?: string },
  hiddenAfterSave: boolean,
): SaveBadgeLook | null {
  if (s.status === 'failed' || (s.failing && s.status !== 'saved')) {
    return { className: 'cv-save-status cv-save-failed', glyph: 'alert', text: saveBadgeTexts.failed, title: s.reason || saveBadgeTexts.failedTitle };
  }
  switch (s.status) {
    case 'pending':
      return { className: 'cv-save-status', glyph: 'spinner', text: saveBadgeTexts.pending, title: saveBadgeTexts.savingTitle };
    case 'saving':
      return { className: 'cv-save-status', glyph: 'spinner', text: saveBadgeTexts.saving, title: saveBadgeTexts.savingTitle };
    case 'saved':
      if (hiddenAfterSave) return null;
      return {
        className: 'cv-save-status cv-save-ok',
        glyph: 'check',
        text: s.lastSavedAt === null ? saveBadgeTexts.saved : `${saveBadgeTexts.saved} ${clockTime(s.lastSavedAt)}`,
      };
    default:
      return null;
  }
}
