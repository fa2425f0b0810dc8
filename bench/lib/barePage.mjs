// A bare page for a benchmark's side-by-side figure: one JSX module bundled
// with esbuild (production React, the project's node_modules) into a temp
// folder with an index.html that loads it and its stylesheet.
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';

const repo = fileURLToPath(new URL('../..', import.meta.url));

/** Bundles `source` as main.jsx; answers the folder to serve (remove it when done). */
export async function bareBundle(prefix, source) {
  const dir = mkdtempSync(join(tmpdir(), prefix));
  writeFileSync(join(dir, 'main.jsx'), source);
  writeFileSync(
    join(dir, 'index.html'),
    '<!doctype html><html><head><meta charset="utf-8"><link rel="stylesheet" href="/main.css"></head><body style="margin:0"><div id="root"></div><script type="module" src="/main.js"></script></body></html>',
  );
  await build({
    entryPoints: [join(dir, 'main.jsx')],
    bundle: true,
    minify: true,
    format: 'esm',
    jsx: 'automatic',
    outdir: dir,
    nodePaths: [join(repo, 'node_modules')],
    define: { 'process.env.NODE_ENV': '"production"' },
    logLevel: 'error',
  });
  return dir;
}
