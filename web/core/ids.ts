/** The random parts of the program's identifiers. */

/** The 64 URL-safe symbols ids are made of. */
export const ID_SYMBOLS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_';

/** `count` symbols of the URL-safe alphabet, from secure random bytes masked to 6 bits. */
export function randomSymbols(count: number): string {
  const bytes = new Uint8Array(count);
  globalThis.crypto.getRandomValues(bytes);
  let out = '';
  for (let i = 0; i < count; i += 1) out += ID_SYMBOLS[bytes[i] & 63];
  return out;
}

/** 8 base-36 characters from a plain (not cryptographic) random source. */
export function plainRandomId(): string {
  let out = '';
  while (out.length < 8) out += Math.random().toString(36).slice(2);
  return out.slice(0, 8);
}
