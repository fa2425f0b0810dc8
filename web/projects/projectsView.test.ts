import { describe, expect, it } from 'vitest';
import { firstStartTree } from './catalogue';
import { dottedDate, projectOfRoute, shownPages, shownProjects } from './projectsView';

const { folders } = firstStartTree();

describe('the project a route names', () => {
  it.each([
    ['f1', '项目新手指引'],
    ['folder-tutorial', '项目新手指引'],
    ['folder-q', 'Q'],
    ['f2', 'Q'],
    ['nothing', undefined],
    ['/projects/folder-q', undefined],
    [undefined, undefined],
  ])('%s', (id, label) => {
    expect(projectOfRoute(folders, id)?.label).toBe(label);
  });
});

describe('shown projects and pages', () => {
  const many = [
    { id: 'a', label: 'beta', path: '/projects/folder-a', children: [] },
    { id: 'b', label: 'Alpha', path: '/projects/folder-b', children: [] },
    { id: 'c', label: '项目新手指引', path: '/projects/folder-c', children: [] },
  ];
  it.each([
    ['', 'recent-opened', ['beta', 'Alpha', '项目新手指引']],
    ['', 'recent-created', ['beta', 'Alpha', '项目新手指引']],
    ['', 'alphabetical', ['Alpha', 'beta', '项目新手指引']],
    ['  新手 ', 'recent-opened', ['项目新手指引']],
    ['A', 'alphabetical', ['Alpha', 'beta']],
    ['zzz', 'alphabetical', []],
  ] as const)('search %j, sort %s', (search, sort, labels) => {
    expect(shownProjects(many, search, sort).map((f) => f.label)).toEqual(labels);
    // the stored order is never changed in place
    expect(many.map((f) => f.id)).toEqual(['a', 'b', 'c']);
  });

  it.each([
    ['', ['detail-page-skill-course', '123']],
    [' DETAIL ', ['detail-page-skill-course']],
    ['12', ['123']],
    ['新手', []],
  ])('pages of a project, search %j', (search, labels) => {
    expect(shownPages(folders[0]!, search).map((c) => c.label)).toEqual(labels);
  });
});

it('dates are written with points and no leading zeros', () => {
  expect(dottedDate(new Date(2026, 2, 7))).toBe('2026.3.7');
  expect(dottedDate(new Date(2026, 11, 14))).toBe('2026.12.14');
});
