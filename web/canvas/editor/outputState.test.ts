import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { CanvasNode } from '../engine';
import { runExport, runNodeFilm, runPageFilm, useFilmProgressStore, useTaskOpsStore, type OutputDeps } from './outputState';

const video = (id: string, result: string) => ({ id, type: 'video', position: { x: 0, y: 0 }, data: { kind: 'video', status: 'done', result } }) as unknown as CanvasNode;

function deps(over: Partial<OutputDeps> = {}) {
  const timers: Array<{ fn: () => void; ms: number }> = [];
  const downloads: Array<[number, string]> = [];
  const d: OutputDeps = {
    exportAll: async () => ({ count: 2, skipped: 1 }),
    composeFilm: async () => new Blob([new Uint8Array(1024 * 1024 * 1.26)]),
    downloadBlob: (b, name) => void downloads.push([b.size, name]),
    desktop: () => false,
    composeFilmOnHost: async () => Promise.reject(new Error('not the desktop program')),
    now: () => 1700000000000,
    later: (fn, ms) => void timers.push({ fn, ms }),
    ...over,
  };
  return { d, timers, downloads, fire: () => timers.splice(0).forEach((t) => t.fn()) };
}

beforeEach(() => {
  useTaskOpsStore.setState({ exporting: false, composing: false, hint: null });
  useFilmProgressStore.setState({ byNode: {} });
});

describe('runExport', () => {
  it.each([
    ['done', async () => ({ count: 2, skipped: 1 }), '已导出 2 个产物（1 个无产物已跳过）'],
    ['cancelled', async () => ({ count: 0, skipped: 0, cancelled: true }), null],
    ['failed', async () => Promise.reject(new Error('x')), '导出失败，请检查目录权限'],
  ] as const)('%s', async (_name, exportAll, hint) => {
    const { d, timers, fire } = deps({ exportAll });
    await runExport([], d);
    expect(useTaskOpsStore.getState()).toMatchObject({ exporting: false, hint });
    expect(timers.map((t) => t.ms)).toEqual([6000]);
    fire();
    expect(useTaskOpsStore.getState().hint).toBeNull();
  });

  it('one export at a time', async () => {
    let finish: (v: { count: number; skipped: number }) => void = () => {};
    const exportAll = vi.fn(() => new Promise<{ count: number; skipped: number }>((r) => (finish = r)));
    const { d } = deps({ exportAll });
    const first = runExport([], d);
    expect(useTaskOpsStore.getState().exporting).toBe(true);
    await runExport([], d);
    expect(exportAll).toHaveBeenCalledTimes(1);
    finish({ count: 1, skipped: 0 });
    await first;
  });
});

describe('runPageFilm', () => {
  it('composes, downloads and tells the size; the hint goes 8 s later', async () => {
    const seen: string[] = [];
    const unsub = useTaskOpsStore.subscribe((s, prev) => s.hint && s.hint !== prev.hint && seen.push(s.hint));
    const { d, timers, downloads, fire } = deps({
      composeFilm: async (urls, o) => {
        expect(urls).toEqual(['a.mp4', 'b.mp4']);
        expect(o.bgmUrl).toBe('m.mp3');
        o.onProgress?.(40, '合成中 1/2 段');
        return new Blob([new Uint8Array(1024 * 1024 * 1.26)]);
      },
    });
    await runPageFilm([video('a', 'a.mp4'), video('b', 'b.mp4')], { ...video('m', 'm.mp3') } as CanvasNode, d);
    unsub();
    expect(seen).toEqual(['准备合成…', '合成中 1/2 段 40%', '成片已导出：1.3 MB（webm）']);
    expect(downloads).toEqual([[Math.floor(1024 * 1024 * 1.26), 'film-1700000000000.webm']]);
    expect(timers.map((t) => t.ms)).toEqual([8000]);
    fire();
    expect(useTaskOpsStore.getState()).toMatchObject({ composing: false, hint: null });
  });

  it.each([
    [new Error('第 2 段视频无法读取（可能不允许跨域访问）'), '第 2 段视频无法读取（可能不允许跨域访问）'],
    [new Error(''), '合成失败'],
    ['not an error', '合成失败'],
  ])('failure %j shows %j', async (error, hint) => {
    const { d, downloads } = deps({ composeFilm: async () => Promise.reject(error) });
    await runPageFilm([video('a', 'a.mp4')], null, d);
    expect(useTaskOpsStore.getState().hint).toBe(hint);
    expect(downloads).toEqual([]);
  });
});

