// What the tests may use of this machine, and how long their safety nets are.
//
// Workers come from the cores this process may run on (its CPU affinity, as
// `taskset` sets it), not from the machine's count. Every time limit in the
// tests is a ceiling for a wait on a condition, never a speed check: it is
// stretched on a machine with few cores or a high load, so a slow machine
// without a fault passes, and a real hang still fails.
import os from 'node:os';

/** Cores this process may run on. */
export function usableCores() {
  return Math.max(1, os.availableParallelism());
}

function measuredScale() {
  const cores = usableCores();
  const [load] = os.loadavg();
  // The ceilings were first set on a quiet machine with four or more cores.
  const fewCores = Math.max(1, 4 / cores);
  const busy = 1 + load / cores;
  return Math.min(8, Math.max(1, fewCores * busy));
}

/**
 * How much every ceiling is stretched. Measured once per run: the first
 * process to ask passes its figure on to the workers it starts through the
 * environment, so a whole run uses one scale. QM_TIME_SCALE sets it by hand.
 */
export function timeScale() {
  const given = Number(process.env.QM_TIME_SCALE);
  if (Number.isFinite(given) && given >= 1) return given;
  const scale = Math.round(measuredScale() * 100) / 100;
  process.env.QM_TIME_SCALE = String(scale);
  return scale;
}

/** A time limit of `ms` on a quiet four-core machine, stretched for this one. */
export function ceiling(ms) {
  return Math.round(ms * timeScale());
}

/** Browser test workers: half the usable cores, two at least, four at most. */
export function browserWorkers() {
  return Math.min(4, Math.max(2, Math.floor(usableCores() / 2)));
}
