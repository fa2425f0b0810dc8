// The desktop host's embedded interface: one lookup of the entry module
// (Brotli decompression included) beside a plain copy of the same bytes, and
// the executable's size beside the interface's plain files.
// Builds the release host (with the interface in dist/ or $QM_DIST) first.
import { execFileSync } from 'node:child_process';
import { cpus } from 'node:os';
import { fileURLToPath } from 'node:url';
import { dirname, join, resolve } from 'node:path';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const build = join(repo, 'host', 'build');
const dist = process.env.QM_DIST || join(repo, 'dist');
const run = (cmd, args) => {
  try {
    return execFileSync(cmd, args, { cwd: repo, stdio: ['ignore', 'pipe', 'pipe'], maxBuffer: 64 << 20 });
  } catch (error) {
    process.stderr.write(String(error.stdout ?? '') + String(error.stderr ?? ''));
    throw error;
  }
};

run('cmake', ['-S', 'host', '-B', build, '-DCMAKE_BUILD_TYPE=Release', '-DQUILL_TESTING=OFF', `-DQUILL_DIST=${dist}`]);
run('cmake', ['--build', build, `-j${cpus().length}`, '--target', 'quillmark', 'quill_asset_bench']);
process.stdout.write(run(join(build, 'quill_asset_bench'), [join(build, 'quillmark')]));
