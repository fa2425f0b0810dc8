import { afterEach, describe, expect, it, vi } from 'vitest';
import type { CanvasNode } from '../engine';
import {
  dataUrlToBytes,
  downloadResult,
  exportAll,
  exportItems,
  exportStamp,
  exportToDirectory,
  extensionForResult,
  fetchResult,
  fetchResultBytes,
  safeFileLabel,
  type ExportIo,
} from './exporter';
import { ceiling } from '../../../scripts/machine.mjs';

const node = (id: string, kind: string, data: Record<string, unknown> = {}): CanvasNode =>
  ({ id, type: kind, position: { x: 0, y: 0 }, data: { kind, status: 'done', label: '', ...data } }) as unknown as CanvasNode;

/** A recording stand-in for the bridge and the page. */
function fakeIo(over: Partial<ExportIo> & { files?: Record<string, string> } = {}) {
  const log: string[] = [];
  const written: Record<string, Uint8Array | string> = {};
  const offered: Array<{ href: string; filename: string }> = [];
  const opened: string[] = [];
  const blobs = new Map<string, Blob>();
  const files = over.files ?? {};
  const io: ExportIo = {
    desktop: () => true,
    pickFolder: async () => '/home/u/out/',
    allowDir: async (p) => void log.push(`allow ${p}`),
    mkdir: async (p) => void log.push(`mkdir ${p}`),
    writeFile: async (p, b) => {
      written[p] = b;
    },
    writeTextFile: async (p, t) => {
      written[p] = t;
    },
    fetch: async (url) => {
      if (!(url in files)) return new Response('missing', { status: 404 });
      return new Response(files[url]);
    },
    offer: (href, filename) => void offered.push({ href, filename }),
    openTab: (url) => void opened.push(url),
    objectUrl: (blob) => {
      const href = `blob:${blobs.size}`;
      blobs.set(href, blob);
      return href;
    },
    revokeLater: () => {},
    sleep: async () => {},
    now: () => new Date(Date.UTC(2026, 2, 1, 8, 5, 9)),
    ...over,
  };
  return { io, log, written, offered, opened, blobs };
}

const text = (b: Uint8Array | string | undefined) => (typeof b === 'string' ? b : new TextDecoder().decode(b));

afterEach(() => {
  vi.useRealTimers();
});

describe('file names', () => {
  it('stamps the time in UTC without colons', () => {
    expect(exportStamp(new Date(Date.UTC(2026, 2, 1, 8, 5, 9)))).toBe('2026-03-01-08-05-09');
  });

  it.each([
    ['分镜/01: 开场', '分镜-01-开场'],
    ['a  b\\c*d?"e<f>g|h', 'a-b-c-d-e-f-g-h'],
    ['', 'node'],
    ['x'.repeat(60), 'x'.repeat(40)],
    // Control characters are unsafe like white space.
    ['a\u0000b\u0007c\u001bd\u007fe', 'a-b-c-d-e'],
    ['tab\tnew\nline', 'tab-new-line'],
    // Cut by characters: the 40th is a whole emoji, never half of one.
    ['a'.repeat(39) + '😀😀', 'a'.repeat(39) + '😀'],
    ['😀'.repeat(41), '😀'.repeat(40)],
  ])('%j → %j', (label, want) => {
    const got = safeFileLabel(label);
    expect(got).toBe(want);
    // No half of a surrogate pair is left: such a text cannot be encoded.
    expect(() => encodeURIComponent(got)).not.toThrow();
  });

  it('names a file by label (or kind), the last four characters of the id and the extension', () => {
    const { items, skipped } = exportItems([
      node('image-ab12cd', 'image', { label: '分镜/01: 开场', result: 'https://x.test/pic' }),
      node('image-zz99yy', 'image', { result: 'data:image/jpeg;base64,AAAA' }),
      node('text-111111', 'text', { result: '' }),
      node('table-qq77', 'table', { label: '表', result: '| a |' }),
    ]);
    expect(items.map((i) => i.filename)).toEqual(['分镜-01-开场-12cd.png', 'image-99yy.jpg', '表-qq77.md']);
    expect(skipped).toBe(1);
    expect(items[0]!.manifest).toEqual({ nodeId: 'image-ab12cd', kind: 'image', label: '分镜/01: 开场' });
  });
});

