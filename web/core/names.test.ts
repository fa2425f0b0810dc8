import { describe, expect, it } from 'vitest';
import { cleanName } from './names';
import { unsafeNames } from '../../tests/unit/unsafeNames';

describe('cleanName', () => {
  it.each(unsafeNames)('%s', (_case, typed, kept) => {
    expect(cleanName(typed)).toBe(kept);
  });

  it('keeps every other character, the direction marks among them', () => {
    const text = 'Ωé中文 🎬 a\u200fb\u200ec\u00a0d\u2028e';
    expect(cleanName(text)).toBe(text);
  });

  it('drops every character of the C0, DEL, C1, embedding, override and isolate ranges, and only those', () => {
    const dropped: number[] = [];
    for (let code = 0; code < 0x2100; code += 1) if (cleanName(`a${String.fromCharCode(code)}b`) === 'ab') dropped.push(code);
    const ranges = (list: number[]) =>
      list.reduce<[number, number][]>((out, c) => {
        const last = out.at(-1);
        if (last && last[1] === c - 1) last[1] = c;
        else out.push([c, c]);
        return out;
      }, []);
    expect(ranges(dropped)).toEqual([
      [0x00, 0x1f],
      [0x7f, 0x9f],
      [0x202a, 0x202e],
      [0x2066, 0x2069],
    ]);
  });
});
