import { modelCardTexts } from './catalogue';

/**
 * How a card that uses the global key shows it: a key longer than 12
 * characters as its first 6, "····" and its last 4; a shorter one as eight
 * dots; none as "(全局未设置)".
 */
export function maskGlobalKey(key: string): string {
  if (!key) return modelCardTexts.globalUnset;
  if (key.length > 12) return `${key.slice(0, 6)}····${key.slice(-4)}`;
  return '••••••••';
}
