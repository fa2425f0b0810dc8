/**
 * The table's own entry for a key, or undefined. Names every object inherits
 * ("constructor", "toString", "__proto__", …) are not entries: keys come from
 * node parameters and stored projects.
 */
export function ownEntry<T>(table: Readonly<Record<string, T>>, key: string): T | undefined {
  return Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined;
}
