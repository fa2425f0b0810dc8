import { describe, expect, it } from 'vitest';
import { applyNumberInput, numberInputRules } from './inputRules';

describe('number input rules', () => {
  it.each([
    ['timeout', '0', 30],
    ['timeout', '', 30],
    ['timeout', 'abc', 30],
    ['timeout', '3', 5],
    ['timeout', '120', 120],
    ['timeout', 'Infinity', 30],
    ['maxCacheSize', '', 1],
    ['maxCacheSize', '0', 1],
    ['maxCacheSize', '0.5', 1],
    ['maxCacheSize', '2.5', 2.5],
    ['proxyPort', '70000', 65535],
    ['proxyPort', '-1', 0],
    ['proxyPort', '0', 0],
    ['proxyPort', 'x', 0],
    ['proxyPort', '8080', 8080],
    ['maxItems', '50', 100],
    ['maxItems', 'letters', 1000],
    ['maxItems', '5000', 5000],
  ] as const)('%s: %j stores %d', (rule, text, stored) => {
    expect(applyNumberInput(text, numberInputRules[rule])).toBe(stored);
  });
});
