// Building the desktop host for a benchmark (with the interface in dist/ or
// $QM_DIST), and running tools quietly unless they fail.
import { execFileSync } from 'node:child_process';
import { cpus } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const dist = process.env.QM_DIST || join(repo, 'dist');

/** Runs a tool in the repository and answers its output; on failure its output is shown. */
export function run(cmd, args) {
  try {
    return execFileSync(cmd, args, { cwd: repo, stdio: ['ignore', 'pipe', 'pipe'], maxBuffer: 64 << 20 });
  } catch (error) {
    process.stderr.write(String(error.stdout ?? '') + String(error.stderr ?? ''));
    throw error;
  }
}

/** Configures and builds the release host in `folder` (under host/); answers the build folder. */
export function buildHost(folder, { testing = false, targets = ['quillmark'] } = {}) {
  const build = join(repo, 'host', folder);
  run('cmake', ['-S', 'host', '-B', build, '-DCMAKE_BUILD_TYPE=Release', `-DQUILL_TESTING=${testing ? 'ON' : 'OFF'}`, `-DQUILL_DIST=${dist}`]);
  run('cmake', ['--build', build, `-j${cpus().length}`, '--target', ...targets]);
  return build;
}

/**
 * Compiles the smallest window of the same web-view library showing the built
 * interface (host-memory/minimal_view.cpp) into `build`; answers its path.
 */
export function buildMinimalView(build) {
  const minimal = join(build, 'minimal_view');
  const flags = run('pkg-config', ['--cflags', '--libs', 'gtk+-3.0', 'webkit2gtk-4.1']).toString().trim().split(/\s+/);
  run('g++', ['-std=c++20', '-O2', join(repo, 'bench', 'host-memory', 'minimal_view.cpp'), '-o', minimal, ...flags]);
  return minimal;
}
