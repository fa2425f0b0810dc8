// Time from navigation to first paint of /discover in headless chromium, next
// to a bare page of the same React version that renders one element, as a
// ratio of medians.
import { mkdtempSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { build } from 'vite';
import { chromiumLaunchOptions } from '../scripts/chromium.mjs';
import { startServer } from '../scripts/serve.mjs';

const root = fileURLToPath(new URL('..', import.meta.url));
const dist = process.env.QM_DIST ?? join(root, 'dist');
const RUNS = Number(process.env.BENCH_RUNS ?? 7);

if (!existsSync(join(dist, 'index.html'))) throw new Error(`no built interface in ${dist}: build it first`);

// The bare page: React and react-dom of this project rendering one element.
async function buildBarePage() {
  const src = mkdtempSync(join(tmpdir(), 'qm-bare-src-'));
  const out = mkdtempSync(join(tmpdir(), 'qm-bare-dist-'));
  writeFileSync(
    join(src, 'index.html'),
    '<!doctype html><html lang="zh-CN"><head><meta charset="UTF-8"><title>bare</title></head>' +
      '<body><div id="root"></div><script type="module" src="/main.js"></script></body></html>',
  );
  writeFileSync(
    join(src, 'main.js'),
    "import { createElement } from 'react';\nimport { createRoot } from 'react-dom/client';\n" +
      "createRoot(document.getElementById('root')).render(createElement('div', null, 'Quillmark'));\n",
  );
  await build({
    configFile: false,
    root: src,
    logLevel: 'silent',
    resolve: {
      alias: [
        { find: /^react-dom\/client$/, replacement: join(root, 'node_modules/react-dom/client.js') },
        { find: /^react$/, replacement: join(root, 'node_modules/react/index.js') },
      ],
    },
    define: { 'process.env.NODE_ENV': '"production"' },
    build: { outDir: out, emptyOutDir: true, target: 'es2022' },
  });
  rmSync(src, { recursive: true, force: true });
  return out;
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// One cold load in a fresh context: the paint times after navigation start.
async function paintTimes(browser, url) {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  try {
    const page = await context.newPage();
    await page.goto(url, { waitUntil: 'load' });
    const paints = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const read = () => {
            const entries = Object.fromEntries(performance.getEntriesByType('paint').map((e) => [e.name, e.startTime]));
            if (entries['first-contentful-paint'] != null) resolve(entries);
            else requestAnimationFrame(read);
          };
          read();
        }),
    );
    return { fp: paints['first-paint'] ?? paints['first-contentful-paint'], fcp: paints['first-contentful-paint'] };
  } finally {
    await context.close();
  }
}

// Runs of the two pages alternate, so a change in the machine's load hits both alike.
async function measurePair(browser, appUrl, bareUrl) {
  await paintTimes(browser, bareUrl);
  await paintTimes(browser, appUrl);
  const app = { fp: [], fcp: [] };
  const bare = { fp: [], fcp: [] };
  for (let i = 0; i < RUNS; i += 1) {
    for (const [url, into] of [[appUrl, app], [bareUrl, bare]]) {
      const t = await paintTimes(browser, url);
      into.fp.push(t.fp);
      into.fcp.push(t.fcp);
    }
  }
  return {
    app: { fp: median(app.fp), fcp: median(app.fcp) },
    bare: { fp: median(bare.fp), fcp: median(bare.fcp) },
  };
}

const bare = await buildBarePage();
const appServer = await startServer({ root: dist, port: 0 });
const bareServer = await startServer({ root: bare, port: 0 });
const browser = await chromium.launch(chromiumLaunchOptions);
try {
  const url = (server, path) => `http://127.0.0.1:${server.address().port}${path}`;
  const { app: appPaint, bare: barePaint } = await measurePair(browser, url(appServer, '/discover'), url(bareServer, '/'));
  const ms = (n) => `${n.toFixed(1)} ms`.padStart(10);
  console.log(`${'first paint, median of ' + RUNS}`.padEnd(36) + 'first paint'.padStart(12) + 'first content'.padStart(15));
  console.log('/discover (the interface)'.padEnd(36) + ms(appPaint.fp).padStart(12) + ms(appPaint.fcp).padStart(15));
  console.log('bare React page, one element'.padEnd(36) + ms(barePaint.fp).padStart(12) + ms(barePaint.fcp).padStart(15));
  console.log(
    'ratio interface / bare'.padEnd(36) +
      `${(appPaint.fp / barePaint.fp).toFixed(2)}x`.padStart(12) +
      `${(appPaint.fcp / barePaint.fcp).toFixed(2)}x`.padStart(15),
  );
  console.log('(first paint may be only the page background; first content is the first text drawn)');
} finally {
  await browser.close();
  appServer.close();
  bareServer.close();
  rmSync(bare, { recursive: true, force: true });
}
