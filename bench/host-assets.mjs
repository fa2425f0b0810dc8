// The desktop host's embedded interface: one lookup of the entry module
// (Brotli decompression included) beside a plain copy of the same bytes, and
// the executable's size beside the interface's plain files.
// Builds the release host (with the interface in dist/ or $QM_DIST) first.
import { join } from 'node:path';
import { buildHost, run } from './support/host-build.mjs';

const build = buildHost('build', { targets: ['quillmark', 'quill_asset_bench'] });
process.stdout.write(run(join(build, 'quill_asset_bench'), [join(build, 'quillmark')]));
