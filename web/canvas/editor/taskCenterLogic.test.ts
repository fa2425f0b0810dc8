import { describe, expect, it } from 'vitest';
import type { CanvasNode } from '../engine';
import { exportHint, formatCredits, saveBadge, taskKindLabel, taskLists, taskStatus, taskText } from './taskCenterLogic';

const n = (id: string, kind: string, status: string, x = 0, data: Record<string, unknown> = {}): CanvasNode =>
  ({ id, type: kind, position: { x, y: 0 }, data: { kind, status, ...data } }) as unknown as CanvasNode;

describe('taskLists', () => {
  it('lists running, failed, then done, cut to 30, with full counts', () => {
    const nodes = [
      ...Array.from({ length: 40 }, (_, i) => n(`d${i}`, 'text', 'done', i, { result: 'r' })),
      n('e1', 'image', 'error'),
      n('g1', 'video', 'generating'),
      n('w1', 'text', 'waiting'),
      n('r1', 'text', 'retrying'),
      n('i1', 'text', 'idle'),
      n('nores', 'text', 'done'),
    ];
    const l = taskLists(nodes);
    expect(l.running.map((x) => x.id)).toEqual(['g1', 'w1', 'r1']);
    expect(l.failed.map((x) => x.id)).toEqual(['e1']);
    expect(l.done).toHaveLength(40);
    expect(l.shown).toHaveLength(30);
    expect(l.shown.slice(0, 5).map((x) => x.id)).toEqual(['g1', 'w1', 'r1', 'e1', 'd0']);
    expect(l.active).toBe(4);
  });

  it('film clips are finished videos from left to right; music the first finished audio', () => {
    const l = taskLists([
      n('v3', 'video', 'done', 900, { result: 'c.mp4' }),
      n('v1', 'video', 'done', -50, { result: 'a.mp4' }),
      n('v2', 'video', 'done', 300, { result: 'b.mp4' }),
      n('v4', 'video', 'error', 100, { result: 'old.mp4' }),
      n('a0', 'audio', 'generating', 0, { result: 'x.mp3' }),
      n('a1', 'audio', 'done', 0, { result: 'y.mp3' }),
    ]);
    expect(l.clips.map((x) => x.id)).toEqual(['v1', 'v2', 'v3']);
    expect(l.music?.id).toBe('a1');
  });
});

describe('task rows', () => {
  it.each([
    ['waiting', undefined, '排队中'],
    ['retrying', undefined, '重试中'],
    ['generating', 37.6, '生成中 38%'],
    ['generating', undefined, '生成中 0%'],
    ['error', undefined, '失败'],
    ['done', undefined, '完成'],
    ['idle', undefined, '完成'],
  ])('%s at %s shows %s', (status, progress, text) => {
    expect(taskStatus(status as never, progress).text).toBe(text);
  });

  it.each([
    [{ stageText: '排队', prompt: 'p', label: 'l' }, '排队'],
    [{ stageText: '', prompt: 'p', label: 'l' }, 'p'],
    [{ label: 'l' }, 'l'],
    [{}, '未填写提示词'],
  ])('text of %j', (data, want) => {
    expect(taskText(data as never)).toBe(want);
  });

  it.each([
    ['video-edit', '视频剪辑'],
    ['image', '图片'],
    ['mystery', 'mystery'],
  ])('kind %s reads %s', (kind, want) => {
    expect(taskKindLabel(kind)).toBe(want);
  });
});

describe('exportHint', () => {
  it.each([
    [{ count: 3, skipped: 1, cancelled: true }, null],
    [{ count: 0, skipped: 2, dir: 'D:\\out/canvas-export-x' }, '已导出 0 个产物到 D:\\out/canvas-export-x'],
    [{ count: 0, skipped: 2 }, '没有可导出的产物'],
    [{ count: 2, skipped: 0 }, '已导出 2 个产物'],
    [{ count: 2, skipped: 3 }, '已导出 2 个产物（3 个无产物已跳过）'],
  ])('%j → %j', (r, want) => {
    expect(exportHint(r)).toBe(want);
  });
});

describe('formatCredits', () => {
  it.each([
    [20000, '20,000'],
    [1169, '1,169'],
    [0, '0'],
  ])('%i → %s', (v, want) => {
    expect(formatCredits(v)).toBe(want);
  });
});

describe('saveBadge', () => {
  const at = new Date(2026, 0, 5, 9, 5).getTime();
  it.each([
    [{ status: 'idle', failing: false }, false, null],
    [{ status: 'pending', failing: false }, false, ['cv-save-status', '待保存', '正在写入本地']],
    [{ status: 'saving', failing: false }, false, ['cv-save-status', '保存中…', '正在写入本地']],
    [{ status: 'saved', failing: false, lastSavedAt: at }, false, ['cv-save-status cv-save-ok', '已保存 09:05', undefined]],
    [{ status: 'saved', failing: false }, false, ['cv-save-status cv-save-ok', '已保存', undefined]],
    [{ status: 'saved', failing: false, lastSavedAt: at }, true, null],
    [{ status: 'failed', failing: true, reason: 'localStorage 写入失败' }, false, ['cv-save-status cv-save-failed', '保存失败', 'localStorage 写入失败']],
    [{ status: 'failed', failing: true }, false, ['cv-save-status cv-save-failed', '保存失败', '写入本地失败']],
    // The next attempts after a failure still say it failed, with its reason.
    [{ status: 'pending', failing: true, reason: 'quota' }, false, ['cv-save-status cv-save-failed', '保存失败', 'quota']],
    [{ status: 'saving', failing: true, reason: 'quota' }, false, ['cv-save-status cv-save-failed', '保存失败', 'quota']],
  ])('%j (hidden %s)', (s, hidden, want) => {
    const look = saveBadge({ lastSavedAt: null, ...s } as never, hidden);
    expect(look && [look.className, look.text, look.title]).toEqual(want);
  });
});
