import { afterEach, describe, expect, it } from 'vitest';
import { WRITE_PIECE_BYTES, writeFile, writeTextFile } from './fs';

interface Call {
  cmd: string;
  bytes: Uint8Array;
  headers: Record<string, string>;
}

function recordBridge(fail?: (call: Call, index: number) => string | null): Call[] {
  const calls: Call[] = [];
  window.desktopBridge = {
    invoke: async (cmd, args, options) => {
      const view = args as Uint8Array;
      // A copy, as the transport sends it.
      const call = { cmd, bytes: new Uint8Array(view), headers: options?.headers ?? {} };
      calls.push(call);
      const refused = fail?.(call, calls.length - 1);
      if (refused) throw refused;
      return null;
    },
  };
  return calls;
}

afterEach(() => {
  delete window.desktopBridge;
});

const concat = (parts: Uint8Array[]) => {
  const all = new Uint8Array(parts.reduce((n, p) => n + p.byteLength, 0));
  let at = 0;
  for (const p of parts) {
    all.set(p, at);
    at += p.byteLength;
  }
  return all;
};

// Element-wise deep equality of megabytes would take minutes.
const sameBytes = (a: Uint8Array, b: Uint8Array) => Buffer.from(a.buffer, a.byteOffset, a.byteLength).equals(Buffer.from(b.buffer, b.byteOffset, b.byteLength));

describe('file writes through the bridge', () => {
  it.each([
    { name: 'empty', size: 0, pieces: 1 },
    { name: 'one piece exactly', size: WRITE_PIECE_BYTES, pieces: 1 },
    { name: 'one byte over', size: WRITE_PIECE_BYTES + 1, pieces: 2 },
    { name: 'two and a half pieces', size: WRITE_PIECE_BYTES * 2 + WRITE_PIECE_BYTES / 2, pieces: 3 },
  ])('$name: the body arrives whole, larger ones in pieces added to the end', async ({ size, pieces }) => {
    const calls = recordBridge();
    const data = new Uint8Array(size);
    for (let i = 0; i < size; i++) data[i] = (i * 7) % 251;
    await writeFile('D:/导出/a b.png', data);
    expect(calls).toHaveLength(pieces);
    expect(calls.every((c) => c.cmd === 'fs.write_file' && c.bytes.byteLength <= WRITE_PIECE_BYTES)).toBe(true);
    expect(calls.map((c) => c.headers.path)).toEqual(Array(pieces).fill(encodeURIComponent('D:/导出/a b.png')));
    // The first replaces the file; every later piece is added to its end.
    expect(calls.map((c) => c.headers.options)).toEqual(['undefined', ...Array(pieces - 1).fill('{"append":true}')]);
    expect(sameBytes(concat(calls.map((c) => c.bytes)), data)).toBe(true);
  });

  it('a text in the application-data folder keeps its base folder in every piece', async () => {
    const calls = recordBridge();
    const text = '画'.repeat(WRITE_PIECE_BYTES / 3 + 10); // three bytes each in UTF-8
    await writeTextFile('canvas-state.tmp.json', text, { baseDir: 14 });
    expect(calls.map((c) => c.headers.options)).toEqual(['{"baseDir":14}', '{"baseDir":14,"append":true}']);
    expect(new TextDecoder().decode(concat(calls.map((c) => c.bytes)))).toBe(text);
  });

  it('a refused piece stops the write and rejects with its text', async () => {
    const calls = recordBridge((_, i) => (i === 1 ? 'failed to write file at path: x with error: No space left on device (os error 28)' : null));
    await expect(writeFile('x', new Uint8Array(WRITE_PIECE_BYTES * 3))).rejects.toBe(
      'failed to write file at path: x with error: No space left on device (os error 28)',
    );
    expect(calls).toHaveLength(2);
  });
});
