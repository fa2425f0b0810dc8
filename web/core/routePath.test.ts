import { describe, expect, it } from 'vitest';
import { inAppPath } from './routePath';

describe('inAppPath', () => {
  it.each([
    ['/canvas/c-AbC_12-xyz', '/canvas/c-AbC_12-xyz'],
    ['/projects/folder-id-123', '/projects/folder-id-123'],
    ['/canvas/1', '/canvas/1'],
  ])('keeps %s', (path, expected) => {
    expect(inAppPath(path)).toBe(expected);
  });

  it.each([
    ['https://example.com/x'],
    ['//example.com/x'],
    ['/\\example.com'],
    ['javascript:alert(1)'],
    ['canvas/relative'],
    ['/canvas/a\nb'],
    [''],
    [42],
    [null],
  ])('refuses %j', (path) => {
    expect(inAppPath(path)).toBeNull();
  });
});
