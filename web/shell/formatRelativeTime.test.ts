import { describe, expect, it } from 'vitest';
import { formatRelativeTime } from './formatRelativeTime';

const now = Date.parse('2026-08-20T10:00:00Z');
const MIN = 60_000;
const HOUR = 60 * MIN;
const DAY = 24 * HOUR;

describe('formatRelativeTime', () => {
  it.each([
    ['in the future', -5 * MIN, '刚刚'],
    ['just now', 0, '刚刚'],
    ['59 seconds', 59_000, '刚刚'],
    ['one minute', MIN, '1 分钟前'],
    ['59.9 minutes', 60 * MIN - 1, '59 分钟前'],
    ['one hour', HOUR, '1 小时前'],
    ['23 hours 59 minutes', DAY - MIN, '23 小时前'],
    ['one day', DAY, '1 天前'],
    ['29 days', 29 * DAY + 23 * HOUR, '29 天前'],
    ['30 days', 30 * DAY, '1 个月前'],
    ['359 days', 359 * DAY, '11 个月前'],
    ['360 days', 360 * DAY, '1 年前'],
    ['800 days', 800 * DAY, '2 年前'],
  ])('%s ago', (_name, elapsed, expected) => {
    expect(formatRelativeTime(now - elapsed, now)).toBe(expected);
  });

  it('accepts dates and date strings', () => {
    expect(formatRelativeTime(new Date(now - 3 * HOUR), now)).toBe('3 小时前');
    expect(formatRelativeTime(new Date(now - 2 * DAY).toISOString(), now)).toBe('2 天前');
  });
});