describe('extensionForResult', () => {
  it.each([
    ['image', 'data:image/jpeg;base64,AA', 'jpg'],
    ['audio', 'data:audio/wav;base64,AA', 'wav'],
    ['audio', 'data:audio/mpeg;base64,AA', 'mp3'],
    ['video', 'data:video/webm;base64,AA', 'webm'],
    ['image', 'data:image/svg+xml;utf8,<svg/>', 'svg'],
    ['image', 'data:image/webp;base64,AA', 'webp'],
    ['video', 'https://cdn.test/clip.MP4?sig=1', 'mp4'],
    ['video', 'https://cdn.test/clip', 'mp4'],
    ['image', 'https://cdn.test/a.gif#frag', 'gif'],
    ['audio', 'https://cdn.test/a.flac', 'flac'],
    ['text', 'https://whatever.exe', 'txt'],
    ['script', 'x', 'txt'],
    ['table', 'x', 'md'],
    ['director', 'x', 'json'],
    ['video-edit', 'x', 'json'],
    // An address never makes an executable or a type of another kind.
    ['image', 'https://evil.test/setup.exe', 'png'],
    ['image', 'https://evil.test/run.bat?x=1', 'png'],
    ['video', 'https://evil.test/page.html', 'mp4'],
    ['audio', 'https://evil.test/x.js', 'mp3'],
    ['image', 'data:application/x-msdownload;base64,AA', 'png'],
    ['image', 'data:video/mp4;base64,AA', 'png'],
    ['audio', 'data:image/png;base64,AA', 'mp3'],
    ['mystery', 'https://x.test/a.exe', 'bin'],
  ])('%s %s → %s', (kind, url, want) => {
    expect(extensionForResult(kind, url)).toBe(want);
  });
});

describe('dataUrlToBytes', () => {
  it.each([
    ['data:text/plain;base64,aGk=', [104, 105]],
    ['data:text/plain,%E4%BD%A0', [228, 189, 160]],
    ['data:,a%20b', [97, 32, 98]],
  ])('%s', (url, want) => {
    expect([...dataUrlToBytes(url)]).toEqual(want);
  });
});

