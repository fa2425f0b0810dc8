// A bare page for a benchmark's side-by-side figure, or for a browser test of
// a piece whose host page is built elsewhere: one module bundled with esbuild
// (production React, the project's node_modules) into a temp folder with an
// index.html that loads it and its stylesheet.
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';

const repo = fileURLToPath(new URL('../..', import.meta.url));

async function bundle(dir, entry) {
  writeFileSync(
    join(dir, 'index.html'),
    '<!doctype html><html lang="zh-CN"><head><meta charset="utf-8"><link rel="stylesheet" href="/main.css"></head><body style="margin:0"><div id="root"></div><script type="module" src="/main.js"></script></body></html>',
  );
  await build({
    entryPoints: { main: entry },
    bundle: true,
    minify: true,
    format: 'esm',
    jsx: 'automatic',
    target: 'es2022',
    outdir: dir,
    nodePaths: [join(repo, 'node_modules')],
    define: { 'process.env.NODE_ENV': '"production"' },
    logLevel: 'error',
  });
  return dir;
}

/** Bundles `source` as main.jsx; answers the folder to serve (remove it when done). */
export async function bareBundle(prefix, source) {
  const dir = mkdtempSync(join(tmpdir(), prefix));
  writeFileSync(join(dir, 'main.jsx'), source);
  return bundle(dir, join(dir, 'main.jsx'));
}

/** Bundles the module at `entry` (a path inside the repository); answers the folder to serve. */
export async function entryBundle(prefix, entry) {
  return bundle(mkdtempSync(join(tmpdir(), prefix)), join(repo, entry));
}
