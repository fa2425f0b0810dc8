import { describe, expect, it } from 'vitest';
import { composeFilmOnHost, filmTarget, folderOf, hostProgress, userText, type FilmHostIo, type HostAssembleArgs, type HostFilmProgress } from './filmDesktop';

const MiB = 1024 * 1024;

/** The text a film fails with; '' when it does not fail. */
const failureOf = (film: Promise<unknown>) => film.then(() => '', (e: Error) => e.message);

/** A body that gives `chunks` and then, unless `hang`, ends; `pulled` counts the chunks taken. */
function body(chunks: Uint8Array[], { hang = false } = {}) {
  const state = { pulled: 0 };
  const stream = new ReadableStream<Uint8Array>({
    pull(controller) {
      const next = chunks[state.pulled];
      if (next) {
        state.pulled += 1;
        controller.enqueue(next);
      } else if (!hang) {
        controller.close();
      } else {
        return new Promise(() => undefined);
      }
      return undefined;
    },
  });
  return { stream, state };
}

/** A host that records what the page hands it and answers as scripted; every address answers its own text. */
function fakeHost(over: Partial<FilmHostIo> = {}, script: HostFilmProgress[] = []) {
  const log: string[] = [];
  const assembled: HostAssembleArgs[] = [];
  const io: FilmHostIo = {
    pickFolder: async () => '/home/u/成片/',
    fetch: async (url) => {
      log.push(`fetch ${url}`);
      return new Response(new TextEncoder().encode(url));
    },
    stage: async (film, part, offset, bytes) => void log.push(`stage ${film} ${part} @${offset} ${new TextDecoder().decode(bytes)}`),
    assemble: async (args, onProgress) => {
      assembled.push(args);
      for (const p of script) onProgress(p);
      return { path: args.target, bytes: 2048, frames: 90 };
    },
    cancel: async (film) => void log.push(`cancel ${film}`),
    now: () => 1700000000000,
    newId: () => 'f1',
    nextFrame: (callback) => callback(),
    limits: { maxClips: 100, clipBytes: MiB, musicBytes: 2 * MiB, stallMs: 30_000, pieceBytes: 8 * MiB },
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
      'stage f1 clip-0 @0 a.mp4',
      'fetch data:video/mp4;base64,AA',
      'stage f1 clip-1 @0 data:video/mp4;base64,AA',
      'fetch blob:x',
      'stage f1 clip-2 @0 blob:x',
      'fetch m.mp3',
      'stage f1 music @0 m.mp3',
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
    // The web view's own words never reach the user.
    ['a clip that cannot be reached', ['gone.mp4'], undefined, '第 1 段视频无法读取（可能不允许跨域访问）'],
    ['music that cannot be reached', ['a.mp4'], 'gone.mp3', '背景音乐加载失败'],
    ['a clip whose download breaks off', ['a.mp4', 'a.mp4', 'broken.mp4'], undefined, '第 3 段视频无法读取（可能不允许跨域访问）'],
  ])('%s fails with its name and tells the host to drop what was staged', async (_name, urls, bgmUrl, text) => {
    const { io, log, assembled } = fakeHost({
      fetch: async (url) => {
        if (url.startsWith('404')) return new Response('not found', { status: 404 });
        if (url.startsWith('gone')) throw new TypeError('Load failed');
        if (url.startsWith('broken')) {
          return new Response(new ReadableStream({ pull: (c) => c.error(new TypeError('Fetch is aborted')) }));
        }
        return new Response(new Uint8Array([1]));
      },
    });
    expect(await failureOf(composeFilmOnHost(urls, bgmUrl ? { bgmUrl } : {}, io))).toBe(text);
    expect(assembled).toEqual([]);
    expect(log.at(-1)).toBe('cancel f1');
  });

  it('101 clips are refused at once: no folder asked for, nothing fetched', async () => {
    let asked = 0;
    const { io, log } = fakeHost({
      pickFolder: async () => {
        asked += 1;
        return '/x';
      },
    });
    const urls = (n: number) => Array.from({ length: n }, (_, i) => `c${i}.mp4`);
    await expect(composeFilmOnHost(urls(101), {}, io)).rejects.toThrow(/^视频片段过多（最多 100 段）$/);
    expect(asked).toBe(0);
    expect(log).toEqual([]);
    // 100 go on to the folder picker.
    await composeFilmOnHost(urls(100), {}, io);
    expect(asked).toBe(1);
  });

  it('a clip goes to the host in pieces as it arrives, each after the bytes staged before it', async () => {
    const bytes = Uint8Array.from({ length: 10 }, (_, i) => 65 + i);
    const { io, log } = fakeHost({
      fetch: async () => new Response(body([bytes.subarray(0, 3), bytes.subarray(3, 6), bytes.subarray(6, 9), bytes.subarray(9)]).stream),
      limits: { maxClips: 100, clipBytes: MiB, musicBytes: MiB, stallMs: 30_000, pieceBytes: 4 },
    });
    await composeFilmOnHost(['a.mp4'], {}, io);
    expect(log.filter((l) => l.startsWith('stage'))).toEqual(['stage f1 clip-0 @0 ABCD', 'stage f1 clip-0 @4 EFGH', 'stage f1 clip-0 @8 IJ']);
  });

  it.each([
    ['a clip of exactly the limit', 'clip', MiB, false, null],
    ['a clip one byte over', 'clip', MiB + 1, false, '第 1 段视频过大（超过 1 MB）'],
    ['a clip whose answer says it is over', 'clip', MiB + 1, true, '第 1 段视频过大（超过 1 MB）'],
    ['music of exactly its limit', 'music', 2 * MiB, false, null],
    ['music one byte over', 'music', 2 * MiB + 1, false, '背景音乐过大（超过 2 MB）'],
    ['music whose answer says it is over', 'music', 2 * MiB + 1, true, '背景音乐过大（超过 2 MB）'],
  ] as const)('%s', async (_name, kind, size, declared, text) => {
    // Sent in chunks of 64 KiB, and more after the size, as a server that sends too much would.
    const chunk = new Uint8Array(64 * 1024);
    const chunks = Array.from({ length: Math.ceil(size / chunk.length) + 20 }, () => chunk);
    chunks[Math.floor(size / chunk.length)] = chunk.subarray(0, size % chunk.length);
    const served = body(chunks.slice(0, Math.floor(size / chunk.length) + 1));
    const endless = body(chunks);
    let staged = 0;
    const { io, assembled } = fakeHost({
      fetch: async (url) => {
        if (!url.startsWith('big')) return new Response(new Uint8Array([1]));
        const b = text && !declared ? endless : served;
        return new Response(b.stream, declared ? { headers: { 'content-length': String(size) } } : {});
      },
      stage: async (_film, part, _offset, bytes) => void (staged += part === (kind === 'clip' ? 'clip-0' : 'music') ? bytes.byteLength : 0),
    });
    const run = composeFilmOnHost(kind === 'clip' ? ['big.mp4'] : ['a.mp4'], kind === 'music' ? { bgmUrl: 'big.mp3' } : {}, io);
    if (text === null) {
      await run;
      expect(staged).toBe(size);
      expect(assembled).toHaveLength(1);
      return;
    }
    await expect(run).rejects.toThrow(text);
    expect(assembled).toEqual([]);
    // Refused before the rest came: at once when the answer says so, else with the chunk that passes
    // the limit (and the one the stream had queued behind it).
    if (declared) expect(served.state.pulled).toBeLessThanOrEqual(1);
    else expect(endless.state.pulled).toBeLessThanOrEqual(Math.floor(size / chunk.length) + 2);
    expect(staged).toBeLessThanOrEqual(size - 1);
  });

  it('a download that sends nothing for the stall limit fails naming its clip; a slow one that keeps sending goes on', async () => {
    const limits = { maxClips: 100, clipBytes: MiB, musicBytes: MiB, stallMs: 150, pieceBytes: MiB };
    const stalled = fakeHost({
      fetch: async (url) => new Response(url.startsWith('stall') ? body([new Uint8Array(10)], { hang: true }).stream : new Uint8Array(3)),
      limits,
    });
    await expect(composeFilmOnHost(['a.mp4', 'stall.mp4'], {}, stalled.io)).rejects.toThrow(/^第 2 段视频加载失败（0 秒未收到数据）$/);
    expect(stalled.assembled).toEqual([]);
    expect(stalled.log.at(-1)).toBe('cancel f1');

    // Ten pieces 60 ms apart take longer than the stall limit in all, and arrive whole.
    const slow = fakeHost({
      fetch: async () =>
        new Response(
          new ReadableStream<Uint8Array>({
            start: async (c) => {
              for (let i = 0; i < 10; i++) {
                await new Promise((r) => setTimeout(r, 60));
                c.enqueue(new Uint8Array([i]));
              }
              c.close();
            },
          }),
        ),
      stage: async (_f, _p, _o, bytes) => void slow.log.push(`staged ${Array.from(bytes).join(',')}`),
      limits,
    });
    await composeFilmOnHost(['slow.mp4'], {}, slow.io);
    expect(slow.log).toEqual(['staged 0,1,2,3,4,5,6,7,8,9']);
    expect(slow.assembled).toHaveLength(1);
  });

  it.each([
    ['a Chinese text of the host', '第 2 段视频过大（超过 512 MB）', '第 2 段视频过大（超过 512 MB）'],
    ['an English text of the bridge', 'bridge call film.stage failed: Load failed', '第 1 段视频加载失败'],
    ['an argument error of the host', 'invalid args `part` for command `film.stage`: expected clip-<n> or music', '第 1 段视频加载失败'],
  ])('a staging that fails with %s reaches the user in Chinese', async (_name, hostText, text) => {
    const { io, log } = fakeHost({ stage: async () => Promise.reject(new Error(hostText)) });
    expect(await failureOf(composeFilmOnHost(['a.mp4'], {}, io))).toBe(text);
    expect(log.at(-1)).toBe('cancel f1');
  });

  it.each([
    ['the host\'s own failure reaches the user as it is', '第 3 段视频无法读取（不是视频文件或已损坏）', '第 3 段视频无法读取（不是视频文件或已损坏）'],
    ['an English failure of the host becomes the film\'s failure', 'forbidden path: /home/u/film-1.webm', '合成失败'],
  ])('%s', async (_name, hostText, text) => {
    const { io } = fakeHost({ assemble: async () => Promise.reject(new Error(hostText)) });
    expect(await failureOf(composeFilmOnHost(['a', 'b', 'c'], {}, io))).toBe(text);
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
    ['/home/u/out/film-5.webm', '/home/u/out'],
    ['C:\\Users\\u/film-5.webm', 'C:\\Users\\u'],
    ['D:\\out\\film-5.webm', 'D:\\out'],
  ])('folderOf(%j)', (path, folder) => expect(folderOf(path)).toBe(folder));

  it.each([
    [new Error('背景音乐过大（超过 128 MB）'), '背景音乐过大（超过 128 MB）'],
    [new Error('Fetch is aborted'), '合成失败'],
    ['Command film.stage not found', '合成失败'],
    [undefined, '合成失败'],
  ])('userText(%j)', (error, text) => expect(userText(error, '合成失败')).toBe(text));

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