describe('exportToDirectory', () => {
  const nodes = [
    node('image-aaaa', 'image', { label: 'A', result: 'https://cdn.test/a.png', prompt: '猫', model: 'flux' }),
    node('image-bbbb', 'image', { label: 'B', result: 'https://cdn.test/b.png' }),
    node('table-cccc', 'table', { label: 'T', result: '| 表 |' }),
    node('audio-dddd', 'audio', { label: 'D', result: 'data:audio/wav;base64,UklGRg==' }),
  ];

  it('writes each file and a manifest into a new subfolder; a failed item is listed with its address', async () => {
    const { io, log, written } = fakeIo({ files: { 'https://cdn.test/a.png': 'PNG-A' } });
    const { items } = exportItems(nodes);
    const done = await exportToDirectory(items, '2026-03-01-08-05-09', io);
    const dir = '/home/u/out/canvas-export-2026-03-01-08-05-09';
    expect(done).toEqual({ dir, count: 3 });
    expect(log).toEqual(['allow /home/u/out/', `mkdir ${dir}`]);
    expect(text(written[`${dir}/A-aaaa.png`])).toBe('PNG-A');
    expect(text(written[`${dir}/T-cccc.md`])).toBe('| 表 |');
    expect(text(written[`${dir}/D-dddd.wav`])).toBe('RIFF');
    expect(written[`${dir}/B-bbbb.png`]).toBeUndefined();
    const manifest = JSON.parse(text(written[`${dir}/manifest.json`]));
    expect(manifest).toEqual({
      exportedAt: '2026-03-01T08:05:09.000Z',
      total: 3,
      items: [
        { nodeId: 'image-aaaa', kind: 'image', label: 'A', model: 'flux', prompt: '猫', file: 'A-aaaa.png' },
        { nodeId: 'image-bbbb', kind: 'image', label: 'B', file: null, url: 'https://cdn.test/b.png' },
        { nodeId: 'table-cccc', kind: 'table', label: 'T', file: 'T-cccc.md' },
        { nodeId: 'audio-dddd', kind: 'audio', label: 'D', file: 'D-dddd.wav' },
      ],
    });
  });

  it.each([
    ['D:\\out\\', 'D:\\out/canvas-export-s'],
    ['/data/x//', '/data/x/canvas-export-s'],
  ])('folder %j gives %j', async (picked, dir) => {
    const { io } = fakeIo({ pickFolder: async () => picked });
    expect((await exportToDirectory(exportItems(nodes.slice(2)).items, 's', io))?.dir).toBe(dir);
  });

  it.each([null, '', 42, ['/a']])('a picker answer of %j is no folder', async (answer) => {
    const { io, log } = fakeIo({ pickFolder: async () => answer });
    expect(await exportToDirectory(exportItems(nodes).items, 's', io)).toBeNull();
    expect(log).toEqual([]);
  });

  it('a write that fails is listed as failed and the next item goes on', async () => {
    const { io, written } = fakeIo({
      writeFile: async (p, b) => {
        if (p.endsWith('T-cccc.md')) throw 'forbidden path: x';
        written[p] = b;
      },
    });
    const done = await exportToDirectory(exportItems(nodes.slice(2)).items, 's', io);
    expect(done?.count).toBe(1);
    const manifest = JSON.parse(text(written['/home/u/out/canvas-export-s/manifest.json']));
    expect(manifest.items.map((i: { file: string | null }) => i.file)).toEqual([null, 'D-dddd.wav']);
  });

  it('fetches at most four items ahead, answered in any order, and writes the files in node order', async () => {
    const many = Array.from({ length: 10 }, (_, i) => node(`image-n00${i}`, 'image', { label: `P${i}`, result: `https://cdn.test/${i}.png` }));
    const waiting = new Map<string, () => void>();
    let inFlight = 0;
    let most = 0;
    const writes: string[] = [];
    const { io, written } = fakeIo({
      fetch: (url) => {
        inFlight += 1;
        most = Math.max(most, inFlight);
        return new Promise<Response>((resolve) =>
          waiting.set(url, () => {
            inFlight -= 1;
            resolve(url.endsWith('/3.png') ? new Response('gone', { status: 404 }) : new Response(url));
          }),
        );
      },
      writeFile: async (p) => void writes.push(p.split('/').pop()!),
    });
    const run = exportToDirectory(exportItems(many).items, 's', io);
    // Answer the newest fetch first, each time, until all are answered.
    for (let answered = 0; answered < many.length; answered++) {
      await vi.waitFor(() => expect(waiting.size).toBeGreaterThan(0), { timeout: ceiling(10_000) });
      const [url, answer] = [...waiting].at(-1)!;
      waiting.delete(url);
      answer();
    }
    expect(await run).toEqual({ dir: '/home/u/out/canvas-export-s', count: 9 });
    expect(most).toBe(4);
    expect(writes).toEqual(many.filter((_, i) => i !== 3).map((_, k, kept) => `${kept[k]!.data.label}-${kept[k]!.id.slice(-4)}.png`));
    const manifest = JSON.parse(text(written['/home/u/out/canvas-export-s/manifest.json']));
    expect(manifest.items.map((i: { file: string | null }) => i.file)).toEqual(many.map((n, i) => (i === 3 ? null : `P${i}-${n.id.slice(-4)}.png`)));
  });

  it('a fetch that never answers is given up after the limit and recorded as failed', async () => {
    vi.useFakeTimers();
    const hanging = (_url: string, init: { signal: AbortSignal }) =>
      new Promise<Response>((_r, reject) => init.signal.addEventListener('abort', () => reject(init.signal.reason)));
    const { io, written } = fakeIo({ fetch: hanging });
    const run = exportToDirectory(exportItems(nodes.slice(0, 1)).items, 's', io);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(await run).toEqual({ dir: '/home/u/out/canvas-export-s', count: 0 });
    expect(JSON.parse(text(written['/home/u/out/canvas-export-s/manifest.json'])).items[0].file).toBeNull();
  });
});

