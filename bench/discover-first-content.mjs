// The start page's first content: when /discover draws its title, beside a
// bare React page that draws the same title, both loaded cold in fresh
// contexts, runs alternating; medians and their ratio. A third page shows
// what the component kit alone costs: the bare page with the program's
// stylesheet and the kit's provider, menu, tooltip and button bundled, as
// the shell's first frame needs them.
import { copyFileSync, existsSync, readdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { chromiumLaunchOptions } from '../scripts/chromium.mjs';
import { startServer } from '../scripts/serve.mjs';
import { bareBundle } from './lib/barePage.mjs';

const root = fileURLToPath(new URL('..', import.meta.url));
const dist = process.env.QM_DIST ?? join(root, 'dist');
const RUNS = Number(process.env.BENCH_RUNS ?? 7);
if (!existsSync(join(dist, 'index.html'))) throw new Error(`no built interface in ${dist}: build it first`);

const bare = await bareBundle(
  'qm-bare-discover-',
  `import { createRoot } from 'react-dom/client';
createRoot(document.getElementById('root')).render(<h1 elementtiming="dp-title">Quillmark</h1>);`,
);

const kit = await bareBundle(
  'qm-kit-discover-',
  `import { createRoot } from 'react-dom/client';
import { Button, MantineProvider, Menu, Tooltip, Title } from '@mantine/core';
window.__kitParts = [Button, Menu, Tooltip];
document.documentElement.setAttribute('data-mantine-color-scheme', 'dark');
createRoot(document.getElementById('root')).render(
  <MantineProvider forceColorScheme="dark"><Title elementtiming="dp-title">Quillmark</Title></MantineProvider>,
);`,
);
const stylesheet = readdirSync(join(dist, 'assets')).find((f) => f.endsWith('.css'));
if (stylesheet) copyFileSync(join(dist, 'assets', stylesheet), join(kit, 'main.css'));

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// One cold load: first contentful paint and the render time of the title.
async function once(browser, url) {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  try {
    const page = await context.newPage();
    await page.addInitScript(() => {
      window.__titleAt = null;
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) if (e.identifier === 'dp-title' && window.__titleAt == null) window.__titleAt = e.renderTime || e.loadTime;
      }).observe({ type: 'element', buffered: true });
    });
    await page.goto(url, { waitUntil: 'load' });
    await page.waitForFunction(() => window.__titleAt != null && performance.getEntriesByName('first-contentful-paint').length > 0, null, { timeout: 60_000 });
    return await page.evaluate(() => ({ title: window.__titleAt, fcp: performance.getEntriesByName('first-contentful-paint')[0].startTime }));
  } finally {
    await context.close();
  }
}

const appServer = await startServer({ root: dist, port: 0 });
const bareServer = await startServer({ root: bare, port: 0 });
const kitServer = await startServer({ root: kit, port: 0 });
const browser = await chromium.launch(chromiumLaunchOptions);
try {
  const url = (server, path) => `http://127.0.0.1:${server.address().port}${path}`;
  const appUrl = url(appServer, '/discover');
  const bareUrl = url(bareServer, '/');
  const kitUrl = url(kitServer, '/');
  await once(browser, appUrl);
  await once(browser, bareUrl);
  await once(browser, kitUrl);
  const app = { title: [], fcp: [] };
  const plain = { title: [], fcp: [] };
  const kitOnly = { title: [], fcp: [] };
  for (let i = 0; i < RUNS; i += 1) {
    for (const [u, into] of [[appUrl, app], [bareUrl, plain], [kitUrl, kitOnly]]) {
      const t = await once(browser, u);
      into.title.push(t.title);
      into.fcp.push(t.fcp);
    }
  }
  const ms = (n) => `${n.toFixed(1)} ms`.padStart(12);
  console.log(`median of ${RUNS} cold loads`.padEnd(34) + 'title drawn'.padStart(12) + 'first content'.padStart(15));
  console.log('/discover (start page)'.padEnd(34) + ms(median(app.title)) + ms(median(app.fcp)).padStart(15));
  console.log('bare React page, same title'.padEnd(34) + ms(median(plain.title)) + ms(median(plain.fcp)).padStart(15));
  console.log('bare page + kit + stylesheet'.padEnd(34) + ms(median(kitOnly.title)) + ms(median(kitOnly.fcp)).padStart(15));
  const ratio = (a, b) => `${(median(a) / median(b)).toFixed(2)}x`;
  console.log('ratio start page / bare (goal 1.5x)'.padEnd(34) + ratio(app.title, plain.title).padStart(12) + ratio(app.fcp, plain.fcp).padStart(15));
  console.log('ratio kit page / bare'.padEnd(34) + ratio(kitOnly.title, plain.title).padStart(12) + ratio(kitOnly.fcp, plain.fcp).padStart(15));
} finally {
  await browser.close();
  appServer.close();
  bareServer.close();
  kitServer.close();
  rmSync(bare, { recursive: true, force: true });
  rmSync(kit, { recursive: true, force: true });
}
