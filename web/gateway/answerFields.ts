/** Readers for the loosely shaped JSON that endpoints answer with. */

export type Json = Record<string, unknown>;

/** The value as a plain record; anything else (a list, text, null) reads as an empty one. */
export const asRecord = (value: unknown): Json =>
  value && typeof value === 'object' && !Array.isArray(value) ? (value as Json) : {};

/** The value when it is non-empty text. */
export const nonEmptyText = (value: unknown): string | undefined =>
  typeof value === 'string' && value !== '' ? value : undefined;