describe('exportAll', () => {
  const nodes = [
    node('image-aaaa', 'image', { label: 'A', result: 'https://cdn.test/a.png' }),
    node('image-bbbb', 'image', { label: 'B', result: 'data:image/png;base64,AA==' }),
    node('text-cccc', 'text', { label: 'C' }),
  ];

  it('counts two written and one skipped', async () => {
    const { io } = fakeIo({ files: { 'https://cdn.test/a.png': 'x' } });
    expect(await exportAll(nodes, io)).toEqual({ count: 2, skipped: 1, dir: '/home/u/out/canvas-export-2026-03-01-08-05-09' });
  });

  it('a closed picker is no failure and offers nothing', async () => {
    const { io, offered } = fakeIo({ pickFolder: async () => null });
    expect(await exportAll(nodes, io)).toEqual({ count: 0, skipped: 1, cancelled: true });
    expect(offered).toEqual([]);
  });

  it('nothing to export', async () => {
    const { io } = fakeIo();
    expect(await exportAll([nodes[2]!], io)).toEqual({ count: 0, skipped: 1 });
  });

  it.each(['pickFolder', 'allowDir', 'mkdir', 'writeTextFile'] as const)('a failing %s falls back to downloads of everything', async (step) => {
    const { io, offered } = fakeIo({ files: { 'https://cdn.test/a.png': 'x' }, [step]: async () => Promise.reject('refused') });
    expect(await exportAll(nodes, io)).toEqual({ count: 2, skipped: 1 });
    expect(offered.map((o) => o.filename)).toEqual(['A-aaaa.png', 'B-bbbb.png', 'canvas-manifest-2026-03-01-08-05-09.json']);
  });

  it('in a browser each item is offered, then the manifest; a failed fetch is recorded as failed', async () => {
    const { io, offered, opened, blobs } = fakeIo({ desktop: () => false });
    const result = await exportAll(nodes, io);
    expect(result).toEqual({ count: 1, skipped: 1 });
    expect(offered.map((o) => o.filename)).toEqual(['B-bbbb.png', 'canvas-manifest-2026-03-01-08-05-09.json']);
    expect(offered[0]!.href).toBe('data:image/png;base64,AA==');
    expect(opened).toEqual(['https://cdn.test/a.png']);
    const manifest = JSON.parse(await blobs.get(offered[1]!.href)!.text());
    expect(manifest.total).toBe(1);
    expect(manifest.items).toEqual([
      { nodeId: 'image-aaaa', kind: 'image', label: 'A', file: null, url: 'https://cdn.test/a.png' },
      { nodeId: 'image-bbbb', kind: 'image', label: 'B', file: 'B-bbbb.png' },
    ]);
  });
});

describe('downloadResult', () => {
  it.each([
    ['javascript:alert(1)', []],
    ['file:///etc/passwd', []],
    ['blob:https://x.test/1', []],
    ['https://cdn.test/gone.png', ['https://cdn.test/gone.png']],
    ['HTTP://cdn.test/gone.png', ['HTTP://cdn.test/gone.png']],
  ])('a failed fetch of %s opens %j', async (url, want) => {
    const { io, opened, offered } = fakeIo({ desktop: () => false });
    expect(await downloadResult({ filename: 'f.png', url, kind: 'image', manifest: { nodeId: 'n' } }, io)).toBe(false);
    expect(opened).toEqual(want);
    expect(offered).toEqual([]);
  });

  it('a text result is offered as UTF-8 text', async () => {
    const { io, offered, blobs } = fakeIo({ desktop: () => false });
    await downloadResult({ filename: 'a.txt', url: '你好', kind: 'script', manifest: { nodeId: 'n' } }, io);
    expect(await blobs.get(offered[0]!.href)!.text()).toBe('你好');
  });
});

describe('fetchResult', () => {
  it.each([
    [200, true],
    [299, true],
    [300, false],
    [404, false],
    [500, false],
  ])('status %i answers the body: %s', async (status, ok) => {
    const io = { fetch: async () => new Response('body', { status }) };
    if (ok) {
      expect(await (await fetchResult(io, 'u')).text()).toBe('body');
      expect(text(await fetchResultBytes(io, 'u'))).toBe('body');
    } else {
      await expect(fetchResult(io, 'u')).rejects.toThrow(`HTTP ${status}`);
      await expect(fetchResultBytes(io, 'u')).rejects.toThrow(`HTTP ${status}`);
    }
  });
});
