/**
 * How a typed number becomes a stored setting: the text is read as a number;
 * an empty, non-numeric or non-finite text, and 0, give the fallback; the
 * result is then held within the bounds. Numbers are not rounded.
 */
export interface NumberInputRule {
  fallback: number;
  min?: number;
  max?: number;
}

export const numberInputRules = {
  /** storage.maxCacheSize, gigabytes */
  maxCacheSize: { fallback: 1, min: 1 },
  /** network.proxyPort */
  proxyPort: { fallback: 0, min: 0, max: 65535 },
  /** network.timeout, seconds */
  timeout: { fallback: 30, min: 5 },
  /** memory.maxItems */
  maxItems: { fallback: 1000, min: 100 },
} as const satisfies Record<string, NumberInputRule>;

export function applyNumberInput(text: string, rule: NumberInputRule): number {
  const n = text.trim() === '' ? NaN : Number(text);
  let value = Number.isFinite(n) && n !== 0 ? n : rule.fallback;
  if (rule.min !== undefined && value < rule.min) value = rule.min;
  if (rule.max !== undefined && value > rule.max) value = rule.max;
  return value;
}
