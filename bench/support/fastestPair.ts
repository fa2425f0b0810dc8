/**
 * The fastest of many runs of each of two pieces of work, taken in turns so
 * that other work on the machine weighs on both alike; the first five rounds
 * warm up and are not counted.
 */
export async function fastestPair(rounds: number, a: () => Promise<void> | void, b: () => Promise<void> | void): Promise<[number, number]> {
  let bestA = Infinity;
  let bestB = Infinity;
  for (let i = 0; i < rounds + 5; i += 1) {
    let t0 = performance.now();
    await a();
    const da = performance.now() - t0;
    t0 = performance.now();
    await b();
    const db = performance.now() - t0;
    if (i >= 5) {
      bestA = Math.min(bestA, da);
      bestB = Math.min(bestB, db);
    }
  }
  return [bestA, bestB];
}
