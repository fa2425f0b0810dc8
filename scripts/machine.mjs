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

/**
 * The most any ceiling is stretched: eight times a quiet machine's limit
 * still ends a real hang within minutes, and keeps every timer far below the
 * 2^31 ms at which Node fires it at once.
 */
export const MAX_TIME_SCALE = 8;

function measuredScale() {
  const cores = usableCores();
  const [load] = os.loadavg();
  // The ceilings were first set on a quiet machine with four or more cores.
  const fewCores = Math.max(1, 4 / cores);
  const busy = 1 + load / cores;
  return fewCores * busy;
}

/** A scale as given (by hand or by the process that measured it), or null when there is none. */
export function givenScale(text) {
  const given = Number(text);
  return given >= 1 ? Math.min(MAX_TIME_SCALE, given) : null;
}

/**
 * How much every ceiling is stretched. Measured once per run: `./quill test`
 * measures it before its first stage and passes it on to every stage, and any
 * other first process to ask passes its figure on to the processes it starts,
 * through the environment. QM_TIME_SCALE sets it by hand, up to
 * MAX_TIME_SCALE.
 */
export function timeScale() {
  const given = givenScale(process.env.QM_TIME_SCALE);
  if (given !== null) return given;
  const scale = Math.round(Math.min(MAX_TIME_SCALE, Math.max(1, measuredScale())) * 100) / 100;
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
