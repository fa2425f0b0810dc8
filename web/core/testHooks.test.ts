import { afterEach, describe, expect, it } from 'vitest';
import { exposeForTests } from './testHooks';

const w = window as unknown as Record<string, unknown>;

afterEach(() => {
  delete w.__quillmarkTestHooks;
});

describe('exposeForTests', () => {
  it('exposes nothing when no test placed the hooks object', () => {
    const before = Object.keys(w).length;
    exposeForTests('settings', { store: true });
    exposeForTests('notices', {});
    expect(Object.keys(w).length).toBe(before);
    expect(w.__quillmarkTestHooks).toBeUndefined();
  });

  it('fills the hooks object a test placed, under each name', () => {
    const hooks: Record<string, unknown> = {};
    w.__quillmarkTestHooks = hooks;
    const store = { getState: () => ({}) };
    exposeForTests('settings', store);
    exposeForTests('keyVaultReady', Promise.resolve);
    expect(hooks).toEqual({ settings: store, keyVaultReady: Promise.resolve });
  });

  it.each([
    ['a number', 1],
    ['a string', 'yes'],
    ['null', null],
  ])('ignores a hooks value that is %s', (_, value) => {
    w.__quillmarkTestHooks = value;
    expect(() => exposeForTests('settings', {})).not.toThrow();
    expect(w.__quillmarkTestHooks).toBe(value);
  });
});
