import { describe, expect, it } from 'vitest';
import { searchResults } from './searchResults';

const entries = Array.from({ length: 15 }, (_, i) => ({ label: `画布 ${i + 1}`, path: `/canvas/c-${i + 1}` }));

describe('search palette results', () => {
  it('an empty query lists the 4 pages and then the first 8 entries', () => {
    const r = searchResults('  ', entries);
    expect(r).toHaveLength(12);
    expect(r.slice(0, 4).map((x) => [x.path, x.hint])).toEqual([
      ['/discover', '页面'],
      ['/projects', '页面'],
      ['/library', '页面'],
      ['/skills', '页面'],
    ]);
    expect(r.slice(4).map((x) => x.path)).toEqual(entries.slice(0, 8).map((e) => e.path));
    expect(r[4]!.hint).toBe('项目');
  });

  it.each([
    ['skill', ['/skills']],
    [' SKILL ', ['/skills']],
    ['项目', ['/projects']],
    ['画布 1', ['/canvas/c-1', '/canvas/c-10', '/canvas/c-11', '/canvas/c-12', '/canvas/c-13', '/canvas/c-14', '/canvas/c-15']],
    ['nothing like this', []],
  ])('query %j', (q, paths) => {
    expect(searchResults(q, entries).map((x) => x.path)).toEqual(paths);
  });

  it('pages come before entries with the same text, and entries keep their order', () => {
    const r = searchResults('skill', [{ label: 'Skill 草稿', path: '/canvas/a' }, { label: 'my skill', path: '/canvas/b' }]);
    expect(r.map((x) => x.path)).toEqual(['/skills', '/canvas/a', '/canvas/b']);
  });
});
