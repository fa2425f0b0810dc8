import { afterEach, describe, expect, it, vi } from 'vitest';
import { CANVAS_STATE_KEY } from './snapshot';
import { readStoredCanvas } from './storage';

const sideKeys = () => Object.keys(localStorage).filter((k) => k.startsWith(`${CANVAS_STATE_KEY}.unreadable-`));

afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

describe('reading the stored canvas at start-up', () => {
  it.each([
    ['bad JSON', '{"version":1,"pages":{"_default":{"nodes":['],
    ['a list', '[{"pages":{}}]'],
    ['no pages', JSON.stringify({ version: 1, savedAt: 5, pages: {} })],
    ['a number', '42'],
  ])('%s is copied to a side key and gives no snapshot', (_name, text) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    localStorage.setItem(CANVAS_STATE_KEY, text);
    const { snapshot, unreadable } = readStoredCanvas();
    expect(snapshot).toBeNull();
    expect(sideKeys()).toHaveLength(1);
    expect(unreadable).toEqual({ text, sideKey: sideKeys()[0] });
    expect(localStorage.getItem(sideKeys()[0])).toBe(text);
    expect(console.error).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['nothing stored', null],
    ['a readable snapshot', JSON.stringify({ version: 1, savedAt: 5, pages: { _default: { nodes: [], edges: [], groups: [] } } })],
  ])('%s sets nothing aside', (_name, text) => {
    if (text !== null) localStorage.setItem(CANVAS_STATE_KEY, text);
    expect(readStoredCanvas().unreadable).toBeNull();
    expect(sideKeys()).toEqual([]);
  });

  it('a second unreadable start keeps the first copy', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(Date, 'now').mockReturnValue(1000);
    localStorage.setItem(CANVAS_STATE_KEY, 'first');
    readStoredCanvas();
    localStorage.setItem(CANVAS_STATE_KEY, 'second');
    readStoredCanvas();
    expect(sideKeys().map((k) => localStorage.getItem(k)).sort()).toEqual(['first', 'second']);
  });
});
