import { vi } from 'vitest';

/**
 * Replaces local storage with one in memory whose writes throw a quota error
 * for every key `refuses` names; starts with what the real one holds.
 */
export function stubRefusingStorage(refuses: (key: string) => boolean) {
  const data = new Map<string, string>();
  for (let i = 0; i < localStorage.length; i += 1) {
    const key = localStorage.key(i)!;
    data.set(key, localStorage.getItem(key)!);
  }
  const control = { refuses };
  vi.stubGlobal('localStorage', {
    get length() {
      return data.size;
    },
    key: (i: number) => [...data.keys()][i] ?? null,
    getItem: (key: string) => data.get(key) ?? null,
    setItem(key: string, value: string) {
      if (control.refuses(key)) throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
      data.set(key, String(value));
    },
    removeItem: (key: string) => void data.delete(key),
    clear: () => data.clear(),
  });
  return { data, control };
}