describe('runNodeFilm', () => {
  it('keeps the progress per node until 6 s after the end; a second start meanwhile does nothing', async () => {
    const compose = vi.fn(async (_u: readonly string[], o: { onProgress?(p: number, t: string): void }) => {
      o.onProgress?.(50, '合成中 1/1 段');
      expect(useFilmProgressStore.getState().byNode.e1).toEqual({ pct: 50, text: '合成中 1/1 段' });
      return new Blob(['x']);
    });
    const { d, timers, fire } = deps({ composeFilm: compose });
    await runNodeFilm('e1', ['a.mp4'], null, d);
    expect(useFilmProgressStore.getState().byNode.e1).toEqual({ pct: 100, text: '已导出 0.0 MB' });
    await runNodeFilm('e1', ['a.mp4'], null, d);
    expect(compose).toHaveBeenCalledTimes(1);
    expect(timers.map((t) => t.ms)).toEqual([6000]);
    fire();
    expect(useFilmProgressStore.getState().byNode).toEqual({});
  });
});

describe('in the desktop program', () => {
  it('the host makes the film: no download, the same texts, the size and the folder of the written file, on the task centre and the card', async () => {
    const seen: string[] = [];
    const unsub = useTaskOpsStore.subscribe((s, prev) => s.hint && s.hint !== prev.hint && seen.push(s.hint));
    const browser = vi.fn(async () => new Blob(['x']));
    const { d, downloads } = deps({
      desktop: () => true,
      composeFilm: browser,
      composeFilmOnHost: async (urls, o) => {
        expect(urls).toEqual(['a.mp4', 'b.mp4']);
        expect(o.bgmUrl).toBe('m.mp3');
        o.onProgress?.(40, '合成中 1/2 段');
        return { path: '/home/u/film-1.webm', bytes: 1024 * 1024 * 2.04, frames: 60 };
      },
    });
    await runPageFilm([video('a', 'a.mp4'), video('b', 'b.mp4')], { ...video('m', 'm.mp3') } as CanvasNode, d);
    unsub();
    // The hint names the folder the film went into.
    expect(seen).toEqual(['准备合成…', '合成中 1/2 段 40%', '成片已导出到 /home/u：2.0 MB（webm）']);
    // The video-edit card says the same.
    await runNodeFilm('e3', ['a.mp4', 'b.mp4'], 'm.mp3', d);
    expect(useFilmProgressStore.getState().byNode.e3).toEqual({ pct: 100, text: '成片已导出到 /home/u：2.0 MB（webm）' });
    expect(browser).not.toHaveBeenCalled();
    expect(downloads).toEqual([]);
  });

  it.each([
    ['the folder picker closed', async (): Promise<null> => null, null, undefined],
    ['a clip that fails', async (): Promise<null> => Promise.reject(new Error('第 2 段视频数据不完整（文件可能被截断）')), '第 2 段视频数据不完整（文件可能被截断）', { pct: 0, text: '第 2 段视频数据不完整（文件可能被截断）' }],
  ] as const)('%s', async (_name, composeFilmOnHost, hint, node) => {
    const { d } = deps({ desktop: () => true, composeFilmOnHost });
    await runPageFilm([video('a', 'a.mp4')], null, d);
    expect(useTaskOpsStore.getState()).toMatchObject({ composing: false, hint });
    await runNodeFilm('e2', ['a.mp4'], null, d);
    expect(useFilmProgressStore.getState().byNode.e2).toEqual(node);
  });
});
