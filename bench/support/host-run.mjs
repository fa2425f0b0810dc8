// Running the desktop host in a benchmark: memory of the process tree as PSS,
// and a network cut off from everything but loopback.
import { spawnSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';

/**
 * Proportional set size (KiB) of a process and all its descendants: shared
 * pages count once over the processes that share them, where resident sizes
 * would count them again in each. `byPid` gives each process's own figure.
 */
export function treePss(root) {
  const children = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(name));
    } catch {
      // gone meanwhile
    }
  }
  const byPid = new Map();
  const stack = [root];
  while (stack.length) {
    const pid = stack.pop();
    try {
      const m = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m);
      if (m) byPid.set(pid, Number(m[1]));
    } catch {
      continue;
    }
    stack.push(...(children.get(pid) ?? []));
  }
  let kib = 0;
  for (const v of byPid.values()) kib += v;
  return { kib, processes: byPid.size, byPid };
}

/**
 * Runs this script again in a network namespace of its own with only
 * loopback up (no DNS, no outside host), and exits with its code; answers
 * false when already inside one, or when namespaces are not available (then
 * the caller runs as it is and says so).
 */
export function rerunWithoutNetwork(script) {
  if (process.env.QUILL_BENCH_NO_NETWORK) return false;
  const probe = spawnSync('unshare', ['-rn', 'ip', 'link', 'set', 'lo', 'up'], { stdio: 'ignore' });
  if (probe.status !== 0) {
    console.log('(no network namespace here: the run keeps the machine\'s network; the update check goes to a closed local port)');
    return false;
  }
  const r = spawnSync('unshare', ['-rn', 'sh', '-c', 'ip link set lo up && exec "$@"', 'sh', process.execPath, script, ...process.argv.slice(2)], {
    stdio: 'inherit',
    env: { ...process.env, QUILL_BENCH_NO_NETWORK: '1' },
  });
  process.exit(r.status ?? 1);
}

/**
 * The environment for the host in a benchmark: its start-up update check
 * goes to a closed port on this machine and fails at once, whatever the
 * machine's network and name service do.
 */
export function offlineEnv(env) {
  return { ...env, QUILL_TEST_UPDATE_ENDPOINT: 'https://127.0.0.1:9/latest.json' };
}
