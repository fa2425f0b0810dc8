#!/usr/bin/env node
// Serves the built interface on 127.0.0.1 the way the desktop host does:
// a path that names no file answers the page, and the content type follows
// the requested path. Usage: node scripts/serve.mjs [--root dist] [--port 0]
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const byExtension = {
  css: 'text/css', less: 'text/css', sass: 'text/css', styl: 'text/css',
  csv: 'text/csv', html: 'text/html', js: 'text/javascript', mjs: 'text/javascript',
  json: 'application/json', jsonld: 'application/ld+json', svg: 'image/svg+xml', txt: 'text/plain',
  png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', webp: 'image/webp', gif: 'image/gif',
  ico: 'image/vnd.microsoft.icon', mp4: 'video/mp4', webm: 'video/webm', mp3: 'audio/mpeg', wav: 'audio/wav',
  woff: 'font/woff', woff2: 'font/woff2', bin: 'application/octet-stream',
};

export function contentTypeFor(path) {
  const dot = path.lastIndexOf('.');
  const ext = (dot < 0 ? path : path.slice(dot + 1)).toLowerCase();
  return byExtension[ext] ?? 'text/html';
}

/** The lookup order of the host: the path, path.html, path/index.html, index.html. */
export function candidates(urlPath) {
  let p = urlPath.split(/[?#]/, 1)[0];
  if (p.endsWith('/')) p = p.slice(0, -1);
  try {
    p = decodeURIComponent(p);
  } catch {
    /* keep it as it came */
  }
  p = p === '' ? 'index.html' : p.slice(1);
  const parts = p.split(/[\\/]/).filter((c) => c !== '' && c !== '.');
  const key = parts.join('/');
  return { requested: p, keys: [key, `${key}.html`, `${key}/index.html`, 'index.html'] };
}

export function startServer({ root, port = 0, host = '127.0.0.1' }) {
  const base = resolve(root);
  const server = createServer(async (req, res) => {
    const { requested, keys } = candidates(req.url ?? '/');
    for (const key of keys) {
      const file = normalize(join(base, key));
      if (file !== base && !file.startsWith(base + sep)) continue;
      try {
        const body = await readFile(file);
        res.writeHead(200, {
          'Content-Type': contentTypeFor(requested),
          'Cache-Control': 'no-store',
        });
        res.end(req.method === 'HEAD' ? undefined : body);
        return;
      } catch {
        /* try the next key */
      }
    }
    res.writeHead(500, { 'Content-Type': 'text/plain' });
    res.end(`asset not found: ${requested}`);
  });
  return new Promise((done) => {
    server.listen(port, host, () => done(server));
  });
}

if (process.argv[1] && fileURLToPath(import.meta.url) === resolve(process.argv[1])) {
  const arg = (name, fallback) => {
    const i = process.argv.indexOf(`--${name}`);
    return i > 0 ? process.argv[i + 1] : fallback;
  };
  const server = await startServer({ root: arg('root', 'dist'), port: Number(arg('port', '0')) });
  const { address, port } = server.address();
  console.log(`Quillmark interface served at http://${address}:${port}/`);
}
