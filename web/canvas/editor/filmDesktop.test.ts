import { describe, expect, it } from 'vitest';
import { composeFilmOnHost, filmTarget, hostProgress, type FilmHostIo, type HostAssembleArgs, type HostFilmProgress } from './filmDesktop';

/** A host that records what the page hands it and answers as scripted. */
function fakeHost(over: Partial<FilmHostIo> = {}, script: HostFilmProgress[] = []) {
  const log: string[] = [];
  const assembled: HostAssembleArgs[] = [];
  const io: FilmHostIo = {
    pickFolder: async () => '/home/u/成片/',
    fetchBytes: async (url) => {
      log.push(`fetch ${url}`);
      return new TextEncoder().encode(url);
    },
    stage: async (film, part, bytes) => void log.push(`stage ${film} ${part} ${new TextDecoder().decode(bytes)}`),
    assemble: async (args, onProgress) => {
      assembled.push(args);
      for (const p of script) onProgress(p);
      return { path: args.target, bytes: 2048, frames: 90 };
    },
    cancel: async (film) => void log.push(`cancel ${film}`),
    now: () => 1700000000000,
    newId: () => 'f1',
    nextFrame: (callback) => callback(),
    ...over,
  };
  return { io, log, assembled };
}

describe('composeFilmOnHost', () => {
  it('fetches and stages the clips in film order, then the music, and maps the host progress to the texts', async () => {
    const seen: Array<[number, string]> = [];
    const { io, log, assembled } = fakeHost({}, [
      { stage: 'loading', pct: 0, clip: 0, clips: 3 },
      { stage: 'music', pct: 2, clip: 0, clips: 3 },
      { stage: 'composing', pct: 10, clip: 1, clips: 3 },
      { stage: 'composing', pct: 50, clip: 2, clips: 3 },
      { stage: 'composing', pct: 99, clip: 3, clips: 3 },
      { stage: 'packing', pct: 100, clip: 0, clips: 3 },
    ]);
    const film = await composeFilmOnHost(['a.mp4', 'data:video/mp4;base64,AA', 'blob:x'], { bgmUrl: 'm.mp3', onProgress: (p, t) => seen.push([p, t]) }, io);
    expect(film).toEqual({ path: '/home/u/成片/film-1700000000000.webm', bytes: 2048, frames: 90 });
    expect(log).toEqual([
      'fetch a.mp4',
      'stage f1 clip-0 a.mp4',
      'fetch data:video/mp4;base64,AA',
      'stage f1 clip-1 data:video/mp4;base64,AA',
      'fetch blob:x',
      'stage f1 clip-2 blob:x',
      'fetch m.mp3',
      'stage f1 music m.mp3',
    ]);
    expect(assembled).toEqual([{ film: 'f1', clips: 3, music: true, maxWidth: 1280, fps: 30, target: '/home/u/成片/film-1700000000000.webm' }]);
    expect(seen).toEqual([
      [0, '加载视频片段…'],
      [2, '加载背景音乐…'],
      [10, '合成中 1/3 段'],
      [50, '合成中 2/3 段'],
      [99, '合成中 3/3 段'],
      [100, '封装成片…'],
    ]);
  });

  it('reports that come faster than the page draws show the latest one per picture, and the last one always', async () => {
    const frames: Array<() => void> = [];
    const seen: Array<[number, string]> = [];
    const composing = (pct: number, clip: number): HostFilmProgress => ({ stage: 'composing', pct, clip, clips: 2 });
    const { io } = fakeHost({
      nextFrame: (callback) => void frames.push(callback),
      assemble: async (args, onProgress) => {
        onProgress(composing(10, 1));
        onProgress(composing(20, 1));
        frames.shift()!();
        onProgress(composing(60, 2));
        onProgress({ stage: 'packing', pct: 100, clip: 0, clips: 2 });
        return { path: args.target, bytes: 1, frames: 60 };
      },
    });
    await composeFilmOnHost(['a', 'b'], { onProgress: (p, t) => seen.push([p, t]) }, io);
    expect(seen).toEqual([
      [0, '加载视频片段…'],
      [20, '合成中 1/2 段'],
      [100, '封装成片…'],
    ]);
    // A picture drawn after the end shows nothing stale.
    frames.splice(0).forEach((f) => f());
    expect(seen).toHaveLength(3);
  });

  it('a closed folder picker makes nothing and fetches nothing', async () => {
    const { io, log, assembled } = fakeHost({ pickFolder: async () => null });
    expect(await composeFilmOnHost(['a.mp4'], {}, io)).toBeNull();
    expect(log).toEqual([]);
    expect(assembled).toEqual([]);
  });

  it.each([
    ['a clip answered 404', ['a.mp4', '404.mp4'], undefined, '第 2 段视频加载失败（HTTP 404）'],
    ['music answered 404', ['a.mp4'], '404.mp3', '背景音乐加载失败（HTTP 404）'],
    ['a clip that cannot be reached', ['gone.mp4'], undefined, '第 1 段视频加载失败（Load failed）'],
  ])('%s fails with its name and tells the host to drop what was staged', async (_name, urls, bgmUrl, text) => {
    const { io, log, assembled } = fakeHost({
      fetchBytes: async (url) => {
        if (url.startsWith('404')) throw new Error('HTTP 404');
        if (url.startsWith('gone')) throw new TypeError('Load failed');
        return new Uint8Array([1]);
      },
    });
    await expect(composeFilmOnHost(urls, bgmUrl ? { bgmUrl } : {}, io)).rejects.toThrow(text);
    expect(assembled).toEqual([]);
    expect(log.at(-1)).toBe('cancel f1');
  });

  it('the host\'s own failure reaches the user as it is', async () => {
    const { io } = fakeHost({ assemble: async () => Promise.reject(new Error('第 3 段视频无法读取（不是视频文件或已损坏）')) });
    await expect(composeFilmOnHost(['a', 'b', 'c'], {}, io)).rejects.toThrow('第 3 段视频无法读取（不是视频文件或已损坏）');
  });

  it('an abort tells the host to stop; before the assembly it stops the staging', async () => {
    const during = new AbortController();
    const { io, log } = fakeHost({
      assemble: (args) =>
        new Promise((_resolve, reject) => {
          io.cancel = async (film) => {
            log.push(`cancel ${film}`);
            reject(new Error('已取消合成'));
          };
          during.abort();
          void args;
        }),
    });
    await expect(composeFilmOnHost(['a.mp4'], { signal: during.signal }, io)).rejects.toThrow('已取消合成');
    expect(log.at(-1)).toBe('cancel f1');

    const early = new AbortController();
    const second = fakeHost({
      stage: async (film, part) => {
        second.log.push(`stage ${film} ${part}`);
        early.abort();
      },
    });
    await expect(composeFilmOnHost(['a.mp4', 'b.mp4'], { signal: early.signal }, second.io)).rejects.toThrow('已取消合成');
    expect(second.log.filter((l) => l.startsWith('stage'))).toEqual(['stage f1 clip-0']);
    expect(second.assembled).toEqual([]);
    expect(second.log).toContain('cancel f1');
  });
});

describe('helpers', () => {
  it.each([
    ['/home/u/out', '/home/u/out/film-5.webm'],
    ['/home/u/out/', '/home/u/out/film-5.webm'],
    ['C:\\Users\\u\\', 'C:\\Users\\u/film-5.webm'],
  ])('filmTarget(%j)', (folder, target) => expect(filmTarget(folder, 5)).toBe(target));

  it.each([
    [{ stage: 'loading', pct: 0, clip: 0, clips: 2 }, { pct: 0, text: '加载视频片段…' }],
    [{ stage: 'music', pct: 2, clip: 0, clips: 2 }, { pct: 2, text: '加载背景音乐…' }],
    [{ stage: 'composing', pct: 140, clip: 2, clips: 2 }, { pct: 99, text: '合成中 2/2 段' }],
    [{ stage: 'packing', pct: 100, clip: 0, clips: 2 }, { pct: 100, text: '封装成片…' }],
  ] as const)('hostProgress(%j)', (p, shown) => expect(hostProgress(p)).toEqual(shown));
});
