import { describe, expect, it } from 'vitest';
import { maskGlobalKey } from './keyMask';

describe('maskGlobalKey', () => {
  it.each([
    ['', '(全局未设置)'],
    ['a', '••••••••'],
    ['sk-123456789', '••••••••'], // 12 characters
    ['sk-1234567890', 'sk-123····7890'], // 13 characters
    ['sk-abcdefghijklmnopq', 'sk-abc····nopq'], // 20 characters
  ])('%j shows as %j', (key, shown) => {
    expect(maskGlobalKey(key)).toBe(shown);
  });
});
