import { describe, expect, it } from 'vitest';
import { keepTextInSideFile } from './mirror';

const files = { first: 'x.unreadable-first.json', newest: 'x.unreadable-newest.json' };

/** The application-data folder in memory; `unreadable` names files that are there but cannot be read. */
function folder(unreadable: string[] = [], refuse = false) {
  const held = new Map<string, string>();
  const writes: string[] = [];
  return {
    held,
    writes,
    io: {
      readAppDataText: async (name: string) => {
        if (unreadable.includes(name)) throw new Error('Permission denied (os error 13)');
        return held.get(name) ?? null;
      },
      writeAppDataText: async (name: string, text: string) => {
        if (refuse) return false;
        writes.push(name);
        held.set(name, text);
        return true;
      },
    },
  };
}

describe('side files of texts that could not be read', () => {
  it.each<[string, string[], Record<string, string>, number]>([
    ['one text met three times is written once', ['a', 'a', 'a'], { [files.first]: 'a' }, 1],
    ['a second text goes beside the first', ['a', 'b'], { [files.first]: 'a', [files.newest]: 'b' }, 2],
    ['a third replaces the second; the first stays', ['a', 'b', 'c'], { [files.first]: 'a', [files.newest]: 'c' }, 3],
    ['a text either file holds is not written again', ['a', 'b', 'a', 'b'], { [files.first]: 'a', [files.newest]: 'b' }, 2],
  ])('%s', async (_name, texts, expected, writes) => {
    const f = folder();
    for (const text of texts) expect(await keepTextInSideFile(files, text, f.io)).toBe(true);
    expect(Object.fromEntries(f.held)).toEqual(expected);
    expect(f.writes).toHaveLength(writes);
  });

  it('a first file that is there but cannot be read is never written over', async () => {
    const f = folder([files.first]);
    expect(await keepTextInSideFile(files, 'a', f.io)).toBe(true);
    expect(f.writes).toEqual([files.newest]);
  });

  it('a refused write answers false', async () => {
    expect(await keepTextInSideFile(files, 'a', folder([], true).io)).toBe(false);
  });
});
