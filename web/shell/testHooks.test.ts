import { afterEach, describe, expect, it } from 'vitest';
import { exposeForTests } from './testHooks';

const w = window as unknown as Record<string, unknown>;

afterEach(() => {
  for (const name of ['__quillmarkTestHooks', '__qmExposeStores', '__qmSettingsStore', '__qmKeyVaultReady']) delete w[name];
});

describe('exposeForTests', () => {
  it('exposes nothing when no test placed the hooks object', () => {
    const before = Object.keys(w).length;
    exposeForTests('settings', { store: true });
    exposeForTests('notices', {});
    expect(Object.keys(w).length).toBe(before);
    expect(w.__quillmarkTestHooks).toBeUndefined();
    expect(w.__qmSettingsStore).toBeUndefined();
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

  it('still answers the older flag with its window names, and nothing else', () => {
    w.__qmExposeStores = true;
    const store = {};
    exposeForTests('settings', store);
    exposeForTests('notices', store);
    expect(w.__qmSettingsStore).toBe(store);
    expect(w.__quillmarkTestHooks).toBeUndefined();
    expect(Object.keys(w).filter((k) => k.startsWith('__qm')).sort()).toEqual(['__qmExposeStores', '__qmSettingsStore']);
  });
});
