/**
 * Ids made while a stored list is repaired (an entry without an id, or with
 * one an earlier entry already holds). They follow from the stored text
 * alone: should the repair not be written back, the next start gives every
 * such entry the same id again, so records that point at it stay right. No
 * made id is one already in use.
 */
import { ID_SYMBOLS } from './ids';

/** 32-bit FNV-1a of the text's UTF-16 units, its bits mixed once more at the end. */
function hash(text: string): number {
  let h = 0x811c9dc5;
  for (let i = 0; i < text.length; i += 1) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 0x01000193);
  }
  h ^= h >>> 16;
  h = Math.imul(h, 0x85ebca6b);
  h ^= h >>> 13;
  h = Math.imul(h, 0xc2b2ae35);
  h ^= h >>> 16;
  return h >>> 0;
}

/** `count` symbols of the id alphabet that follow from `seed` (five symbols, 30 bits, per hash). */
export function seededSymbols(seed: string, count: number): string {
  let out = '';
  for (let part = 0; out.length < count; part += 1) {
    let h = hash(`${part}\n${seed}`);
    for (let i = 0; i < 5 && out.length < count; i += 1, h >>>= 6) out += ID_SYMBOLS[h & 63];
  }
  return out;
}

/** The candidate id number `attempt` (0, 1, …) for an entry described by `seed`. */
export type RepairIdMaker = (seed: string, attempt: number) => string;

/** Candidates of the form `prefix` + `count` symbols, as the program's own ids of that kind. */
export const seededIds =
  (prefix: string, count: number): RepairIdMaker =>
  (seed, attempt) =>
    prefix + seededSymbols(`${attempt}\n${seed}`, count);

/** The first candidate for the seed that is not in use. */
export function repairId(make: RepairIdMaker, seed: string, inUse: (id: string) => boolean): string {
  for (let attempt = 0; ; attempt += 1) {
    const id = make(seed, attempt);
    if (!inUse(id)) return id;
  }
}
